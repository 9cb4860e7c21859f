/*
 * Turns bus layouts, speaker arrangements, plug-in metadata, realtime capacities, editor results
 * and plug-in state into byte frames and back. Each frame opens with an 8-byte magic; decoders
 * check length, magic and counts before reading the fields that depend on them, and refuse with a
 * fixed text instead of repairing input. Bus layouts and metadata share one bus entry format,
 * walked by a cursor that the entry reader advances. State travels as consecutive chunks and a
 * closing frame; the assembly gathers the bytes, keeps a running digest and gives the state up
 * only when total and digest agree.
 */
#include "kavlo/isolation/offband.h"

#include <algorithm>
#include <limits>

#include "base/overloaded.h"
#include "base/utf8.h"
#include "kavlo/isolation/wire_bytes.h"

namespace kavlo_isolation::offband {

namespace {

using wire::load;
using wire::store;

// The length 8 is passed explicitly because a string_view built from the literal alone would stop
// at the first NUL and lose that byte. Each magic fills bytes 0 to 7 of its frame, so the first
// field sits at offset 8.
constexpr std::string_view kBusLayoutMagic{"KVOBUS3\0", 8};
constexpr std::string_view kArrangementsMagic{"KVOARR1\0", 8};
constexpr std::string_view kMetadataMagic{"KVOMETA2", 8};
constexpr std::string_view kRealtimeConfigMagic{"KVORTC1\0", 8};
constexpr std::string_view kEditorReadyMagic{"KVOEDY2\0", 8};
constexpr std::string_view kChunkMagic{"KVOSTA1\0", 8};
constexpr std::string_view kEndMagic{"KVOSTE1\0", 8};
// The fixed part of a bus entry: 4 bytes of channel count, one byte each for main, default-active,
// role and active, and 2 bytes of name length, so 4 + 4 + 2 = 10. The name follows directly.
constexpr std::size_t kBusEntryHeader = 10;

/// Which plug-in an editor-ready record names, as the record's tag byte.
enum class TargetTag : std::uint8_t { None = 0, Vst3 = 1, AudioUnit = 2 };

// std::visit needs a handler for every alternative of the target, so a new kind of target does not
// compile until it is given a tag here.
[[nodiscard]] TargetTag tag_of(const EditorTarget& target) {
    return std::visit(base::overloaded{[](const NoTarget&) { return TargetTag::None; },
                                       [](const kavlo::id::ClassId&) { return TargetTag::Vst3; },
                                       [](const AudioUnitTarget&) { return TargetTag::AudioUnit; }},
                      target);
}

void put_magic(std::vector<std::uint8_t>& out, std::string_view magic) {
    out.insert(out.end(), magic.begin(), magic.end());
}

template <class T>
void append(std::vector<std::uint8_t>& out, T value) {
    // The old size is where the value goes, so it has to be read before the resize. The span is
    // built after the resize because growing the vector may move its storage.
    const std::size_t at = out.size();
    out.resize(at + sizeof(T));
    store(std::span<std::uint8_t>(out), at, value);
}

/// Writes one bus entry; false when its name is longer than the wire allows.
[[nodiscard]] bool append_bus(std::vector<std::uint8_t>& out, const BusLayout& bus) {
    // Checked before the first append, so a refusal leaves the buffer as it was. The 16-bit cast
    // of the name length further down relies on kNameBound fitting in 16 bits.
    if (bus.name.size() > kNameBound) {
        return false;
    }
    append(out, bus.channel_count);
    // The explicit uint8_t fixes the flag at one byte on the wire; without it the template would
    // be instantiated for the flag's own type.
    append<std::uint8_t>(out, bus.is_main);
    append<std::uint8_t>(out, bus.is_default_active);
    append(out, static_cast<std::uint8_t>(bus.role));
    append<std::uint8_t>(out, bus.active);
    append(out, static_cast<std::uint16_t>(bus.name.size()));
    out.insert(out.end(), bus.name.begin(), bus.name.end());
    return true;
}

/// The texts a bus entry reader refuses with; the bus layout and the plug-in metadata each have their own.
struct BusEntryTexts {
    Refusal short_entry, main_flag, default_flag, active_flag, short_name, not_utf8;
};
constexpr BusEntryTexts kLayoutTexts{
    "offline bus layout frame is short for a bus entry",       "offline bus layout main flag is not a boolean",
    "offline bus layout default-active flag is not a boolean", "offline bus layout active flag is not a boolean",
    "offline bus layout frame is short for a bus name",        "offline bus layout name is not UTF-8"};
constexpr BusEntryTexts kMetadataTexts{
    "plugin metadata frame is short for a bus entry",       "plugin metadata main flag is not a boolean",
    "plugin metadata default-active flag is not a boolean", "plugin metadata active flag is not a boolean",
    "plugin metadata frame is short for a bus name",        "plugin metadata bus name is not UTF-8"};

// Only 0 and 1 pass; 2 to 255 are refused rather than read as true, so each flag has a single
// encoding per value.
[[nodiscard]] base::Result<bool, Refusal> read_bool(std::uint8_t byte, Refusal text) {
    if (byte > 1) {
        return base::fail(text);
    }
    return byte == 1;
}

[[nodiscard]] base::Result<BusLayout, Refusal> read_bus(std::span<const std::uint8_t> bytes, std::size_t& at,
                                                        const BusEntryTexts& texts) {
    // The subtraction cannot wrap as long as `at` is not past the end. Callers start it just
    // behind a header whose length they have checked, and this function moves it only over bytes
    // it has found present.
    if (bytes.size() - at < kBusEntryHeader) {
        return base::fail(texts.short_entry);
    }
    BusLayout bus;
    bus.channel_count = load<std::uint32_t>(bytes, at);
    bus.is_main = TRY(read_bool(bytes[at + 4], texts.main_flag));
    bus.is_default_active = TRY(read_bool(bytes[at + 5], texts.default_flag));
    // Compared as a raw byte before the cast. The numbers up to that of Other are accepted, so a
    // role numbered above it would be refused until this limit is moved.
    if (bytes[at + 6] > static_cast<std::uint8_t>(kavlo::routing::BusRole::Other)) {
        return base::fail("offline bus layout role is invalid");
    }
    bus.role = static_cast<kavlo::routing::BusRole>(bytes[at + 6]);
    bus.active = TRY(read_bool(bytes[at + 7], texts.active_flag));
    const std::size_t name_length = load<std::uint16_t>(bytes, at + 8);
    // From here `at` points at the name. A later refusal leaves it there and not at the start of
    // the entry, which is harmless to the callers since they give up on the first failure.
    at += kBusEntryHeader;
    if (bytes.size() - at < name_length) {
        return base::fail(texts.short_name);
    }
    // A view into the frame, so nothing is copied until the bytes have passed the UTF-8 check. A
    // length of 0 gives an empty name, even when the entry ends the frame.
    const std::string_view name(reinterpret_cast<const char*>(bytes.data() + at), name_length);
    if (!base::is_valid_utf8(name)) {
        return base::fail(texts.not_utf8);
    }
    bus.name = std::string(name);
    at += name_length;
    // The entry has no room for a speaker arrangement, so that field keeps its default;
    // arrangements travel in a frame of their own.
    return bus;
}

}  // namespace

// The active state comes from the caller; the bus's own `active` field is not consulted. A channel
// count beyond 32 bits is held at the maximum, so 4294967296 becomes 4294967295 where a plain cast
// would give 0.
BusLayout bus_layout_of(const kavlo::routing::AudioBusInfo& bus, bool active) {
    return BusLayout{static_cast<std::uint32_t>(std::min<std::size_t>(bus.channel_count, UINT32_MAX)),
                     bus.is_main,
                     bus.is_default_active,
                     bus.role,
                     active,
                     bus.name,
                     bus.speaker_arrangement};
}

// An event bus brings no role, active state or arrangement to this conversion, so they are filled
// with Other, true and none to fit the common entry format.
BusLayout bus_layout_of(const kavlo::routing::EventBusInfo& bus) {
    return BusLayout{static_cast<std::uint32_t>(std::min<std::size_t>(bus.channel_count, UINT32_MAX)),
                     bus.is_main,
                     bus.is_default_active,
                     kavlo::routing::BusRole::Other,
                     true,
                     bus.name,
                     std::nullopt};
}

// The index is not part of a BusLayout; the caller supplies it, as it does for event_bus_of.
kavlo::routing::AudioBusInfo audio_bus_of(const BusLayout& layout, std::size_t index) {
    kavlo::routing::AudioBusInfo bus;
    bus.speaker_arrangement = layout.speaker_arrangement;
    bus.name = layout.name;
    bus.index = index;
    bus.channel_count = layout.channel_count;
    bus.is_main = layout.is_main;
    bus.is_default_active = layout.is_default_active;
    bus.active = layout.active;
    bus.role = layout.role;
    return bus;
}

// Role, active state and speaker arrangement are dropped, which undoes the fixed values
// bus_layout_of puts in for an event bus.
kavlo::routing::EventBusInfo event_bus_of(const BusLayout& layout, std::size_t index) {
    return {layout.name, index, layout.channel_count, layout.is_main, layout.is_default_active};
}

// The 16 is the number of channels in a MIDI stream. `first` becomes the main flag, so of several
// outputs only those the caller marks as first are main.
BusLayout audio_unit_midi_output(std::string name, bool first) {
    return BusLayout{16, first, true, kavlo::routing::BusRole::Other, true, std::move(name), std::nullopt};
}

// The frame is 8 bytes of magic, a 4-byte count and the entries. One bus with a 4-byte name takes
// 12 + 10 + 4 = 26 bytes. Limits on buses, channels and size are tested before the buffer is
// reserved; name lengths are tested while writing, and a failure there discards the partial frame.
base::Result<std::vector<std::uint8_t>, Refusal> encode_bus_layout(std::span<const BusLayout> buses) {
    if (buses.size() > kTransportBusBound) {
        return base::fail("offline bus layout to send exceeds the transport bus bound");
    }
    // Summed in 64 bits so that several large 32-bit counts cannot wrap round to a small total and
    // slip under the bound.
    std::uint64_t channels = 0;
    for (const BusLayout& bus : buses) {
        channels += bus.channel_count;
    }
    if (channels > kTransportChannelBound) {
        return base::fail("offline bus layout to send exceeds the transport channel bound");
    }
    std::uint64_t size = 12;
    for (const BusLayout& bus : buses) {
        if (__builtin_add_overflow(size, kBusEntryHeader + std::uint64_t{bus.name.size()}, &size)) {
            return base::fail("offline bus layout frame length overflows");
        }
    }
    if (size > kSidebandFrameBound) {
        return base::fail("offline bus layout exceeds the sideband frame bound");
    }
    std::vector<std::uint8_t> out;
    out.reserve(size);
    put_magic(out, kBusLayoutMagic);
    append(out, static_cast<std::uint32_t>(buses.size()));
    for (const BusLayout& bus : buses) {
        if (!append_bus(out, bus)) {
            return base::fail("offline bus layout name exceeds the wire bound");
        }
    }
    return out;
}

base::Result<std::vector<BusLayout>, Refusal> decode_bus_layout(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 12) {
        return base::fail("offline bus layout frame is too short for its header");
    }
    if (!wire::has_magic(bytes, 0, kBusLayoutMagic)) {
        return base::fail("offline bus layout magic does not match");
    }
    const auto count = load<std::uint32_t>(bytes, 8);
    // The count comes from the frame, so it is bounded before it sizes the reservation below.
    if (count > kTransportBusBound) {
        return base::fail("received offline bus layout exceeds the transport bus bound");
    }
    std::vector<BusLayout> buses;
    buses.reserve(count);
    std::size_t at = 12;
    std::uint64_t channels = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        buses.push_back(TRY(read_bus(bytes, at, kLayoutTexts)));
        // Tested after each entry, so decoding stops at the bus that crosses the bound instead of
        // reading the rest first.
        channels += buses.back().channel_count;
        if (channels > kTransportChannelBound) {
            return base::fail("received offline bus layout exceeds the transport channel bound");
        }
    }
    // The entries vary in length, so only after the last one is it known whether they fill the
    // frame exactly. With a count of 0 this demands a frame of just 12 bytes.
    if (at != bytes.size()) {
        return base::fail("offline bus layout frame has trailing bytes");
    }
    return buses;
}

// The header takes 16 bytes (magic and two counts) and each arrangement 9 (a presence byte and a
// 64-bit value). Two inputs and one output give 16 + 9 × 3 = 43 bytes, inputs first.
base::Result<std::vector<std::uint8_t>, Refusal> encode_speaker_arrangements(
    std::span<const std::optional<std::uint64_t>> inputs, std::span<const std::optional<std::uint64_t>> outputs) {
    if (inputs.size() > kTransportBusBound || outputs.size() > kTransportBusBound) {
        return base::fail("speaker arrangements exceed the bus-count bound");
    }
    std::vector<std::uint8_t> out;
    out.reserve(16 + 9 * (inputs.size() + outputs.size()));
    put_magic(out, kArrangementsMagic);
    append(out, static_cast<std::uint32_t>(inputs.size()));
    append(out, static_cast<std::uint32_t>(outputs.size()));
    for (auto list : {inputs, outputs}) {
        for (const auto& arrangement : list) {
            // An absent arrangement is written as presence 0 with value 0, the only absent form
            // the decoder takes. A present arrangement whose value is 0 stays distinct because its
            // presence byte is 1.
            append<std::uint8_t>(out, arrangement.has_value());
            append<std::uint64_t>(out, arrangement.value_or(0));
        }
    }
    return out;
}

base::Result<SpeakerArrangements, Refusal> decode_speaker_arrangements(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 16) {
        return base::fail("speaker arrangement frame is too short for its header");
    }
    if (!wire::has_magic(bytes, 0, kArrangementsMagic)) {
        return base::fail("speaker arrangement magic does not match");
    }
    const auto inputs = load<std::uint32_t>(bytes, 8);
    const auto outputs = load<std::uint32_t>(bytes, 12);
    if (inputs > kTransportBusBound || outputs > kTransportBusBound) {
        return base::fail("received speaker arrangements exceed the bus-count bound");
    }
    // Entries have a fixed size, so this one exact comparison catches both short and overlong
    // frames, and the loop below can read without further bounds checks. Widening to size_t comes
    // before the addition.
    if (bytes.size() != 16 + 9 * (std::size_t{inputs} + outputs)) {
        return base::fail("speaker arrangement frame length disagrees with its counts");
    }
    SpeakerArrangements result;
    std::size_t at = 16;
    // Both lists share the cursor `at`, so the order of the pairs is the wire order and must match
    // the encoder's.
    for (auto [list, count] : {std::pair{&result.inputs, inputs}, std::pair{&result.outputs, outputs}}) {
        list->reserve(count);
        for (std::uint32_t i = 0; i < count; ++i, at += 9) {
            const std::uint8_t presence = bytes[at];
            const auto value = load<std::uint64_t>(bytes, at + 1);
            // A nonzero value beside presence 0 would be lost on decoding; refusing it keeps one
            // byte form for an absent arrangement.
            if (presence == 0 && value != 0) {
                return base::fail("absent speaker arrangement is not canonical");
            }
            if (presence > 1) {
                return base::fail("speaker arrangement presence flag is not a boolean");
            }
            list->push_back(presence == 1 ? std::optional<std::uint64_t>(value) : std::nullopt);
        }
    }
    return result;
}

// The 24-byte header holds the magic and four counts; the bus entries of the three lists follow,
// then 24 bytes a route. One audio input with a 4-byte name and one route make 24 + 14 + 24 = 62
// bytes. The total is compared with the frame bound once everything is written, since counts and
// names are limited by then.
base::Result<std::vector<std::uint8_t>, Refusal> encode_plugin_metadata(const PluginMetadata& m) {
    if (m.audio_inputs.size() > kTransportBusBound || m.event_inputs.size() > kTransportBusBound ||
        m.event_outputs.size() > kTransportBusBound || m.routes.size() > kRouteBound) {
        return base::fail("plugin metadata exceeds the item-count bound");
    }
    std::vector<std::uint8_t> out;
    put_magic(out, kMetadataMagic);
    append(out, static_cast<std::uint32_t>(m.audio_inputs.size()));
    append(out, static_cast<std::uint32_t>(m.event_inputs.size()));
    append(out, static_cast<std::uint32_t>(m.event_outputs.size()));
    append(out, static_cast<std::uint32_t>(m.routes.size()));
    for (const auto* list : {&m.audio_inputs, &m.event_inputs, &m.event_outputs}) {
        for (const BusLayout& bus : *list) {
            if (!append_bus(out, bus)) {
                return base::fail("plugin metadata bus name exceeds the wire bound");
            }
        }
    }
    // decode_plugin_metadata fills a RouteLayout by position, so the order of these six words, the
    // offsets read there and the field order of the struct must agree.
    for (const RouteLayout& r : m.routes) {
        for (std::uint32_t word : {r.source_media_type, r.source_bus_index, r.source_channel, r.target_media_type,
                                   r.target_bus_index, r.target_channel}) {
            append(out, word);
        }
    }
    if (out.size() > kSidebandFrameBound) {
        return base::fail("plugin metadata exceeds the sideband frame bound");
    }
    return out;
}

base::Result<PluginMetadata, Refusal> decode_plugin_metadata(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 24) {
        return base::fail("plugin metadata frame is too short for its header");
    }
    if (!wire::has_magic(bytes, 0, kMetadataMagic)) {
        return base::fail("plugin metadata magic does not match");
    }
    const std::uint32_t counts[] = {load<std::uint32_t>(bytes, 8), load<std::uint32_t>(bytes, 12),
                                    load<std::uint32_t>(bytes, 16)};
    const auto routes = load<std::uint32_t>(bytes, 20);
    if (std::any_of(std::begin(counts), std::end(counts), [](std::uint32_t c) { return c > kTransportBusBound; }) ||
        routes > kRouteBound) {
        return base::fail("received plugin metadata exceeds the item-count bound");
    }
    PluginMetadata m;
    std::size_t at = 24;
    // Runs parallel to `counts` and in the encoder's list order; the frame has nothing else to
    // tell the three lists apart.
    std::vector<BusLayout>* lists[] = {&m.audio_inputs, &m.event_inputs, &m.event_outputs};
    for (std::size_t l = 0; l < 3; ++l) {
        lists[l]->reserve(counts[l]);
        for (std::uint32_t i = 0; i < counts[l]; ++i) {
            lists[l]->push_back(TRY(read_bus(bytes, at, kMetadataTexts)));
        }
    }
    // The host stages input audio for every channel named here, so the inputs are held to what a session carries.
    std::uint64_t input_channels = 0;
    for (const BusLayout& bus : m.audio_inputs) {
        input_channels += bus.channel_count;
    }
    if (input_channels > kTransportChannelBound) {
        return base::fail("received plugin metadata exceeds the transport channel bound");
    }
    // Whatever the bus entries left over must be exactly the routes, 6 words of 4 bytes each. This
    // refuses missing and trailing bytes alike and lets the loop below read unchecked.
    if (bytes.size() - at != 24 * std::size_t{routes}) {
        return base::fail("plugin metadata frame length disagrees with its route count");
    }
    m.routes.reserve(routes);
    for (std::uint32_t i = 0; i < routes; ++i, at += 24) {
        m.routes.push_back(RouteLayout{load<std::uint32_t>(bytes, at), load<std::uint32_t>(bytes, at + 4),
                                       load<std::uint32_t>(bytes, at + 8), load<std::uint32_t>(bytes, at + 12),
                                       load<std::uint32_t>(bytes, at + 16), load<std::uint32_t>(bytes, at + 20)});
    }
    return m;
}

namespace {

using Capacities = kavlo::realtime::RealtimeCapacities;
// Encoder and decoder both walk this table, so its order is the wire order. Its 7 fields of 4
// bytes after the magic reach byte 8 + 28 = 36; adding or removing one changes the frame length,
// and kRealtimeConfigBytes must follow.
constexpr std::uint64_t Capacities::*kCapacityFields[] = {
    &Capacities::command_capacity,       &Capacities::emergency_capacity, &Capacities::pending_capacity,
    &Capacities::max_commands_per_chunk, &Capacities::event_capacity,     &Capacities::param_queue_capacity,
    &Capacities::param_point_capacity,
};

}  // namespace

// Capacities are 64-bit in memory and 32-bit on the wire. A larger value is refused rather than
// cut down, and zero is refused here as it is in the decoder.
base::Result<std::vector<std::uint8_t>, Refusal> encode_realtime_config(const Capacities& capacities) {
    std::vector<std::uint8_t> out;
    out.reserve(kRealtimeConfigBytes);
    put_magic(out, kRealtimeConfigMagic);
    for (auto field : kCapacityFields) {
        const std::uint64_t value = capacities.*field;
        if (value == 0) {
            return base::fail("realtime config to send carries a zero capacity");
        }
        if (value > UINT32_MAX) {
            return base::fail("realtime config to send exceeds the wire bound");
        }
        append(out, static_cast<std::uint32_t>(value));
    }
    return out;
}

// The exact length check covers the reads at 8 + 4i. No upper bound is applied, since any 32-bit
// value widens into its 64-bit field unchanged.
base::Result<Capacities, Refusal> decode_realtime_config(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != kRealtimeConfigBytes) {
        return base::fail("realtime config frame is not the documented length");
    }
    if (!wire::has_magic(bytes, 0, kRealtimeConfigMagic)) {
        return base::fail("realtime config magic does not match");
    }
    Capacities capacities;
    for (std::size_t i = 0; i < std::size(kCapacityFields); ++i) {
        const auto value = load<std::uint32_t>(bytes, 8 + 4 * i);
        if (value == 0) {
            return base::fail("received realtime config carries a zero capacity");
        }
        capacities.*kCapacityFields[i] = value;
    }
    return capacities;
}

// Byte 8 is the accepted flag, 9 the view flag, 10 the target tag, and 16 to 31 the class id. The
// array starts zeroed, which the decoder depends on: it demands zeros in bytes 11 to 15, and in
// the id bytes too when the target is not a class id.
std::array<std::uint8_t, kEditorReadyBytes> encode_editor_ready(const EditorReady& ready) {
    std::array<std::uint8_t, kEditorReadyBytes> out{};
    std::span<std::uint8_t> bytes(out);
    std::copy(kEditorReadyMagic.begin(), kEditorReadyMagic.end(), out.begin());
    out[8] = ready.accepted;
    out[9] = ready.has_view;
    out[10] = static_cast<std::uint8_t>(tag_of(ready.target));
    if (const auto* id = std::get_if<kavlo::id::ClassId>(&ready.target)) {
        for (std::size_t i = 0; i < 4; ++i) {
            store(bytes, 16 + 4 * i, id->words[i]);
        }
    }
    return out;
}

base::Result<EditorReady, Refusal> decode_editor_ready(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != kEditorReadyBytes) {
        return base::fail("editor ready frame length is wrong");
    }
    if (!wire::has_magic(bytes, 0, kEditorReadyMagic)) {
        return base::fail("editor ready magic does not match");
    }
    // A result equal to the end of the range means that no nonzero byte was found.
    if (wire::first_nonzero(bytes, 11, 16) != 16) {
        return base::fail("editor ready padding is not zero");
    }
    if (bytes[8] > 1 || bytes[9] > 1) {
        return base::fail("editor ready flag is not a boolean");
    }
    EditorReady ready{bytes[8] == 1, bytes[9] == 1, NoTarget{}};
    const bool target_bytes_zero = wire::first_nonzero(bytes, 16, 32) == 32;
    // Tested before the cast, so the switch sees only values it has a case for.
    if (bytes[10] > static_cast<std::uint8_t>(TargetTag::AudioUnit)) {
        return base::fail("editor ready target kind is unknown");
    }
    switch (static_cast<TargetTag>(bytes[10])) {
        case TargetTag::None:
            if (!target_bytes_zero) {
                return base::fail("editor ready absent target bytes are not zero");
            }
            break;
        // The tag alone says that a target is present, so the four id words are taken as they
        // come, even if all are zero.
        case TargetTag::Vst3: {
            kavlo::id::ClassId id;
            for (std::size_t i = 0; i < 4; ++i) {
                id.words[i] = load<std::uint32_t>(bytes, 16 + 4 * i);
            }
            ready.target = id;
            break;
        }
        case TargetTag::AudioUnit:
            if (!target_bytes_zero) {
                return base::fail("AUv2 editor ready frame carries VST3 class bytes");
            }
            ready.target = AudioUnitTarget{};
            break;
    }
    // The flags and the target must fit together: an accepted frame needs a target but may lack a
    // view, while a rejected one may have neither.
    const bool has_target = !std::holds_alternative<NoTarget>(ready.target);
    if (ready.accepted && !has_target) {
        return base::fail("accepted editor ready frame has no target");
    }
    if (!ready.accepted && (has_target || ready.has_view)) {
        return base::fail("rejected editor ready frame carries accepted-only facts");
    }
    return ready;
}

// The caller's buffer is reused between chunks, keeping its capacity. Both checks run before the
// clear, so a refusal leaves the previous contents in place. `bytes` must not point into `buffer`,
// which is emptied before they are copied. The frame is magic, 8-byte offset, 4-byte length, then
// the data, which begins at byte 20.
base::Result<void, Refusal> encode_state_chunk_into(std::vector<std::uint8_t>& buffer, std::uint64_t offset,
                                                    std::span<const std::uint8_t> bytes) {
    std::uint64_t end = 0;
    if (__builtin_add_overflow(offset, std::uint64_t{bytes.size()}, &end)) {
        return base::fail("offline state chunk offset to send overflows");
    }
    if (end > kStateBound) {
        return base::fail("offline state to send exceeds the offline state bound");
    }
    buffer.clear();
    put_magic(buffer, kChunkMagic);
    append(buffer, offset);
    append(buffer, static_cast<std::uint32_t>(bytes.size()));
    buffer.insert(buffer.end(), bytes.begin(), bytes.end());
    return {};
}

// Three 8-byte fields: the magic, the total at 8 and the digest at 16. accept_end compares the
// last two with what it has gathered.
std::array<std::uint8_t, kStateEndBytes> encode_state_end(std::uint64_t total, std::uint64_t digest) {
    std::array<std::uint8_t, kStateEndBytes> out{};
    std::copy(kEndMagic.begin(), kEndMagic.end(), out.begin());
    store(std::span<std::uint8_t>(out), 8, total);
    store(std::span<std::uint8_t>(out), 16, digest);
    return out;
}

// Chunks must arrive in order without gaps or overlap, because the offset has to equal the number
// of bytes held. With 100 bytes held, offset 100 is taken, 120 is refused as a gap and 60 as a
// repeat. All checks precede the append, and a refusal drops the bytes gathered so far.
base::Result<void, Refusal> StateAssembly::accept_chunk(std::span<const std::uint8_t> payload) {
    auto refuse = [this](Refusal text) {
        bytes_.clear();
        // clear() keeps the capacity, so this asks for the memory of a partly received state to be
        // given back as well.
        bytes_.shrink_to_fit();
        return base::fail(text);
    };
    if (payload.size() < kStateChunkHeader) {
        return refuse("offline state chunk frame is too short for its header");
    }
    if (!wire::has_magic(payload, 0, kChunkMagic)) {
        return refuse("offline state chunk magic does not match");
    }
    const auto offset = load<std::uint64_t>(payload, 8);
    const auto length = load<std::uint32_t>(payload, 16);
    if (length == 0) {
        return refuse("received offline state chunk carries no bytes");
    }
    if (length > kStateChunkPayload) {
        return refuse("received offline state chunk exceeds the sideband control bound");
    }
    if (payload.size() != kStateChunkHeader + length) {
        return refuse("offline state chunk frame length does not match its declared length");
    }
    std::uint64_t end = 0;
    if (__builtin_add_overflow(offset, std::uint64_t{length}, &end)) {
        return refuse("received offline state chunk offset overflows");
    }
    if (end > kStateBound) {
        return refuse("received offline state exceeds the offline state bound");
    }
    if (offset > bytes_.size()) {
        return refuse("offline state chunk leaves a gap in the received state");
    }
    if (offset < bytes_.size()) {
        return refuse("offline state chunk repeats bytes already received");
    }
    // kStateBound above limits every state; bound_ belongs to this assembly and has its own
    // refusal text. Testing `end` before the insert keeps the vector from growing past it.
    if (end > bound_) {
        return refuse(over_bound_);
    }
    const auto chunk = payload.subspan(kStateChunkHeader, length);
    bytes_.insert(bytes_.end(), chunk.begin(), chunk.end());
    // Hashing each chunk as it is appended spares accept_end a second pass over the whole state.
    digest_.update(chunk);
    return {};
}

// Total and digest must both match before the state is handed out. A state without chunks can pass
// too: its total is 0, its digest that of no data, and the result is an empty vector.
base::Result<std::vector<std::uint8_t>, Refusal> StateAssembly::accept_end(std::span<const std::uint8_t> payload) {
    auto refuse = [this](Refusal text) {
        bytes_.clear();
        bytes_.shrink_to_fit();
        return base::fail(text);
    };
    if (payload.size() != kStateEndBytes) {
        return refuse("offline state end frame is not the documented length");
    }
    if (!wire::has_magic(payload, 0, kEndMagic)) {
        return refuse("offline state end magic does not match");
    }
    const auto total = load<std::uint64_t>(payload, 8);
    if (total > kStateBound) {
        return refuse("received offline state end total exceeds the offline state bound");
    }
    // Chunk offsets show a gap only when a later chunk arrives, so a missing tail comes to light
    // here.
    if (total != bytes_.size()) {
        return refuse("offline state end total does not match the received state");
    }
    if (load<std::uint64_t>(payload, 16) != digest_.value()) {
        return refuse("offline state end hash does not match the received state");
    }
    // bytes_ is a member, so without the move the return would copy the whole state.
    return std::move(bytes_);
}

}  // namespace kavlo_isolation::offband
