/*
 * Turns racks, bank data, plug-in states and presets into rows for a session file and back. The
 * writing functions copy values without checking them. The reading functions sort bad input into
 * two kinds: faults that make the rack unusable, such as a zero ID or an oversized state, return
 * an error, while bad optional details are dropped, shortened or replaced by a default. Plug-in
 * states share a running total that the caller passes through each rack of one list, so it must
 * start at zero for a new list and not be reset between racks.
 */
#include "quova/app/session_file/rack_conversion.h"

#include <cmath>
#include <limits>

#include "base/utf8.h"
#include "kavlo/vst3/id.h"
#include "quova/app/session_file/encoding.h"

namespace quova_app_session_file {

namespace racks = quova_app_racks;
namespace ic = quova_audio::instrument_component;

namespace {

// These limits count code points, not bytes, so text outside ASCII may take up more bytes than the
// number suggests.
constexpr std::size_t kMaxLabelCharacters = 160;
constexpr std::size_t kMaxVoiceKeyCharacters = 512;
constexpr std::size_t kMaxUnplacedSlots = 64;

// The channel is copied as it is; its range is checked only on the way back, by channel_in_range
// for bank slots and by rack_from_row for members.
RackMidiRouteRow midi_row(const racks::RackMidiRoute& midi) {
    if (const auto* given = std::get_if<racks::RackMidiRoute::Explicit>(&midi.value)) {
        return MidiExplicit{given->channel};
    }
    return MidiPreserveSourceChannel{};
}

RackMemberOutputRow output_row(const racks::RackMemberOutput& output) {
    if (const auto* bus = std::get_if<racks::RackMemberOutput::Bus>(&output.value)) {
        return OutputBus{bus->output_bus};
    }
    return OutputAllBusesDownmix{};
}

racks::RackMidiRoute midi_of(const RackMidiRouteRow& row) {
    if (const auto* given = std::get_if<MidiExplicit>(&row)) {
        return {racks::RackMidiRoute::Explicit{given->channel}};
    }
    return {racks::RackMidiRoute::PreserveSourceChannel{}};
}

racks::RackMemberOutput output_of(const RackMemberOutputRow& row) {
    if (const auto* bus = std::get_if<OutputBus>(&row)) {
        return {racks::RackMemberOutput::Bus{bus->output_bus}};
    }
    return {racks::RackMemberOutput::AllBusesDownmix{}};
}

// An empty key is as unfit as one above 512 characters. Callers differ in what they do then: a
// bank slot is dropped whole, while a rack member stays and loses only its key.
bool voice_key_fits(std::string_view key) {
    std::size_t characters = base::code_point_count(key);
    return characters >= 1 && characters <= kMaxVoiceKeyCharacters;
}

// Channels count from 0, so 15 is the last valid one. A route that keeps the source channel has no
// number to check and passes.
bool channel_in_range(const RackMidiRouteRow& midi) {
    const auto* given = std::get_if<MidiExplicit>(&midi);
    return given == nullptr || given->channel < 16;
}

// Empty text counts as blank too, since the search then finds nothing and returns npos.
bool is_blank(std::string_view text) {
    return text.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos;
}

}  // namespace

// Walks the text one code point at a time and copies whole ones, so the cut cannot split a
// character. Removed control characters do not count towards the limit: "A", a tab and "B" become
// "AB" with two counted, and a label of 170 characters of which 10 are controls keeps the other
// 160. The result may be empty.
std::string bounded_label(std::string_view text) {
    std::string clean = base::utf8_lossy(text);
    std::string out;
    std::size_t kept = 0;
    for (std::size_t at = 0; at < clean.size() && kept < kMaxLabelCharacters;) {
        auto step = base::decode_utf8(clean, at);
        char32_t c = step.code_point;
        bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
        if (!control) {
            out.append(clean, at, step.length);
            ++kept;
        }
        at += step.length;
    }
    return out;
}

BankMetaRow bank_meta_row(const racks::BankMeta& bank) {
    BankMetaRow row;
    row.number = bank.number;
    row.name = bank.name;
    row.template_name = bank.template_name;
    // Indexed by the enum's numeric value, so the order must follow the enum, and a new admission
    // needs an entry here as well as a case in bank_meta_from_row.
    constexpr std::string_view admissions[] = {"curated", "override", "grandfathered"};
    row.admission = admissions[static_cast<std::size_t>(bank.admission)];
    // Per-part output is stored as empty text. The reader takes any text other than "shared_main"
    // as per-part, so the two agree.
    row.output_mode = bank.output_mode == racks::BankOutputMode::SharedMain ? "shared_main" : "";
    for (const racks::UnplacedSlot& slot : bank.unplaced) {
        row.unplaced.push_back(UnplacedSlotRow{slot.voice_key, slot.instrument_label, slot.event_bus,
                                               midi_row(slot.midi), output_row(slot.output)});
    }
    if (bank.dormant_shared_strip) {
        const racks::SharedStripSettings& s = *bank.dormant_shared_strip;
        row.dormant_shared_strip = SharedStripRow{s.label, s.gain, s.pan, s.mute, s.solo};
    }
    return row;
}

InstrumentRackRow rack_row(const racks::InstrumentRack& rack, std::optional<base::JsonValue> identity,
                           std::optional<RackPresetRow> preset) {
    InstrumentRackRow row;
    row.id = rack.id;
    // The class text and path are written whether or not there is a component. When the component
    // is absent, rack_from_row can still build one from them if the text parses as a class ID.
    if (rack.component) {
        row.component = InstrumentComponentRow::from_component(*rack.component);
    }
    row.uid = std::string(rack.uid.text());
    row.path = base::utf8_lossy(rack.path.native());
    row.state_b64 = data_b64(rack.state.bytes());
    for (const racks::RackMemberRoute& member : rack.members) {
        row.members.push_back(RackMemberRow{member.instrument_label, member.part_index, member.voice_key,
                                            member.event_bus, midi_row(member.midi), output_row(member.output)});
    }
    for (const racks::RackReturnRoute& ret : rack.returns) {
        row.returns.push_back(RackReturnRow{ret.id, ret.output_bus, ret.label, ret.gain, ret.pan, ret.mute, ret.solo});
    }
    row.identity = std::move(identity);
    row.preset = std::move(preset);
    if (rack.bank) {
        row.bank = bank_meta_row(*rack.bank);
    }
    return row;
}

std::optional<racks::BankMeta> bank_meta_from_row(const BankMetaRow& row) {
    if (row.number == 0) {
        return std::nullopt;
    }
    racks::BankMeta bank;
    bank.number = row.number;
    if (row.name) {
        // The label is bounded before the blank test, so a name made only of control characters
        // and spaces also ends up as no name.
        std::string name = bounded_label(*row.name);
        if (!is_blank(name)) {
            bank.name = std::move(name);
        }
    }
    if (row.template_name) {
        std::string name = bounded_label(*row.template_name);
        if (!name.empty()) {
            bank.template_name = std::move(name);
        }
    }
    // Unknown admission text falls back to grandfathered instead of failing the read.
    bank.admission = row.admission == "curated"    ? racks::BankAdmission::Curated
                     : row.admission == "override" ? racks::BankAdmission::Override
                                                   : racks::BankAdmission::Grandfathered;
    bank.output_mode =
        row.output_mode == "shared_main" ? racks::BankOutputMode::SharedMain : racks::BankOutputMode::PerPart;
    for (const UnplacedSlotRow& slot : row.unplaced) {
        // The limit counts slots kept, not rows seen: of 70 rows with 10 unfit ones, the remaining
        // 60 are all kept, while 70 fit rows yield the first 64.
        if (bank.unplaced.size() == kMaxUnplacedSlots) {
            break;
        }
        if (!channel_in_range(slot.midi) || !voice_key_fits(slot.voice_key)) {
            continue;
        }
        racks::UnplacedSlot kept{slot.voice_key, std::nullopt, slot.event_bus, midi_of(slot.midi),
                                 output_of(slot.output)};
        if (slot.instrument_label) {
            kept.instrument_label = bounded_label(*slot.instrument_label);
        }
        bank.unplaced.push_back(std::move(kept));
    }
    if (const auto& strip = row.dormant_shared_strip) {
        // An out-of-range value drops the whole strip and is not clamped: a pan of 1.0 is
        // accepted, but 1.01 loses label, gain and switches as well. NaN and infinity are refused
        // in the same way.
        bool gain_ok = std::isfinite(strip->gain) && strip->gain >= 0.0f && strip->gain <= racks::kMaxStripGain;
        bool pan_ok = std::isfinite(strip->pan) && strip->pan >= -1.0f && strip->pan <= 1.0f;
        if (gain_ok && pan_ok) {
            bank.dormant_shared_strip = racks::SharedStripSettings{bounded_label(strip->label), strip->gain, strip->pan,
                                                                   strip->mute, strip->solo};
        }
    }
    return bank;
}

// Checks the size before decoding, so a state over a limit is refused without allocating its
// bytes. A refusal by a limit leaves `aggregate` as it was.
SessionResult<racks::SharedPluginState> decode_snapshot_plugin_state(std::string_view state_b64,
                                                                     std::uint64_t& aggregate) {
    std::uint64_t length = TRY(validated_state_b64_decoded_len(state_b64));
    if (length > kMaxPluginStateBytes) {
        return base::fail(damaged("plug-in state exceeds the per-instrument limit of 64 MiB"));
    }
    // Without this test the sum below could wrap round to a small number and pass the limit.
    if (length > std::numeric_limits<std::uint64_t>::max() - aggregate) {
        return base::fail(damaged("plug-in state aggregate size overflow"));
    }
    // With 60 MiB already counted, a state of 40 MiB is refused although it is under the 64 MiB
    // limit for one instrument; 36 MiB reaches exactly 96 MiB and is accepted.
    if (aggregate + length > kMaxAllPluginStateBytes) {
        return base::fail(damaged("plug-in states exceed the aggregate live-state limit of 96 MiB"));
    }
    // Charged before decoding, so the total still includes this state if the decoding then fails.
    aggregate += length;
    std::vector<std::uint8_t> bytes = TRY(data_unb64(state_b64));
    if (bytes.size() != length) {
        return base::fail(damaged("plug-in state base64 length changed while decoding"));
    }
    return racks::SharedPluginState(std::move(bytes));
}

// Any error refuses the whole rack, and the charge for its state stays in `aggregate`. A caller
// should therefore not go on with the same total as if the failed rack had never been read.
SessionResult<racks::InstrumentRack> rack_from_row(const InstrumentRackRow& row, std::uint64_t& aggregate) {
    if (row.id == 0) {
        return base::fail(damaged("instrument rack ID is zero"));
    }
    racks::InstrumentRack rack;
    rack.id = row.id;
    rack.state = TRY(decode_snapshot_plugin_state(row.state_b64, aggregate));
    for (const RackMemberRow& member : row.members) {
        // A bad channel is an error here, whereas bank_meta_from_row only drops the slot that has
        // it.
        if (const auto* given = std::get_if<MidiExplicit>(&member.midi); given != nullptr && given->channel > 15) {
            return base::fail(
                damaged("instrument rack MIDI channel " + std::to_string(given->channel) + " is out of range"));
        }
        racks::RackMemberRoute route;
        if (member.instrument_label) {
            route.instrument_label = bounded_label(*member.instrument_label);
        }
        route.part_index = static_cast<std::size_t>(member.part_index);
        // The key is optional, so an unfit one is left unset and the member keeps its part, bus
        // and routes.
        if (member.voice_key && voice_key_fits(*member.voice_key)) {
            route.voice_key = member.voice_key;
        }
        route.event_bus = member.event_bus;
        route.midi = midi_of(member.midi);
        route.output = output_of(member.output);
        rack.members.push_back(std::move(route));
    }
    for (const RackReturnRow& ret : row.returns) {
        if (ret.id == 0) {
            return base::fail(damaged("instrument rack return ID is zero"));
        }
        rack.returns.push_back(
            racks::RackReturnRoute{ret.id, ret.output_bus, ret.label, ret.gain, ret.pan, ret.mute, ret.solo});
    }
    // The path has to be set before the component is built, because the fallback below reads
    // rack.path.
    rack.path = row.path;
    if (row.component) {
        // A stored component takes precedence, and one that cannot be converted refuses the rack
        // without trying the fallback. Only a row without a component has its class text parsed as
        // a VST3 class ID. If that fails too, the component stays null and the rack is still
        // returned.
        rack.component = std::make_shared<const ic::InstrumentComponent>(TRY(row.component->to_component()));
    } else if (auto id = kavlo::id::ClassId::from_str(row.uid)) {
        rack.component = std::make_shared<const ic::InstrumentComponent>(ic::InstrumentComponent::vst3(rack.path, *id));
    }
    if (!row.uid.empty()) {
        rack.uid = racks::RackClassRef::explicit_text(row.uid);
    }
    // Bank number 0 yields no bank data, so a row with a bank entry can still give a rack without
    // one.
    if (row.bank) {
        rack.bank = bank_meta_from_row(*row.bank);
    }
    return rack;
}

RackPresetRow preset_row(const quova_app_presets::RackPreset& preset) {
    // The empty file source is only a placeholder for the aggregate initialiser; both branches
    // below replace it.
    RackPresetRow row{preset.name, preset.folders, PresetFileSourceRow{}, preset.plugin_uid, preset.state_hash};
    if (const auto* file = std::get_if<quova_app_presets::PresetFile>(&preset.source)) {
        row.source = PresetFileSourceRow{base::utf8_lossy(file->path.native())};
    } else {
        row.source = PresetFactorySourceRow{std::get<quova_app_presets::AudioUnitFactoryPreset>(preset.source).number};
    }
    return row;
}

// A blank name drops the preset and is not an error, so the caller has to handle an absent result.
// A name that passes is kept unchanged, without the bounding that bank names get.
std::optional<quova_app_presets::RackPreset> preset_from_row(const RackPresetRow& row) {
    if (is_blank(row.name)) {
        return std::nullopt;
    }
    quova_app_presets::RackPreset preset{row.name, row.folders, {}, row.plugin_uid, row.state_hash};
    if (const auto* file = std::get_if<PresetFileSourceRow>(&row.source)) {
        preset.source = quova_app_presets::PresetFile{file->path};
    } else {
        preset.source = quova_app_presets::AudioUnitFactoryPreset{std::get<PresetFactorySourceRow>(row.source).number};
    }
    return preset;
}

}  // namespace quova_app_session_file
