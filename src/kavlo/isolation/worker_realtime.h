// A plug-in played live from a worker process, split in two halves: the audio half publishes a lap from one
// callback and collects it in the next, and the control half owns the worker's session and ends it, by a graceful
// finish that runs the stop sequence and shuts the session down, or by an abort that kills the worker.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "base/result.h"
#include "kavlo/audio_input.h"
#include "kavlo/isolation/host_session.h"
#include "kavlo/isolation/realtime_host_session.h"
#include "kavlo/isolation/realtime_prepare.h"
#include "kavlo/isolation/remote_block_engine.h"
#include "kavlo/isolation/worker_realtime_options.h"
#include "kavlo/realtime/remote_callback_core.h"
#include "kavlo/routing.h"

namespace kavlo_isolation::worker_realtime {

/// The audio half: lives on the audio thread.
class WorkerRealtimeSession {
  public:
    WorkerRealtimeSession(remote::RemoteBlockEngine engine, std::vector<std::uint64_t> input_channels,
                          std::vector<bool> input_active, std::vector<offband::BusLayout> output_buses,
                          std::uint32_t block_size);

    [[nodiscard]] remote::LapStatus publish_lap();
    [[nodiscard]] base::Result<remote::LapStatus, kavlo::audio_input::AudioInputError> publish_lap_with_input(
        kavlo::audio_input::AudioInput<float> inputs);
    /// The frames rendered into `outputs`, 0 for silence.
    [[nodiscard]] std::size_t collect_lap(std::span<const std::span<float>> outputs, std::chrono::nanoseconds budget) {
        return core_.collect_planar(outputs, budget);
    }
    /// Whether a published lap still waits for the worker's answer: a collection that ran out of time keeps it.
    [[nodiscard]] bool lap_outstanding() { return core_.source().in_flight(); }
    [[nodiscard]] bool quiesce_acked() const;
    /// Ends the audio half: the lanes are disconnected and the engine goes to the control half.
    [[nodiscard]] static remote::RemoteBlockEngine into_stopped(WorkerRealtimeSession session);

    [[nodiscard]] const std::vector<offband::BusLayout>& output_buses() const { return output_buses_; }
    [[nodiscard]] std::uint64_t input_channel_total() const { return input_total_; }

  private:
    [[nodiscard]] std::optional<remote::LapStatus> refused_publish();

    kavlo::realtime::RemoteCallbackCore<remote::RemoteBlockEngine> core_;
    std::vector<std::uint64_t> input_channels_;
    std::vector<kavlo::audio_input::InputBusShape> input_shapes_;
    std::vector<offband::BusLayout> output_buses_;
    std::uint64_t input_total_ = 0;
    std::uint32_t block_size_ = 0;
};

/// How the worker ended.
using SessionEnding =
    std::variant<session::ShutdownResult, std::shared_ptr<const tunla::session::CoordinatorAbortOutcome>>;

struct FinishReport {
    std::optional<kavlo::realtime::RealtimeFault> fault;
    std::uint64_t laps_published = 0;
    std::uint64_t missed_collections = 0;
    std::uint64_t late_laps = 0;
    SessionEnding ending;
};

/// The bus descriptions of the worker's plug-in, both directions.
struct WorkerBuses {
    std::vector<kavlo::routing::AudioBusInfo> audio_inputs, audio_outputs;
    std::vector<kavlo::routing::EventBusInfo> event_inputs, event_outputs;
    std::vector<kavlo::routing::BusRoute> routes;
};

class WorkerRealtimeControlCore {
  public:
    WorkerRealtimeControlCore(session::SessionChannel channel, session::CoordinatorSession ipc,
                              kavlo::realtime::RealtimeHandle handle, WorkerBuses buses,
                              tunla::session::AbsoluteDeadline deadline);

    /// What stopping leaves: a session to shut down, or the abort that already ended it.
    struct Stopped {
        std::optional<kavlo::realtime::RealtimeFault> fault;
        remote::RemoteBlockEngine::Counters counters;
        std::variant<std::shared_ptr<const tunla::session::CoordinatorAbortOutcome>, session::HostSession> next;
        std::optional<tunla::session::AbsoluteDeadline> deadline;  // of the shutdown that follows
    };
    [[nodiscard]] base::Result<Stopped, WorkerRealtimeError> stop(remote::RemoteBlockEngine engine);
    /// Latches `DeviceError`, tells the worker and kills it; the stored outcome once finished.
    std::shared_ptr<const tunla::session::CoordinatorAbortOutcome> abort_with_fault(std::uint32_t code);

    [[nodiscard]] const kavlo::realtime::RealtimeHandle& handle() const { return handle_; }
    [[nodiscard]] const WorkerBuses& buses() const { return buses_; }
    /// The live session, for the editor requests of a combined worker; none once the worker has ended.
    [[nodiscard]] session::CoordinatorSession* ipc() { return ipc_ ? &*ipc_ : nullptr; }
    [[nodiscard]] bool finished() const { return finished_; }

  private:
    session::SessionChannel channel_;
    std::optional<session::CoordinatorSession> ipc_;
    kavlo::realtime::RealtimeHandle handle_;
    WorkerBuses buses_;
    tunla::session::AbsoluteDeadline deadline_;
    bool finished_ = false;
    std::shared_ptr<const tunla::session::CoordinatorAbortOutcome> aborted_;
};

/// The control half: lives on the control thread; dropped unfinished, it aborts the worker.
class WorkerRealtimeControl {
  public:
    explicit WorkerRealtimeControl(std::unique_ptr<WorkerRealtimeControlCore> core) : core_(std::move(core)) {}
    WorkerRealtimeControl(WorkerRealtimeControl&&) noexcept = default;
    WorkerRealtimeControl& operator=(WorkerRealtimeControl&&) = delete;
    ~WorkerRealtimeControl();

    [[nodiscard]] static base::Result<FinishReport, WorkerRealtimeError> finish(WorkerRealtimeControl control,
                                                                                remote::RemoteBlockEngine engine);
    [[nodiscard]] WorkerRealtimeControlCore& core() { return *core_; }

  private:
    std::unique_ptr<WorkerRealtimeControlCore> core_;
};

/// The two halves of a freshly prepared realtime host session, which still owns its engine.
[[nodiscard]] std::pair<WorkerRealtimeSession, WorkerRealtimeControl> assemble_realtime_halves(
    session::RealtimeHostSession host, tunla::session::AbsoluteDeadline deadline, std::uint32_t block_size);

}  // namespace kavlo_isolation::worker_realtime
