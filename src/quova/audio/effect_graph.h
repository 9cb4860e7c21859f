// The effects of live playback: every slot of the document's effect chains runs in a worker process of its own,
// fed lap by lap from the output callback. Preparation starts the workers and sizes every buffer; the engine owns
// the running graph (each part's chain with the delay that aligns it to the slowest chain, then the master chain),
// the application keeps the control (the slots' editors, capturing their states) and both share the status (which
// slots faulted, and whether the graph must be prepared again). A running graph is never edited: after a change,
// a fault or a jump of the timeline the application prepares a new one.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "kavlo/realtime/lanes.h"
#include "kavlo/routing.h"
#include "quova/audio/editor_host.h"
#include "quova/audio/effect_processor.h"
#include "quova/audio/effective_clock.h"
#include "quova/audio/fx.h"
#include "quova/audio/instrument_component.h"
#include "quova/audio/transport.h"

namespace quova_audio::effect_graph {

inline constexpr std::size_t kMaxGraphParts = 4096;
inline constexpr std::uint32_t kMaxEffectSampleRate = 384'000;
inline constexpr std::size_t kMaxEffectBlock = 8192;
inline constexpr std::uint64_t kMaxEffectBufferBytes = 128ull << 20;
inline constexpr std::uint64_t kMaxCapturedStateBytes = 64ull << 20;
/// Effect tails ring at most this long after the score.
inline constexpr std::uint32_t kMaxGraphTailSeconds = 30;

/// What a slot's worker is started with.
struct EffectWorkerOptions {
    std::string worker_executable;
    std::optional<std::vector<std::uint8_t>> component_state;  // none for an empty state
    std::chrono::nanoseconds stop_budget{std::chrono::milliseconds(500)};
    std::optional<std::chrono::nanoseconds> session_deadline;
    std::optional<std::chrono::nanoseconds> read_budget;
    double sample_rate = 48000.0;
    kavlo::realtime::RealtimeCapacities capacities{1024, 64, 256, 128, 256, 256, 64};
    std::uint32_t block_size = 0;
    std::uint32_t channel_ceiling = 16;
    std::uint32_t miss_escalation_limit = 250;
    std::chrono::nanoseconds operation_deadline{std::chrono::seconds(5)};
    bool structural_restart_guarding = false;  // for a VST 3 class only
    editor_host::HostWindowKind host_window_kind = editor_host::HostWindowKind::None;
    std::int64_t host_window_identity = 0;
    std::string editor_window_class;
};

/// What a started worker tells of its plug-in.
struct EffectWorkerReport {
    std::vector<kavlo::routing::AudioBusInfo> inputs;
    std::vector<kavlo::routing::AudioBusInfo> outputs;
    bool event_input = false;
    std::uint32_t latency = 0;
    std::uint32_t tail = 0;  // the largest value for an infinite tail
};

/// The application's side of a slot's worker: its editor and its orderly end. Released unfinished, it aborts the
/// worker.
class EffectWorkerControl {
  public:
    virtual ~EffectWorkerControl() = default;
    [[nodiscard]] virtual base::Result<void, std::string> open_editor() = 0;
    /// Services the editor for at most `budget` without blocking.
    [[nodiscard]] virtual base::Result<void, std::string> pump_editor(std::chrono::nanoseconds budget) = 0;
    [[nodiscard]] virtual bool editor_open() const = 0;
    /// Stops the session, closes the editor, takes the plug-in's state and reaps the worker; no state when the
    /// worker could not give one.
    [[nodiscard]] virtual base::Result<std::optional<std::vector<std::uint8_t>>, std::string> finish(
        std::unique_ptr<EffectLapSession> session) = 0;
};

struct OpenedEffectWorker {
    std::unique_ptr<EffectLapSession> session;
    std::unique_ptr<EffectWorkerControl> control;
    std::optional<kavlo::realtime::RealtimeHandle> handle;
    EffectWorkerReport report;
};

/// Starts the combined editor-and-realtime worker of one slot's plug-in.
using EffectWorkerOpener = std::function<base::Result<OpenedEffectWorker, std::string>(
    const instrument_component::NativeComponent& component, const EffectWorkerOptions& options)>;

/// The plug-in a slot names, as a worker opens it; Audio Units are refused while QUOVA_DISABLE_AUV2 is set.
[[nodiscard]] base::Result<instrument_component::NativeComponent, fx::FxError> effect_component(
    const fx::EffectSlot& slot);
/// "Effect requires an exact VST3 class", "Effect path must be absolute", or the component error's own text.
[[nodiscard]] fx::FxError effect_component_error(const instrument_component::InstrumentComponentError& error);
/// The index of the plug-in's one active main stereo input bus, beside one active main stereo output and no MIDI
/// input; `format` ("VST3", "AUv2") is named in the refusals.
[[nodiscard]] base::Result<std::size_t, fx::FxError> stereo_buses(std::string_view format,
                                                                  std::span<const kavlo::routing::AudioBusInfo> inputs,
                                                                  std::span<const kavlo::routing::AudioBusInfo> outputs,
                                                                  bool event_input);

/// The running effects, owned by the engine and used only on its callback.
class RealtimeEffectGraph {
  public:
    /// Runs part `part`'s chain over its block in place, or, for a part whose source already holds its effects,
    /// only delays it; either way the block leaves `max_part_latency` frames late. A part beyond the graph's
    /// does nothing.
    void process_part(std::size_t part, std::span<float> left, std::span<float> right, std::uint64_t position,
                      std::uint64_t offset, const effective_clock::EffectiveClock& clock,
                      const transport::TempoContext& tempo, bool playing);
    /// Marks the graph for re-preparation and clears every buffer, after a seek, a loop wrap or a change of
    /// block: from then on it plays dry with its timing kept.
    void invalidate();
    /// The largest part latency plus every master processor's latency, saturating.
    [[nodiscard]] std::uint64_t output_latency() const;

    std::vector<std::vector<EffectProcessor>> parts;
    std::vector<EffectProcessor> master;
    std::vector<StereoDelay> part_alignment;   // the largest chain latency less the part's own
    std::vector<StereoDelay> baked_alignment;  // the largest chain latency
    std::vector<std::uint8_t> baked_parts;     // 1 where the part's source already holds its effects
    StereoDelay master_alignment;              // for audio that reaches the master bus without a part chain
    std::shared_ptr<GraphHealth> health;
    std::uint64_t max_part_latency = 0;
    std::uint64_t tail_frames = 0;
    std::size_t max_block = 0;
    std::uint32_t sample_rate = 0;
};

/// Shared between the engine's graph and the application: copies share the same flags.
class EffectGraphStatus {
  public:
    explicit EffectGraphStatus(std::shared_ptr<GraphHealth> health) : health_(std::move(health)) {}
    /// The ids of the faulted slots in all-slots order.
    [[nodiscard]] std::vector<std::uint64_t> faulted_slots() const;
    [[nodiscard]] bool needs_reprepare() const;
    [[nodiscard]] const std::shared_ptr<GraphHealth>& health() const { return health_; }

  private:
    std::shared_ptr<GraphHealth> health_;
};

struct EffectEditor {
    std::size_t slot_index = 0;
    std::uint64_t slot_id = 0;
    std::unique_ptr<EffectWorkerControl> control;
};

/// The application's side of a prepared graph.
class EffectGraphControl {
  public:
    EffectGraphControl(fx::EffectGraphConfig config, std::vector<EffectEditor> editors,
                       std::shared_ptr<GraphHealth> health)
        : config_(std::move(config)), editors_(std::move(editors)), status_(std::move(health)) {}

    /// "Effect slot is no longer active" for an id of no active slot, else the worker's own failure.
    [[nodiscard]] base::Result<void, fx::FxError> open_editor(std::uint64_t slot_id);
    /// Services every open editor with the same budget; whether any editor is open.
    [[nodiscard]] base::Result<bool, fx::FxError> pump_editors(std::chrono::nanoseconds budget);
    /// Stops every worker and gives the configuration with each slot's current state.
    [[nodiscard]] static base::Result<fx::EffectGraphConfig, fx::FxError> capture_state(
        EffectGraphControl control, std::unique_ptr<RealtimeEffectGraph> graph);

    [[nodiscard]] EffectGraphStatus status() const { return status_; }
    [[nodiscard]] const fx::EffectGraphConfig& config() const { return config_; }

  private:
    fx::EffectGraphConfig config_;
    std::vector<EffectEditor> editors_;
    EffectGraphStatus status_;
};

struct PreparedEffectGraph {
    std::unique_ptr<RealtimeEffectGraph> graph;
    EffectGraphControl control;
};

/// Starts a worker for every slot through `open` and sizes the graph for `max_block`-frame laps at `sample_rate`.
/// A bypassed slot whose worker cannot start passes its audio through; an enabled one fails the preparation with
/// "{slot name}: {reason}", and every worker started so far is stopped.
[[nodiscard]] base::Result<PreparedEffectGraph, fx::FxError> prepare_effect_graph(const fx::EffectGraphConfig& config,
                                                                                  std::uint32_t sample_rate,
                                                                                  std::size_t max_block,
                                                                                  const std::string& worker_executable,
                                                                                  const EffectWorkerOpener& open);

}  // namespace quova_audio::effect_graph
