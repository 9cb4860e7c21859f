// The host's side of preparing a worker's plug-in for realtime processing, once the worker session is
// established: the initial component state, the stream open policy, the realtime capacities and `Prepare` go out;
// the acknowledgement, bus layout, plug-in metadata, input mode and (for an editor worker) editor readiness come
// back; the buses are checked against the channel ceiling, the worker is started and the host's remote block
// engine is built over the data plane. Any failure aborts the session, which terminates and reaps the worker.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/result.h"
#include "kavlo/isolation/bootstrap_error.h"
#include "kavlo/isolation/host_session.h"
#include "kavlo/isolation/offband.h"
#include "kavlo/isolation/protocol.h"
#include "kavlo/isolation/realtime_host_session.h"
#include "kavlo/isolation/remote_block_engine.h"
#include "kavlo/realtime/lanes.h"

namespace kavlo_isolation::session {

/// The capacities a worker assumes when the host sends none.
inline constexpr kavlo::realtime::RealtimeCapacities kDefaultRealtimeCapacities{1024, 64, 256, 128, 256, 256, 64};

/// What the preparation reads of a realtime session's configuration (validated by the session's options).
struct RealtimePrepareConfig {
    std::chrono::nanoseconds timeout{0};  // nonzero, at most an hour
    std::uint32_t sample_format = 1;      // 1 for 32-bit, 2 for 64-bit samples
    std::optional<std::vector<std::uint8_t>> initial_state;
    remote::RemoteConfig remote;
    kavlo::realtime::RealtimeCapacities capacities = kDefaultRealtimeCapacities;
    double sample_rate = 48000.0;
    std::uint32_t max_block_frames = 0;
    std::uint32_t channel_ceiling = 0;  // 1 to 256
};

/// The processor facts of the worker's `PrepareAck`, as sent.
struct ProcessorFacts {
    std::uint32_t latency_samples = 0;
    std::uint32_t tail_samples = 0;
    friend bool operator==(const ProcessorFacts&, const ProcessorFacts&) = default;
};

struct PreparedRealtimeHost {
    RealtimeHostSession session;  // its engine owns the data plane
    ProcessorFacts facts;
    std::optional<offband::EditorReady> editor;  // when it was awaited
};

[[nodiscard]] base::Result<protocol::RealtimeInputMode, SessionBootstrapError> receive_realtime_input_mode(
    CoordinatorSession& ipc, tunla::session::AbsoluteDeadline deadline);
[[nodiscard]] base::Result<offband::EditorReady, SessionBootstrapError> receive_editor_ready(
    CoordinatorSession& ipc, tunla::session::AbsoluteDeadline deadline);
/// The realtime metadata: optional speaker arrangements, then the plug-in metadata, merged against
/// `output_buses`.
[[nodiscard]] base::Result<offband::PluginMetadata, SessionBootstrapError> receive_realtime_plugin_metadata(
    CoordinatorSession& ipc, std::vector<offband::BusLayout>& output_buses, tunla::session::AbsoluteDeadline deadline);
/// Sends the capacities unless they are the defaults the worker assumes.
[[nodiscard]] base::Result<void, SessionBootstrapError> send_realtime_config(CoordinatorSession& ipc,
                                                                             const RealtimePrepareConfig& config,
                                                                             tunla::session::AbsoluteDeadline deadline);

/// Whether the worker's buses fit the channel ceiling: 1 to `ceiling` output channels, at most `ceiling` input
/// channels, and none in a session without plane input.
[[nodiscard]] bool realtime_buses_fit(std::span<const offband::BusLayout> outputs,
                                      std::span<const offband::BusLayout> inputs, protocol::RealtimeInputMode mode,
                                      std::uint32_t ceiling);

/// The whole host-side preparation for 32-bit float realtime processing. The session lives on inside the result;
/// on failure it has been aborted and the error is `Aborted` with the cause.
[[nodiscard]] base::Result<PreparedRealtimeHost, SessionBootstrapError> realtime_prepare_over_inner(
    HostSession host, const RealtimePrepareConfig& config, bool with_editor, std::optional<std::uint32_t> open_policy);

/// The host's engine over `plane` for the worker's buses.
[[nodiscard]] std::pair<remote::RemoteBlockEngine, kavlo::realtime::RealtimeHandle>
build_remote_engine_typed_with_input_mode(std::unique_ptr<plane::DataPlane> plane, const RealtimePrepareConfig& config,
                                          std::span<const offband::BusLayout> outputs,
                                          std::span<const offband::BusLayout> inputs, protocol::RealtimeInputMode mode,
                                          std::uint64_t event_input_buses,
                                          std::span<const offband::BusLayout> event_outputs);

/// A combined editor-and-realtime worker, prepared and started, with the editor it opened.
struct EditorRealtimeHost {
    RealtimeHostSession session;
    ProcessorFacts facts;
    offband::EditorTarget target;  // a class identifier or an Audio Unit
    bool has_view = false;
};

/// How the combined worker is told to open its stream.
enum class EditorRealtimeOpenPolicy : std::uint32_t {
    CaptureEvents = 1,  // send the stream open policy with its capture flag
    NoPolicy = 2,       // send none
};

/// Spawns a combined editor-and-realtime worker ("--kavlo-editor-realtime" comes with `extras`), establishes its
/// session for `sizes` and prepares its plug-in for 32-bit realtime processing with `prepare`.
[[nodiscard]] base::Result<EditorRealtimeHost, SessionBootstrapError> establish_editor_realtime_host_with_spawn(
    const RealtimeSessionConfig& sizes, const RealtimePrepareConfig& prepare, SpawnExtras extras,
    EditorRealtimeOpenPolicy policy);

}  // namespace kavlo_isolation::session
