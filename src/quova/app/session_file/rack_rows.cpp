/*
 * Turns instrument rack rows into JSON values and reads them back from parsed JSON nodes, with
 * small writer and reader functions nested the way the rows are. Writing starts at
 * write_rack_rows, which calls rack_row_json for a rack, which in turn calls the helpers for
 * members, returns, freeze manifest, preset and bank. Reading starts at read_rack_row and follows
 * the same tree, with TRY handing the first error straight up to the caller. Component, members,
 * returns and freeze are strict and fail the whole rack, while a bad identity, preset or bank is
 * dropped and the rack is kept. The two component conversions at the end link the stored form to
 * the audio model, and checks on what a component means wait until then.
 */
#include "quova/app/session_file/rack_rows.h"

#include <array>
#include <cmath>
#include <span>

#include "base/debug_text.h"
#include "base/json_bounded.h"
#include "base/utf8.h"
#include "kavlo/vst3/id.h"
#include "quova/app/session_file/encoding.h"
#include "quova/app/session_file/json_bounds.h"

namespace quova_app_session_file {

namespace ic = quova_audio::instrument_component;
using base::JsonArray;
using base::JsonError;
using base::JsonNode;
using base::JsonObject;
using base::JsonValue;
using base::Result;

namespace {

// Compared only in to_component. The row reader accepts other 32-bit types, so a row naming one
// still loads and is refused when it is turned into a component.
constexpr std::uint32_t kMusicDeviceType = 0x61756D75;  // 'aumu': an instrument

// The variant tags of the file's tagged enumerations, written and read by these names; each reader lists them
// in the order of its pair.
constexpr std::string_view kMidiPreserve = "preserve_source_channel";
constexpr std::string_view kMidiExplicit = "explicit";
// The variant number a node reports is an index into the array it was read with, so a reader must
// hand the same array to tagged and to tagged_as.
constexpr std::array kMidiVariants{kMidiPreserve, kMidiExplicit};
constexpr std::string_view kOutputDownmix = "all_buses_downmix";
constexpr std::string_view kOutputBus = "bus";
constexpr std::array kOutputVariants{kOutputDownmix, kOutputBus};
constexpr std::string_view kBufferDefault = "default";
constexpr std::string_view kBufferFixed = "fixed";
constexpr std::array kBufferVariants{kBufferDefault, kBufferFixed};
constexpr std::string_view kToPart = "part";
constexpr std::string_view kToReturn = "return";
constexpr std::array kDestinationVariants{kToPart, kToReturn};
constexpr std::string_view kPresetFile = "file";
constexpr std::string_view kPresetFactory = "audio_unit_factory";
constexpr std::array kPresetSourceVariants{kPresetFile, kPresetFactory};
constexpr std::string_view kFormatVst3 = "vst3";
constexpr std::string_view kFormatAudioUnit = "audio_unit_v2";
constexpr std::array kFormatVariants{kFormatVst3, kFormatAudioUnit};

/// Whether a value read against `variants` carries the tag `name`.
[[nodiscard]] bool tagged_as(const base::JsonTagged& tagged, std::span<const std::string_view> variants,
                             std::string_view name) {
    // Compares by name, so the readers hold no bare indexes. With kMidiVariants, variant 1 looks
    // up "explicit", which matches kMidiExplicit and not kMidiPreserve.
    return variants[tagged.variant()] == name;
}

// ---- writing ----

JsonValue midi_json(const RackMidiRouteRow& midi) {
    // Tests for the alternative that carries data and lets the other fall through. A third
    // alternative added to the variant would compile and be written as "preserve_source_channel",
    // so it needs its own branch here. The same holds for output_json and buffer_json.
    if (const auto* given = std::get_if<MidiExplicit>(&midi)) {
        // The 8-bit channel is widened to unsigned so that it goes into the JSON as a plain
        // number: channel 9 gives {"kind":"explicit","channel":9}. read_midi narrows it back to 8
        // bits.
        return JsonObject{{"kind", kMidiExplicit}, {"channel", unsigned{given->channel}}};
    }
    return JsonObject{{"kind", kMidiPreserve}};
}

JsonValue output_json(const RackMemberOutputRow& output) {
    if (const auto* bus = std::get_if<OutputBus>(&output)) {
        return JsonObject{{"kind", kOutputBus}, {"output_bus", bus->output_bus}};
    }
    return JsonObject{{"kind", kOutputDownmix}};
}

JsonValue buffer_json(const RackOutputBufferRow& buffer) {
    if (const auto* fixed = std::get_if<BufferFixed>(&buffer)) {
        return JsonObject{{"kind", kBufferFixed}, {"frames", fixed->frames}};
    }
    return JsonObject{{"kind", kBufferDefault}};
}

JsonValue member_json(const RackMemberRow& member) {
    JsonObject object;
    // A missing label or voice key leaves its key out instead of writing an empty string, so "not
    // given" and "given as empty text" stay apart in the file. read_member takes both keys as
    // optional.
    if (member.instrument_label) {
        object.set("instrument_label", *member.instrument_label);
    }
    object.set("part_index", member.part_index);
    if (member.voice_key) {
        object.set("voice_key", *member.voice_key);
    }
    object.set("event_bus", member.event_bus);
    object.set("midi", midi_json(member.midi));
    object.set("output", output_json(member.output));
    return object;
}

JsonValue return_json(const RackReturnRow& ret) {
    // Mute and solo are written even when false, although read_return would fill in false for a
    // missing key.
    return JsonObject{{"id", ret.id},       {"output_bus", ret.output_bus},
                      {"label", ret.label}, {"gain", ret.gain},
                      {"pan", ret.pan},     {"mute", ret.mute},
                      {"solo", ret.solo}};
}

JsonValue destination_json(const RackFreezeDestinationRow& destination) {
    if (const auto* part = std::get_if<FreezeToPart>(&destination)) {
        return JsonObject{{"kind", kToPart}, {"part_index", part->part_index}};
    }
    // Unlike the route writers, this takes the second alternative with std::get, which throws
    // std::bad_variant_access if the destination holds anything but a part or a return.
    return JsonObject{{"kind", kToReturn}, {"return_id", std::get<FreezeToReturn>(destination).return_id}};
}

JsonValue manifest_json(const RackFreezeManifestRow& m) {
    // The two lists are built first and then moved into the object below, so they are not used
    // again after the return expression.
    JsonArray signatures;
    for (const auto& s : m.member_midi_signatures) {
        signatures.push_back(JsonObject{{"part_index", s.part_index}, {"signature", s.signature}});
    }
    JsonArray outputs;
    for (const auto& o : m.outputs) {
        outputs.push_back(JsonObject{
            {"destination", destination_json(o.destination)}, {"peak_scale", o.peak_scale}, {"pcm_hash", o.pcm_hash}});
    }
    // Writes the full set of 21 keys named in kManifestFields with no condition on the values,
    // including the four that read_manifest can default. A field added to the row has to be added
    // here, in that list and in the reader.
    return JsonObject{{"format_version", m.format_version},
                      {"set_key", m.set_key},
                      {"lifecycle_generation", m.lifecycle_generation},
                      {"source_hash", m.source_hash},
                      {"midi_engine_revision", m.midi_engine_revision},
                      {"plugin_uid", m.plugin_uid},
                      {"plugin_path", m.plugin_path},
                      {"state_hash", m.state_hash},
                      {"route_hash", m.route_hash},
                      {"style", m.style},
                      {"swing_percent", unsigned{m.swing_percent}},
                      {"expression_percent", unsigned{m.expression_percent}},
                      {"layers", m.layers},
                      {"device_id", m.device_id},
                      {"device_name", m.device_name},
                      {"sample_rate", m.sample_rate},
                      {"channels", unsigned{m.channels}},
                      {"requested_buffer", buffer_json(m.requested_buffer)},
                      {"block_frames", m.block_frames},
                      {"member_midi_signatures", std::move(signatures)},
                      {"outputs", std::move(outputs)}};
}

JsonValue preset_json(const RackPresetRow& preset) {
    // Copies the folder names in order, since the preset is const. No folders gives an empty
    // array, which reads back the same as a missing key.
    JsonArray folders(preset.folders.begin(), preset.folders.end());
    JsonValue source =
        std::holds_alternative<PresetFileSourceRow>(preset.source)
            ? JsonValue(JsonObject{{"kind", kPresetFile}, {"path", std::get<PresetFileSourceRow>(preset.source).path}})
            : JsonValue(JsonObject{{"kind", kPresetFactory},
                                   {"number", std::get<PresetFactorySourceRow>(preset.source).number}});
    return JsonObject{{"name", preset.name},
                      {"folders", std::move(folders)},
                      {"source", std::move(source)},
                      {"plugin_uid", preset.plugin_uid},
                      {"state_hash", preset.state_hash}};
}

JsonValue slot_json(const UnplacedSlotRow& slot) {
    // A slot has no part_index, and its voice key is required where a member's is optional. That
    // is why it has a writer of its own instead of sharing member_json.
    JsonObject object{{"voice_key", slot.voice_key}};
    if (slot.instrument_label) {
        object.set("instrument_label", *slot.instrument_label);
    }
    object.set("event_bus", slot.event_bus);
    object.set("midi", midi_json(slot.midi));
    object.set("output", output_json(slot.output));
    return object;
}

JsonValue bank_json(const BankMetaRow& bank) {
    // Only number and admission are written unconditionally. A bank with number 3 and nothing else
    // set becomes {"number":3,"admission":""}, and read_bank restores the left-out keys as empty
    // values.
    JsonObject object{{"number", unsigned{bank.number}}};
    if (bank.name) {
        object.set("name", *bank.name);
    }
    if (bank.template_name) {
        object.set("template", *bank.template_name);
    }
    object.set("admission", bank.admission);
    // Empty text and a missing key mean the same to read_bank, so nothing is lost by leaving the
    // key out.
    if (!bank.output_mode.empty()) {
        object.set("output_mode", bank.output_mode);
    }
    if (!bank.unplaced.empty()) {
        JsonArray slots;
        for (const auto& slot : bank.unplaced) {
            slots.push_back(slot_json(slot));
        }
        object.set("unplaced", std::move(slots));
    }
    if (bank.dormant_shared_strip) {
        const SharedStripRow& strip = *bank.dormant_shared_strip;
        JsonObject s;
        // Only the label may be left out, as read_strip defaults it to empty text. Gain and pan
        // must be written even at their default values, because the reader requires them.
        if (!strip.label.empty()) {
            s.set("label", strip.label);
        }
        s.set("gain", strip.gain);
        s.set("pan", strip.pan);
        s.set("mute", strip.mute);
        s.set("solo", strip.solo);
        object.set("dormant_shared_strip", std::move(s));
    }
    return object;
}

// ---- reading ----

template <class T>
Result<T, JsonError> wrap_session(SessionResult<T> result, JsonNode node) {
    // Carries the message of a session error over into a JsonError made by the node the value came
    // from. The readers return JsonError, so without this step TRY could not pass a session
    // failure up through them.
    if (!result) {
        return base::fail(node.error(result.error().message()));
    }
    return std::move(*result);
}

// The field lists in this file repeat the names their readers ask for. A new key therefore goes
// into the writer, the list and the reader together.
constexpr std::array<std::string_view, 1> kChannelField{"channel"};
constexpr std::array<std::string_view, 1> kBusField{"output_bus"};
constexpr std::array<std::string_view, 1> kFramesField{"frames"};

Result<RackMidiRouteRow, JsonError> read_midi(JsonNode node) {
    // The first argument is the type name handed to the JSON layer along with the tag key and the
    // allowed tags. It is text only: the C++ type is chosen by the branches below.
    auto tagged = TRY(node.tagged("internally tagged enum RackMidiRouteRow", "kind", kMidiVariants));
    if (tagged_as(tagged, kMidiVariants, kMidiPreserve)) {
        return RackMidiRouteRow{MidiPreserveSourceChannel{}};
    }
    // Reached only for "explicit", the one other tag in kMidiVariants. The variant without data
    // has already returned, so fields is asked for just where there is a payload to read.
    auto fields = TRY(tagged.fields("struct variant RackMidiRouteRow::Explicit", kChannelField));
    return RackMidiRouteRow{MidiExplicit{TRY(fields.required_as<std::uint8_t>("channel"))}};
}

Result<RackMemberOutputRow, JsonError> read_output(JsonNode node) {
    auto tagged = TRY(node.tagged("internally tagged enum RackMemberOutputRow", "kind", kOutputVariants));
    if (tagged_as(tagged, kOutputVariants, kOutputDownmix)) {
        return RackMemberOutputRow{OutputAllBusesDownmix{}};
    }
    // Only a "bus" output gets here, so output_bus is required. A downmix row needs no bus number
    // and leaves before this point.
    auto fields = TRY(tagged.fields("struct variant RackMemberOutputRow::Bus", kBusField));
    return RackMemberOutputRow{OutputBus{TRY(fields.required_as<std::uint32_t>("output_bus"))}};
}

Result<RackOutputBufferRow, JsonError> read_buffer(JsonNode node) {
    auto tagged = TRY(node.tagged("internally tagged enum RackOutputBufferRow", "kind", kBufferVariants));
    if (tagged_as(tagged, kBufferVariants, kBufferDefault)) {
        return RackOutputBufferRow{BufferDefault{}};
    }
    // A fixed buffer without a frame count is an error and does not fall back to the default
    // buffer.
    auto fields = TRY(tagged.fields("struct variant RackOutputBufferRow::Fixed", kFramesField));
    return RackOutputBufferRow{BufferFixed{TRY(fields.required_as<std::uint32_t>("frames"))}};
}

constexpr std::array<std::string_view, 6> kMemberFields{"instrument_label", "part_index", "voice_key",
                                                        "event_bus",        "midi",       "output"};

Result<RackMemberRow, JsonError> read_member(JsonNode node) {
    auto r = TRY(node.record("struct RackMemberRow", kMemberFields));
    RackMemberRow row;
    // The keys are read in this order and TRY returns at the first failure, so with several bad
    // keys the earliest one here decides the error.
    row.instrument_label = TRY(r.optional_as<std::string>("instrument_label"));
    row.part_index = TRY(r.required_as<std::uint64_t>("part_index"));
    row.voice_key = TRY(r.optional_as<std::string>("voice_key"));
    row.event_bus = TRY(r.required_as<std::uint32_t>("event_bus"));
    // The inner TRY returns if the key is missing and the outer one if its value is not a valid
    // route. Both failures leave read_member with an error and no partly filled row.
    row.midi = TRY(read_midi(TRY(r.required("midi"))));
    row.output = TRY(read_output(TRY(r.required("output"))));
    return row;
}

constexpr std::array<std::string_view, 7> kReturnFields{"id", "output_bus", "label", "gain", "pan", "mute", "solo"};

Result<RackReturnRow, JsonError> read_return(JsonNode node) {
    auto r = TRY(node.record("struct RackReturnRow", kReturnFields));
    RackReturnRow row;
    row.id = TRY(r.required_as<std::uint32_t>("id"));
    row.output_bus = TRY(r.required_as<std::uint32_t>("output_bus"));
    row.label = TRY(r.required_as<std::string>("label"));
    // Gain and pan are required, so the 1.0 and 0.0 in RackReturnRow never stand in for a missing
    // key. Only mute and solo have a fallback, which is false.
    row.gain = TRY(r.required_as<float>("gain"));
    row.pan = TRY(r.required_as<float>("pan"));
    row.mute = TRY(r.value_or<bool>("mute", false));
    row.solo = TRY(r.value_or<bool>("solo", false));
    return row;
}

constexpr std::array<std::string_view, 1> kPartIndexField{"part_index"};
constexpr std::array<std::string_view, 1> kReturnIdField{"return_id"};

Result<RackFreezeDestinationRow, JsonError> read_destination(JsonNode node) {
    auto tagged = TRY(node.tagged("internally tagged enum RackFreezeDestinationRow", "kind", kDestinationVariants));
    // The tag decides which key is needed: "part" takes a 64-bit part_index, "return" a 32-bit
    // return_id. The two lists are kept apart so that neither variant is read with the other's
    // key.
    if (tagged_as(tagged, kDestinationVariants, kToPart)) {
        auto f = TRY(tagged.fields("struct variant RackFreezeDestinationRow::Part", kPartIndexField));
        return RackFreezeDestinationRow{FreezeToPart{TRY(f.required_as<std::uint64_t>("part_index"))}};
    }
    auto f = TRY(tagged.fields("struct variant RackFreezeDestinationRow::Return", kReturnIdField));
    return RackFreezeDestinationRow{FreezeToReturn{TRY(f.required_as<std::uint32_t>("return_id"))}};
}

constexpr std::array<std::string_view, 2> kSignatureFields{"part_index", "signature"};
// These are the keys of a frozen output in a manifest. The output route of a member or slot is a
// different object and uses kBusField.
constexpr std::array<std::string_view, 3> kOutputFields{"destination", "peak_scale", "pcm_hash"};
constexpr std::array<std::string_view, 21> kManifestFields{"format_version",
                                                           "set_key",
                                                           "lifecycle_generation",
                                                           "source_hash",
                                                           "midi_engine_revision",
                                                           "plugin_uid",
                                                           "plugin_path",
                                                           "state_hash",
                                                           "route_hash",
                                                           "style",
                                                           "swing_percent",
                                                           "expression_percent",
                                                           "layers",
                                                           "device_id",
                                                           "device_name",
                                                           "sample_rate",
                                                           "channels",
                                                           "requested_buffer",
                                                           "block_frames",
                                                           "member_midi_signatures",
                                                           "outputs"};

Result<RackMemberMidiSignatureRow, JsonError> read_signature(JsonNode node) {
    auto r = TRY(node.record("struct RackMemberMidiSignatureRow", kSignatureFields));
    // Initialisers in braces are evaluated from left to right, so part_index is read first, and
    // their order must match the order of the fields in the struct.
    return RackMemberMidiSignatureRow{TRY(r.required_as<std::uint64_t>("part_index")),
                                      TRY(r.required_as<std::uint64_t>("signature"))};
}

Result<RackFreezeOutputRow, JsonError> read_freeze_output(JsonNode node) {
    auto r = TRY(node.record("struct RackFreezeOutputRow", kOutputFields));
    RackFreezeOutputRow row;
    row.destination = TRY(read_destination(TRY(r.required("destination"))));
    row.peak_scale = TRY(r.required_as<float>("peak_scale"));
    row.pcm_hash = TRY(r.required_as<std::uint64_t>("pcm_hash"));
    return row;
}

Result<RackFreezeManifestRow, JsonError> read_manifest(JsonNode node) {
    auto r = TRY(node.record("struct RackFreezeManifestRow", kManifestFields));
    RackFreezeManifestRow m;
    // The version is stored as read and not compared with kFreezeManifestVersion here. A manifest
    // that says 1 keeps its 1 in the row, and is written back with it.
    m.format_version = TRY(r.required_as<std::uint32_t>("format_version"));
    m.set_key = TRY(r.required_as<std::uint64_t>("set_key"));
    m.lifecycle_generation = TRY(r.required_as<std::uint64_t>("lifecycle_generation"));
    m.source_hash = TRY(r.required_as<std::uint64_t>("source_hash"));
    m.midi_engine_revision = TRY(r.required_as<std::string>("midi_engine_revision"));
    // A manifest without these two keys still loads, with empty text in their place. The hashes
    // around them have no such fallback, and a missing one fails the manifest and with it the
    // rack.
    m.plugin_uid = TRY(r.value_or<std::string>("plugin_uid", ""));
    m.plugin_path = TRY(r.value_or<std::string>("plugin_path", ""));
    m.state_hash = TRY(r.required_as<std::uint64_t>("state_hash"));
    m.route_hash = TRY(r.required_as<std::uint64_t>("route_hash"));
    m.style = TRY(r.required_as<std::string>("style"));
    // The fallback of 100 equals the default in RackFreezeManifestRow, so a manifest without the
    // key reads as a row that was never changed. Keep the two in step.
    m.swing_percent = TRY(r.value_or<std::uint8_t>("swing_percent", 100));
    m.expression_percent = TRY(r.value_or<std::uint8_t>("expression_percent", 100));
    m.layers = TRY(r.required_as<std::string>("layers"));
    m.device_id = TRY(r.required_as<std::string>("device_id"));
    m.device_name = TRY(r.required_as<std::string>("device_name"));
    m.sample_rate = TRY(r.required_as<std::uint32_t>("sample_rate"));
    m.channels = TRY(r.required_as<std::uint16_t>("channels"));
    m.requested_buffer = TRY(read_buffer(TRY(r.required("requested_buffer"))));
    m.block_frames = TRY(r.required_as<std::uint64_t>("block_frames"));
    // Up to 4096 signatures are accepted. One more refuses the array with "rack freeze member MIDI
    // signatures count exceeds the session limit".
    m.member_midi_signatures = TRY(deserialize_bounded_vec<RackMemberMidiSignatureRow>(
        TRY(r.required("member_midi_signatures")), "rack freeze member MIDI signatures", kMaxFreezeSignatures,
        read_signature));
    // The limit of 8192 is twice kMaxRackRoutes, the limit that holds separately for a rack's
    // members and for its returns. An output goes to one part or one return.
    m.outputs = TRY(deserialize_bounded_vec<RackFreezeOutputRow>(TRY(r.required("outputs")), "rack freeze outputs",
                                                                 kMaxFreezeOutputs, read_freeze_output));
    return m;
}

constexpr std::array<std::string_view, 1> kPathField{"path"};
constexpr std::array<std::string_view, 1> kNumberField{"number"};
constexpr std::array<std::string_view, 5> kPresetFields{"name", "folders", "source", "plugin_uid", "state_hash"};

Result<RackPresetRow, JsonError> read_preset(JsonNode node) {
    auto r = TRY(node.record("struct RackPresetRow", kPresetFields));
    RackPresetRow row;
    row.name = TRY(r.required_as<std::string>("name"));
    // A preset without the key keeps the empty list from the default row. If the key is there, one
    // element that is not a string fails the preset.
    if (auto folders = r.get("folders")) {
        row.folders = TRY(
            base::read_json_array<std::string>(*folders, "a sequence", [](JsonNode n) { return n.as<std::string>(); }));
    }
    // The inner TRY covers a missing "source" and the outer one a missing or unknown kind.
    auto tagged = TRY(
        TRY(r.required("source")).tagged("internally tagged enum RackPresetSourceRow", "kind", kPresetSourceVariants));
    if (tagged_as(tagged, kPresetSourceVariants, kPresetFile)) {
        auto f = TRY(tagged.fields("struct variant RackPresetSourceRow::File", kPathField));
        row.source = PresetFileSourceRow{TRY(f.required_as<std::string>("path"))};
    } else {
        auto f = TRY(tagged.fields("struct variant RackPresetSourceRow::AudioUnitFactory", kNumberField));
        row.source = PresetFactorySourceRow{TRY(f.required_as<std::int32_t>("number"))};
    }
    row.plugin_uid = TRY(r.value_or<std::string>("plugin_uid", ""));
    // There is no fallback for the hash. A preset without it fails here, and read_rack_row then
    // keeps the rack with no preset.
    row.state_hash = TRY(r.required_as<std::uint64_t>("state_hash"));
    return row;
}

constexpr std::array<std::string_view, 5> kStripFields{"label", "gain", "pan", "mute", "solo"};
constexpr std::array<std::string_view, 5> kSlotFields{"voice_key", "instrument_label", "event_bus", "midi", "output"};
constexpr std::array<std::string_view, 7> kBankFields{
    "number", "name", "template", "admission", "output_mode", "unplaced", "dormant_shared_strip"};

Result<SharedStripRow, JsonError> read_strip(JsonNode node) {
    auto r = TRY(node.record("struct SharedStripRow", kStripFields));
    SharedStripRow row;
    // Matches bank_json, which leaves an empty label out.
    row.label = TRY(r.value_or<std::string>("label", ""));
    row.gain = TRY(r.required_as<float>("gain"));
    row.pan = TRY(r.required_as<float>("pan"));
    row.mute = TRY(r.value_or<bool>("mute", false));
    row.solo = TRY(r.value_or<bool>("solo", false));
    return row;
}

Result<UnplacedSlotRow, JsonError> read_slot(JsonNode node) {
    auto r = TRY(node.record("struct UnplacedSlotRow", kSlotFields));
    UnplacedSlotRow row;
    // Required here, though optional for a member. One bad slot fails the list, and through
    // read_bank and read_bank_leniently the rack ends up with no bank data at all.
    row.voice_key = TRY(r.required_as<std::string>("voice_key"));
    row.instrument_label = TRY(r.optional_as<std::string>("instrument_label"));
    row.event_bus = TRY(r.required_as<std::uint32_t>("event_bus"));
    row.midi = TRY(read_midi(TRY(r.required("midi"))));
    row.output = TRY(read_output(TRY(r.required("output"))));
    return row;
}

Result<BankMetaRow, JsonError> read_bank(JsonNode node) {
    auto r = TRY(node.record("struct BankMetaRow", kBankFields));
    BankMetaRow row;
    row.number = TRY(r.required_as<std::uint16_t>("number"));
    row.name = TRY(r.optional_as<std::string>("name"));
    // The key in the file is "template", while the field is template_name because template is a
    // reserved word in C++.
    row.template_name = TRY(r.optional_as<std::string>("template"));
    row.admission = TRY(r.value_or<std::string>("admission", ""));
    row.output_mode = TRY(r.value_or<std::string>("output_mode", ""));
    if (auto slots = r.get("unplaced")) {
        row.unplaced = TRY(base::read_json_array<UnplacedSlotRow>(*slots, "a sequence", read_slot));
    }
    if (auto strip = r.optional("dormant_shared_strip")) {
        // The error is swallowed on purpose of the condition: a strip that cannot be read leaves
        // dormant_shared_strip empty and the rest of the bank intact. A bad slot above, by
        // contrast, fails the bank.
        if (auto read = read_strip(*strip)) {
            row.dormant_shared_strip = std::move(*read);
        }
    }
    return row;
}

/// Bank data is read from its value tree, where a key given twice keeps its later value; any refusal leaves
/// the rack without bank data.
std::optional<BankMetaRow> read_bank_leniently(JsonNode node) {
    // read_bank needs a node and not a value, so the value tree is written out as text and parsed
    // again. With "number" given as 1 and then as 2, the tree holds 2 and that is what read_bank
    // sees. The second parse is bounded by kMaxSessionJsonValues, and going over it counts as a
    // refusal like any other.
    auto tree = base::parse_json_document_bounded(base::write_json(node.to_value()), kMaxSessionJsonValues);
    if (!tree) {
        return std::nullopt;
    }
    // The nodes come from tree, so the read has to finish while tree is in scope. The row that is
    // returned holds its own strings.
    auto read = read_bank(tree->root());
    return read ? std::optional(std::move(*read)) : std::nullopt;
}

/// A persisted identity must at least be an object naming its envelope and rows; anything else is dropped.
std::optional<JsonValue> read_identity(JsonNode node) {
    // Checked first, because the member lookups below make sense only for an object.
    if (node.kind() != base::JsonKind::Object) {
        return std::nullopt;
    }
    JsonValue value = node.to_value();
    for (std::string_view key : {"version", "envelope", "rows"}) {
        // Only the presence of the three keys is tested, not what they hold. An object with
        // "version" and "rows" but no "envelope" is dropped.
        if (value.member(key) == nullptr) {
            return std::nullopt;
        }
    }
    // The whole object is returned, so further keys beside the three are kept and go back into the
    // file through rack_row_json.
    return value;
}

constexpr std::array<std::string_view, 11> kRackFields{
    "id", "component", "uid", "path", "state_b64", "members", "returns", "freeze", "identity", "preset", "bank"};
constexpr std::array<std::string_view, 2> kVst3Fields{"path", "class_id"};
constexpr std::array<std::string_view, 6> kUnitFields{"component_type", "subtype", "manufacturer",
                                                      "name",           "version", "bundle_identifier"};

}  // namespace

JsonValue component_row_json(const InstrumentComponentRow& component) {
    if (const auto* vst3 = std::get_if<Vst3ComponentRow>(&component.value)) {
        return JsonObject{{"format", kFormatVst3}, {"path", vst3->path}, {"class_id", vst3->class_id}};
    }
    const auto& unit = std::get<AudioUnitV2ComponentRow>(component.value);
    JsonObject object{{"format", kFormatAudioUnit}, {"component_type", unit.component_type},
                      {"subtype", unit.subtype},    {"manufacturer", unit.manufacturer},
                      {"name", unit.name},          {"version", unit.version}};
    // Left out when the unit has no bundle identifier, which the reader accepts. The other Audio
    // Unit keys are required and are written in any case.
    if (unit.bundle_identifier) {
        object.set("bundle_identifier", *unit.bundle_identifier);
    }
    return object;
}

Result<InstrumentComponentRow, JsonError> read_component_row(JsonNode node) {
    auto tagged = TRY(node.tagged("internally tagged enum InstrumentComponentRow", "format", kFormatVariants));
    if (tagged_as(tagged, kFormatVariants, kFormatVst3)) {
        auto f = TRY(tagged.fields("struct variant InstrumentComponentRow::Vst3", kVst3Fields));
        // The class id is kept as text and not parsed. A malformed one passes here and is refused
        // by to_component, so a successful read does not mean that the component can be built.
        return InstrumentComponentRow{
            Vst3ComponentRow{TRY(f.required_as<std::string>("path")), TRY(f.required_as<std::string>("class_id"))}};
    }
    auto f = TRY(tagged.fields("struct variant InstrumentComponentRow::AudioUnitV2", kUnitFields));
    AudioUnitV2ComponentRow unit;
    unit.component_type = TRY(f.required_as<std::uint32_t>("component_type"));
    unit.subtype = TRY(f.required_as<std::uint32_t>("subtype"));
    unit.manufacturer = TRY(f.required_as<std::uint32_t>("manufacturer"));
    unit.name = TRY(f.required_as<std::string>("name"));
    unit.version = TRY(f.required_as<std::uint32_t>("version"));
    unit.bundle_identifier = TRY(f.optional_as<std::string>("bundle_identifier"));
    return InstrumentComponentRow{std::move(unit)};
}

Result<std::string, JsonError> deserialize_rack_state_b64(JsonNode node) {
    // A view of the node's text, so the checks below run without copying what may be a very long
    // string.
    std::string_view text = TRY(node.string("a bounded base64 plug-in state string"));
    // The limit concerns decoded bytes, so the decoded length is worked out from the text first.
    // Text that fails validation ends here with the session error's message.
    std::uint64_t length = TRY(wrap_session(validated_state_b64_decoded_len(text), node));
    // Exactly 64 MiB still passes. That is 67,108,864 bytes, or 89,478,488 characters of padded
    // base64, so the text itself may be well over 64 MiB long.
    if (length > kMaxPluginStateBytes) {
        return base::fail(
            node.error(damaged("instrument rack state exceeds the per-instrument limit of 64 MiB").message()));
    }
    // Returns the base64 text and not the decoded bytes. rack_row_json later writes the same
    // characters back without encoding anything.
    return std::string(text);
}

Result<InstrumentRackRow, JsonError> read_rack_row(JsonNode node) {
    auto r = TRY(node.record("struct InstrumentRackRow", kRackFields));
    InstrumentRackRow row;
    row.id = TRY(r.required_as<std::uint64_t>("id"));
    // A rack may come without a component, in which case the field stays empty and only uid and
    // path describe the plug-in. A component that is present but malformed fails the rack.
    if (auto component = r.optional("component")) {
        row.component = TRY(read_component_row(*component));
    }
    // Required even when a component was read, so a writer must give uid and path in both cases.
    row.uid = TRY(r.required_as<std::string>("uid"));
    row.path = TRY(r.required_as<std::string>("path"));
    row.state_b64 = TRY(deserialize_rack_state_b64(TRY(r.required("state_b64"))));
    // Members and returns are limited separately to 4096, and both keys must be present even for a
    // rack with none.
    row.members = TRY(deserialize_bounded_vec<RackMemberRow>(TRY(r.required("members")), "instrument rack members",
                                                             kMaxRackRoutes, read_member));
    row.returns = TRY(deserialize_bounded_vec<RackReturnRow>(TRY(r.required("returns")), "instrument rack returns",
                                                             kMaxRackRoutes, read_return));
    // A manifest that cannot be read fails the whole rack, unlike the three parts read after it.
    if (auto freeze = r.optional("freeze")) {
        row.freeze = TRY(read_manifest(*freeze));
    }
    if (auto identity = r.optional("identity")) {
        // read_identity reports a refusal as an empty optional and not as an error, so a bad
        // identity looks the same afterwards as one that was never stored.
        row.identity = read_identity(*identity);
    }
    if (auto preset = r.optional("preset")) {
        // No TRY here: a failed read leaves the preset empty and the rack goes on loading. Adding
        // TRY would let a damaged preset refuse the rack.
        if (auto read = read_preset(*preset)) {
            row.preset = std::move(*read);
        }
    }
    if (auto bank = r.optional("bank")) {
        row.bank = read_bank_leniently(*bank);
    }
    return row;
}

JsonValue rack_row_json(const InstrumentRackRow& row) {
    JsonObject object{{"id", row.id}};
    // Component, identity and bank are left out when absent, while freeze and preset are written
    // as null. Members and returns are written even when empty, as read_rack_row requires their
    // keys.
    if (row.component) {
        object.set("component", component_row_json(*row.component));
    }
    object.set("uid", row.uid);
    object.set("path", row.path);
    object.set("state_b64", row.state_b64);
    JsonArray members;
    for (const auto& member : row.members) {
        members.push_back(member_json(member));
    }
    object.set("members", std::move(members));
    JsonArray returns;
    for (const auto& ret : row.returns) {
        returns.push_back(return_json(ret));
    }
    object.set("returns", std::move(returns));
    // Both branches give a JsonValue, which the conditional operator needs, since nullptr and a
    // JSON object have no common type by themselves.
    object.set("freeze", row.freeze ? manifest_json(*row.freeze) : JsonValue(nullptr));
    if (row.identity) {
        // Put back as the stored value, with no interpretation in between.
        object.set("identity", *row.identity);
    }
    // Like the freeze manifest, the preset is always written: a rack without one says so with null.
    object.set("preset", row.preset ? preset_json(*row.preset) : JsonValue(nullptr));
    if (row.bank) {
        object.set("bank", bank_json(*row.bank));
    }
    return object;
}

std::string write_rack_rows(const std::vector<InstrumentRackRow>& rows) {
    JsonArray array;
    // Rows keep their order, and an empty list gives an empty JSON array.
    for (const auto& row : rows) {
        array.push_back(rack_row_json(row));
    }
    return base::write_json(JsonValue(std::move(array)));
}

std::pair<std::string, std::string> bounded_vec_texts(std::string_view noun) {
    std::string expected("a bounded array of ");
    expected.append(noun);
    std::string over_limit(noun);
    over_limit.append(" count exceeds the session limit");
    // The order matters: deserialize_bounded_vec unpacks the pair by position, and both halves are
    // strings, so a swap would compile unnoticed. For "instrument rack returns" the texts are "a
    // bounded array of instrument rack returns" and "instrument rack returns count exceeds the
    // session limit".
    return {std::move(expected), std::move(over_limit)};
}

bool any_shared_main(const std::vector<InstrumentRackRow>& rows) {
    // The bank is tested before it is read, so racks without one are passed over. The search stops
    // at the first match, and an empty list gives false.
    return std::ranges::any_of(
        rows, [](const InstrumentRackRow& row) { return row.bank && row.bank->output_mode == "shared_main"; });
}

SessionResult<ic::InstrumentComponent> InstrumentComponentRow::to_component() const {
    if (const auto* vst3 = std::get_if<Vst3ComponentRow>(&value)) {
        // This is where the stored class id is first parsed. The error quotes the stored text
        // through debug_text, so the message shows which id was refused.
        auto id = kavlo::id::ClassId::from_str(vst3->class_id);
        if (!id) {
            return base::fail(damaged("invalid exact VST3 component class ID " + base::debug_text(vst3->class_id)));
        }
        return ic::InstrumentComponent::vst3(vst3->path, *id);
    }
    const auto& unit = std::get<AudioUnitV2ComponentRow>(value);
    // Checked before anything is built, so an effect or other non-instrument unit named in a file
    // never becomes a component.
    if (unit.component_type != kMusicDeviceType) {
        return base::fail(damaged("an instrument rack selected a non-instrument AUv2 component"));
    }
    // The inner braces fill the component description by position, in the order type, subtype,
    // manufacturer. The three are 32-bit numbers alike, so a mix-up would not be caught by the
    // compiler.
    return ic::InstrumentComponent(ic::AudioUnitV2Component{
        {unit.component_type, unit.subtype, unit.manufacturer}, unit.name, unit.version, unit.bundle_identifier});
}

InstrumentComponentRow InstrumentComponentRow::from_component(const ic::InstrumentComponent& component) {
    if (const auto* vst3 = std::get_if<ic::Vst3Component>(&component.variant())) {
        // The bundle path is converted to UTF-8 text because the row, and the JSON made from it,
        // holds strings and not file system paths.
        return {Vst3ComponentRow{base::utf8_lossy(vst3->bundle_path.native()), vst3->class_id}};
    }
    const auto& unit = std::get<ic::AudioUnitV2Component>(component.variant());
    // Fills the row by position and checks nothing. component_subtype in the model becomes subtype
    // in the row, and the music device test is left to to_component.
    return {AudioUnitV2ComponentRow{unit.component.component_type, unit.component.component_subtype,
                                    unit.component.manufacturer, unit.name, unit.version, unit.bundle_identifier}};
}

}  // namespace quova_app_session_file
