// The stored form of instrument racks and parked banks: one JSON row a rack with its component, members,
// returns, freeze manifest, verified identity, preset and bank data, and the strict readers of those rows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/json.h"
#include "base/json_record.h"
#include "quova/app/session_file/error.h"
#include "quova/audio/instrument_component.h"

namespace quova_app_session_file {

// ---- routes, tagged by "kind" ----

struct MidiPreserveSourceChannel {
    friend bool operator==(const MidiPreserveSourceChannel&, const MidiPreserveSourceChannel&) = default;
};
struct MidiExplicit {
    std::uint8_t channel = 0;  // counted from 0
    friend bool operator==(const MidiExplicit&, const MidiExplicit&) = default;
};
using RackMidiRouteRow = std::variant<MidiPreserveSourceChannel, MidiExplicit>;

struct OutputAllBusesDownmix {
    friend bool operator==(const OutputAllBusesDownmix&, const OutputAllBusesDownmix&) = default;
};
struct OutputBus {
    std::uint32_t output_bus = 0;
    friend bool operator==(const OutputBus&, const OutputBus&) = default;
};
using RackMemberOutputRow = std::variant<OutputAllBusesDownmix, OutputBus>;

struct BufferDefault {
    friend bool operator==(const BufferDefault&, const BufferDefault&) = default;
};
struct BufferFixed {
    std::uint32_t frames = 0;
    friend bool operator==(const BufferFixed&, const BufferFixed&) = default;
};
using RackOutputBufferRow = std::variant<BufferDefault, BufferFixed>;

// ---- the component, tagged by "format" ----

struct Vst3ComponentRow {
    std::string path;
    std::string class_id;
    friend bool operator==(const Vst3ComponentRow&, const Vst3ComponentRow&) = default;
};
struct AudioUnitV2ComponentRow {
    std::uint32_t component_type = 0;
    std::uint32_t subtype = 0;
    std::uint32_t manufacturer = 0;
    std::string name;
    std::uint32_t version = 0;
    std::optional<std::string> bundle_identifier;
    friend bool operator==(const AudioUnitV2ComponentRow&, const AudioUnitV2ComponentRow&) = default;
};
struct InstrumentComponentRow {
    std::variant<Vst3ComponentRow, AudioUnitV2ComponentRow> value;

    /// Refuses a malformed class id and, for an Audio Unit, anything but a music device.
    [[nodiscard]] SessionResult<quova_audio::instrument_component::InstrumentComponent> to_component() const;
    [[nodiscard]] static InstrumentComponentRow from_component(
        const quova_audio::instrument_component::InstrumentComponent& component);
    friend bool operator==(const InstrumentComponentRow&, const InstrumentComponentRow&) = default;
};

// ---- members and returns ----

struct RackMemberRow {
    std::optional<std::string> instrument_label;
    std::uint64_t part_index = 0;
    std::optional<std::string> voice_key;
    std::uint32_t event_bus = 0;
    RackMidiRouteRow midi;
    RackMemberOutputRow output;
    friend bool operator==(const RackMemberRow&, const RackMemberRow&) = default;
};

struct RackReturnRow {
    std::uint32_t id = 0;
    std::uint32_t output_bus = 0;
    std::string label;
    float gain = 1.0f;
    float pan = 0.0f;
    bool mute = false;
    bool solo = false;
    friend bool operator==(const RackReturnRow&, const RackReturnRow&) = default;
};

// ---- freeze manifests ----

struct RackMemberMidiSignatureRow {
    std::uint64_t part_index = 0;
    std::uint64_t signature = 0;
    friend bool operator==(const RackMemberMidiSignatureRow&, const RackMemberMidiSignatureRow&) = default;
};

struct FreezeToPart {
    std::uint64_t part_index = 0;
    friend bool operator==(const FreezeToPart&, const FreezeToPart&) = default;
};
struct FreezeToReturn {
    std::uint32_t return_id = 0;
    friend bool operator==(const FreezeToReturn&, const FreezeToReturn&) = default;
};
using RackFreezeDestinationRow = std::variant<FreezeToPart, FreezeToReturn>;

struct RackFreezeOutputRow {
    RackFreezeDestinationRow destination;
    float peak_scale = 1.0f;  // restores the rendered level; finite and at least 1
    std::uint64_t pcm_hash = 0;
    friend bool operator==(const RackFreezeOutputRow&, const RackFreezeOutputRow&) = default;
};

inline constexpr std::uint32_t kFreezeManifestVersion = 2;

struct RackFreezeManifestRow {
    std::uint32_t format_version = kFreezeManifestVersion;
    std::uint64_t set_key = 0;  // sidecars in R{rack}/S{set_key}/D{n}.flac
    std::uint64_t lifecycle_generation = 0;
    std::uint64_t source_hash = 0;  // FNV-1a of the source text
    std::string midi_engine_revision;
    std::string plugin_uid;
    std::string plugin_path;
    std::uint64_t state_hash = 0;
    std::uint64_t route_hash = 0;
    std::string style;
    std::uint8_t swing_percent = 100;
    std::uint8_t expression_percent = 100;
    std::string layers;  // nine "0"/"1"
    std::string device_id;
    std::string device_name;
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    RackOutputBufferRow requested_buffer;
    std::uint64_t block_frames = 0;
    std::vector<RackMemberMidiSignatureRow> member_midi_signatures;
    std::vector<RackFreezeOutputRow> outputs;
    friend bool operator==(const RackFreezeManifestRow&, const RackFreezeManifestRow&) = default;
};

// ---- presets ----

struct PresetFileSourceRow {
    std::string path;
    friend bool operator==(const PresetFileSourceRow&, const PresetFileSourceRow&) = default;
};
struct PresetFactorySourceRow {
    std::int32_t number = 0;
    friend bool operator==(const PresetFactorySourceRow&, const PresetFactorySourceRow&) = default;
};
using RackPresetSourceRow = std::variant<PresetFileSourceRow, PresetFactorySourceRow>;

struct RackPresetRow {
    std::string name;
    std::vector<std::string> folders;
    RackPresetSourceRow source;
    std::string plugin_uid;
    std::uint64_t state_hash = 0;
    friend bool operator==(const RackPresetRow&, const RackPresetRow&) = default;
};

// ---- bank data ----

struct SharedStripRow {
    std::string label;
    float gain = 1.0f;
    float pan = 0.0f;
    bool mute = false;
    bool solo = false;
    friend bool operator==(const SharedStripRow&, const SharedStripRow&) = default;
};

struct UnplacedSlotRow {
    std::string voice_key;
    std::optional<std::string> instrument_label;
    std::uint32_t event_bus = 0;
    RackMidiRouteRow midi;
    RackMemberOutputRow output;
    friend bool operator==(const UnplacedSlotRow&, const UnplacedSlotRow&) = default;
};

struct BankMetaRow {
    std::uint16_t number = 0;  // 0: no bank
    std::optional<std::string> name;
    std::optional<std::string> template_name;
    std::string admission;    // "curated", "override", "grandfathered"
    std::string output_mode;  // "shared_main", or empty for one output per part
    std::vector<UnplacedSlotRow> unplaced;
    std::optional<SharedStripRow> dormant_shared_strip;
    friend bool operator==(const BankMetaRow&, const BankMetaRow&) = default;
};

// ---- the rack row ----

struct InstrumentRackRow {
    std::uint64_t id = 0;
    std::optional<InstrumentComponentRow> component;
    std::string uid;
    std::string path;
    std::string state_b64;
    std::vector<RackMemberRow> members;
    std::vector<RackReturnRow> returns;
    std::optional<RackFreezeManifestRow> freeze;
    /// The persisted verified identity, kept as the object that was read; the rack model verifies it.
    std::optional<base::JsonValue> identity;
    std::optional<RackPresetRow> preset;
    std::optional<BankMetaRow> bank;
    friend bool operator==(const InstrumentRackRow&, const InstrumentRackRow&) = default;
};

inline constexpr std::size_t kMaxRackRoutes = 4096;
inline constexpr std::size_t kMaxFreezeSignatures = 4096;
inline constexpr std::size_t kMaxFreezeOutputs = 8192;

/// Compact JSON of one row, and of a list of rows.
[[nodiscard]] base::JsonValue rack_row_json(const InstrumentRackRow& row);
[[nodiscard]] std::string write_rack_rows(const std::vector<InstrumentRackRow>& rows);

[[nodiscard]] base::JsonValue component_row_json(const InstrumentComponentRow& component);
/// One row from a node of a parsed document.
[[nodiscard]] base::Result<InstrumentRackRow, base::JsonError> read_rack_row(base::JsonNode node);
/// The canonical base64 text of a plug-in state at most 64 MiB decoded, as given.
[[nodiscard]] base::Result<std::string, base::JsonError> deserialize_rack_state_b64(base::JsonNode node);
[[nodiscard]] base::Result<InstrumentComponentRow, base::JsonError> read_component_row(base::JsonNode node);
/// "a bounded array of {noun}" and "{noun} count exceeds the session limit".
[[nodiscard]] std::pair<std::string, std::string> bounded_vec_texts(std::string_view noun);
/// Reads a count-limited array element by element; one element over the limit is read and the array refused
/// with "{noun} count exceeds the session limit".
template <class T, class Read>
[[nodiscard]] base::Result<std::vector<T>, base::JsonError> deserialize_bounded_vec(base::JsonNode node,
                                                                                    std::string_view noun,
                                                                                    std::size_t limit, Read read) {
    auto [expected, over_limit] = bounded_vec_texts(noun);
    return base::read_json_array<T>(node, expected, read, limit, over_limit);
}

/// True when some row has bank data whose output mode is exactly "shared_main".
[[nodiscard]] bool any_shared_main(const std::vector<InstrumentRackRow>& rows);

}  // namespace quova_app_session_file
