// Which plug-in a worker hosts and how long its session may last, as the host writes it into the worker's
// environment and the worker reads it back: a VST 3 class of a bundle, an Audio Unit version 2 component, or an
// Audio Unit app extension.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"
#include "kavlo/audio_unit/discovery.h"
#include "kavlo/vst3/factory.h"
#include "kavlo/vst3/id.h"
#include "kavlo/vst3/stream.h"

namespace kavlo_isolation::workerplugin {

struct Vst3Selection {
    std::string bundle_path;  // byte for byte
    std::optional<kavlo::id::ClassId> class_id;
    friend bool operator==(const Vst3Selection&, const Vst3Selection&) = default;
};

/// An app-extension unit: its codes, name and version and the extension's bundle identifier.
struct AudioUnitV3Selection {
    kavlo::audio_unit::AudioUnitComponentId id;
    std::string name;
    kavlo::audio_unit::AudioUnitVersion version;
    std::string extension_identifier;
    friend bool operator==(const AudioUnitV3Selection&, const AudioUnitV3Selection&) = default;
};

/// The class a worker opens: the one the selection names, or else the factory's first processing class; nothing when
/// the factory cannot list its classes or offers none that processes.
[[nodiscard]] std::optional<kavlo::id::ClassId> selected_class(const Vst3Selection& selection,
                                                               const kavlo::factory::PluginFactory& factory);

/// How a worker opens that class: with the host's state, sample rate and block ceiling, at 120 beats a minute in 4/4
/// until the host sends its transport.
[[nodiscard]] kavlo::stream::StreamConfig worker_stream_config(std::optional<std::vector<std::uint8_t>> state,
                                                               double sample_rate, std::size_t max_block_frames,
                                                               kavlo::stream::ProcessMode mode);

using WorkerPluginSpec = std::variant<Vst3Selection, kavlo::audio_unit::AudioUnitComponent, AudioUnitV3Selection>;

using EnvironmentPair = std::pair<std::string, std::string>;

/// The worker's variables in their order, KAVLO_STREAM_TIMEOUT_MS (whole milliseconds of `session`) last.
[[nodiscard]] std::vector<EnvironmentPair> encode_environment(const WorkerPluginSpec& spec,
                                                              std::chrono::nanoseconds session);

/// For an Audio Unit, the variable that makes the worker load its components from the folder this process loads
/// them from: a worker inherits no environment, so it would look in a folder of its own and find none.
void append_component_folder(std::vector<EnvironmentPair>& environment, const WorkerPluginSpec& spec);

/// The selection of the process environment: a spec, nothing when no selection variable is set, or a refusal.
[[nodiscard]] base::Result<std::optional<WorkerPluginSpec>, const char*> decode_current_environment();

/// The same from a list of pairs (a later pair of one name wins).
[[nodiscard]] base::Result<std::optional<WorkerPluginSpec>, const char*> decode_pairs(
    std::span<const EnvironmentPair> environment);

[[nodiscard]] std::optional<const char*> validate_audio_unit_selection(
    const kavlo::audio_unit::AudioUnitComponent& component);
[[nodiscard]] std::optional<const char*> validate_audio_unit_v3_selection(const AudioUnitV3Selection& component);

/// Exactly eight hexadecimal digits of either case.
[[nodiscard]] base::Result<std::uint32_t, const char*> parse_hex_u32(std::string_view bytes);

}  // namespace kavlo_isolation::workerplugin
