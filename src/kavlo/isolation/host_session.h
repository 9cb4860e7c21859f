// The host's side of a worker session: starting a worker from the program's own executable, agreeing on the
// hello, handing over the four slot regions and assembling the data plane; the offline stream's preparation on
// top of it; and the ways a session ends, the orderly shutdown and the abort that kills and reaps the worker.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "kavlo/isolation/blockwire_error.h"
#include "kavlo/isolation/bootstrap_error.h"
#include "kavlo/isolation/offband.h"
#include "kavlo/isolation/plane.h"
#include "kavlo/isolation/records.h"
#include "kavlo/isolation/session_channel.h"
#include "tunla/regions/batch.h"
#include "tunla/session/session.h"

namespace kavlo_isolation::session {

using CoordinatorSession = tunla::session::Session<tunla::session::Coordinator, tunla::session::Ready>;

struct HostSessionConfig {
    std::string worker_executable;        // absolute path of the executable to start
    std::chrono::nanoseconds timeout{0};  // of the whole bootstrap: nonzero and representable
    std::uint64_t generation = 0;
    std::uint32_t sample_format = 1;  // 1 for 32-bit, 2 for 64-bit samples
    std::uint32_t max_frames = 0;
    std::uint32_t max_channels = 0;
    std::uint32_t max_buses = 0;
    std::uint32_t max_events = 0;
    std::uint32_t max_param_points = 0;
    std::uint32_t audio_in_slots = 0;
    std::uint32_t audio_out_slots = 0;
    std::uint32_t command_slots = 0;
    std::uint32_t status_slots = 0;
    std::uint32_t command_payload = 0;
    std::uint32_t status_payload = 0;
};

/// Resource limits the IPC library places on the worker process.
struct ChildProcessLimits {
    std::optional<std::uint64_t> memory_bytes;
    std::optional<std::uint64_t> open_descriptors;
    std::optional<std::uint32_t> active_processes;
    std::optional<std::chrono::nanoseconds> user_cpu_time;
};

/// The caller's additions to the worker's command line and environment.
struct SpawnExtras {
    ChildProcessLimits limits;
    /// Set after every other variable: the prepared worker protection policy, when the settings carry one.
    std::optional<std::pair<std::string, std::string>> extra_variable;
    std::vector<std::string> arguments;  // the worker mode first
    std::vector<std::pair<std::string, std::string>> environment;
};

struct AbortResult {
    tunla::session::CoordinatorAbortOutcome abort;
    tunla::regions::ActiveLeaseFacts leases;
};

struct ShutdownResult {
    tunla::session::CoordinatorCloseOutcome close;
    tunla::session::ChildCleanupFacts exit;
    tunla::regions::ActiveLeaseFacts leases;
};

class HostSession {
  public:
    HostSession(SessionChannel channel, std::unique_ptr<plane::DataPlane> plane, CoordinatorSession ipc)
        : channel_(channel), plane_(std::move(plane)), ipc_(std::move(ipc)) {}
    HostSession(HostSession&&) noexcept = default;
    HostSession& operator=(HostSession&&) noexcept = default;

    /// Tells the worker to end, closes the plane, waits for the worker's exit and closes the IPC session, all
    /// before `deadline`. Only a failed `Shutdown` send is an error; the worker is then ended with the session.
    [[nodiscard]] static base::Result<ShutdownResult, SessionBootstrapError> shutdown(
        HostSession session, tunla::session::AbsoluteDeadline deadline);
    /// Tells the worker why with a `Fault` record, waits for its exit until `deadline`, then kills and reaps it
    /// within ten more seconds. Never fails.
    [[nodiscard]] static AbortResult abort_with(HostSession session, tunla::session::AbsoluteDeadline deadline,
                                                const records::FaultBody& fault);

    [[nodiscard]] SessionChannel& channel() { return channel_; }
    [[nodiscard]] plane::DataPlane& plane() { return *plane_; }
    /// Gives up the data plane, for the engine that drives it once the session is prepared.
    [[nodiscard]] std::unique_ptr<plane::DataPlane> release_plane() { return std::move(plane_); }
    [[nodiscard]] CoordinatorSession& ipc() { return ipc_; }

    template <class Body>
    [[nodiscard]] base::Result<void, SessionBootstrapError> send(const Body& body,
                                                                 tunla::session::AbsoluteDeadline deadline) {
        return channel_.send_frame(ipc_, records::RecordBody(body), deadline);
    }
    [[nodiscard]] base::Result<records::DecodedFrame, SessionBootstrapError> receive(
        tunla::session::AbsoluteDeadline deadline) {
        return channel_.recv_frame(ipc_, deadline);
    }

  private:
    SessionChannel channel_;
    std::unique_ptr<plane::DataPlane> plane_;
    CoordinatorSession ipc_;
};

/// Spawns the worker and establishes its session: hello, acknowledgement, regions and the sealed data plane.
[[nodiscard]] base::Result<HostSession, SessionBootstrapError> establish_host_with_spawn(
    const HostSessionConfig& config, SpawnExtras extras);

/// The hello of a bootstrap: this build's identity, the configuration's format and capacities, and `nonce`.
[[nodiscard]] records::HelloBody host_hello(const HostSessionConfig& config, const std::array<std::uint8_t, 32>& nonce);

/// An offline stream worker, prepared and described.
struct OfflineHost {
    HostSession session;
    std::vector<offband::BusLayout> output_buses;
    offband::PluginMetadata metadata;
    double sample_rate = 0.0;
    std::uint32_t latency_samples = 0;
    std::uint32_t tail_samples = 0;
};

/// Establishes a stream worker and prepares its plug-in for offline processing: the component state and the
/// stream open policy (0 or 1) when given, then `Prepare`, its acknowledgement and the plug-in's description.
[[nodiscard]] base::Result<OfflineHost, SessionBootstrapError> establish_offline_host(
    const HostSessionConfig& config, SpawnExtras extras, std::uint32_t max_block_frames,
    const std::optional<std::vector<std::uint8_t>>& component_state, std::optional<std::uint32_t> open_policy,
    double sample_rate);

/// The worker's output bus layouts, as the next control message.
[[nodiscard]] base::Result<std::vector<offband::BusLayout>, SessionBootstrapError> receive_bus_layout(
    CoordinatorSession& ipc, tunla::session::AbsoluteDeadline deadline);
/// The worker's speaker arrangements and plug-in metadata; the arrangements replace those of the metadata's audio
/// inputs and of `output_buses`.
[[nodiscard]] base::Result<offband::PluginMetadata, SessionBootstrapError> receive_plugin_metadata(
    CoordinatorSession& ipc, std::vector<offband::BusLayout>& output_buses, tunla::session::AbsoluteDeadline deadline);

/// Each bus's speaker arrangement replaced by the received one, when the counts match the buses exactly.
[[nodiscard]] base::Result<void, SessionBootstrapError> merge_speaker_arrangements(
    std::vector<offband::BusLayout>& inputs, std::vector<offband::BusLayout>& outputs,
    offband::SpeakerArrangements received);

/// The sizes of a realtime session, checked, as a bootstrap configuration.
struct RealtimeSessionConfig {
    std::string worker_executable;
    std::chrono::nanoseconds timeout{0};
    std::uint64_t generation = 0;
    std::uint32_t sample_format = 1;
    std::uint32_t max_buses = 0;
    std::uint32_t max_events = 0;
    std::uint32_t max_param_points = 0;
    std::uint64_t event_command_capacity = 0;  // per-block event records of a command slot
    std::uint64_t point_command_capacity = 0;  // per-block parameter points of a command slot
    std::uint64_t status_event_capacity = 0;
    std::uint32_t block_frames = 0;
    std::uint32_t channel_ceiling = 0;  // 1 to 256
};
[[nodiscard]] base::Result<HostSessionConfig, blockwire::BlockWireError> realtime_host_session_config(
    const RealtimeSessionConfig& config);

/// The `Fault` record that reports `error` to the peer, or none for the errors the peer need not be told of.
[[nodiscard]] std::optional<records::FaultBody> bootstrap_fault(const SessionBootstrapError& error);
/// The reason an assembler is abandoned with, derived from the error that ended the session.
[[nodiscard]] plane::ComposeError assembler_abort_cause(const SessionBootstrapError& error);
[[nodiscard]] SessionBootstrapError session_bootstrap_failure(tunla::session::SessionFailure failure);

/// Aborts a host session that failed while it was being prepared; gives `Aborted`.
[[nodiscard]] SessionBootstrapError abort_prepared_host(HostSession session, SessionBootstrapError error,
                                                        tunla::session::AbsoluteDeadline deadline);

/// Aborts a session that failed during establishment, with whatever had been built; gives `Aborted`.
[[nodiscard]] SessionBootstrapError abort_bootstrap(CoordinatorSession session, SessionChannel& channel,
                                                    std::optional<plane::PlaneAssembler> assembler,
                                                    std::optional<tunla::regions::ActiveRegionSet> regions,
                                                    SessionBootstrapError error,
                                                    tunla::session::AbsoluteDeadline deadline);

/// Ten seconds from now for the kill and reap of an abort; `fallback` when that instant cannot be formed.
[[nodiscard]] tunla::session::AbsoluteDeadline abort_deadline(tunla::session::AbsoluteDeadline fallback);

}  // namespace kavlo_isolation::session
