/*
 * Splits an established realtime host session into an audio half and a control half, and joins
 * them again to end it. The audio half owns the block engine and publishes laps; the control half
 * owns the channel, the session and a handle built on the engine's shared state. For an orderly
 * end, into_stopped takes the engine out of the audio half and finish hands it to the control
 * half, which stops the worker and shuts the session down. Dropping the control without finishing
 * latches a fault and aborts the session instead.
 */
#include "kavlo/isolation/worker_realtime.h"

#include <algorithm>

#include "base/invariant.h"

namespace kavlo_isolation::worker_realtime {
namespace {

namespace rt = kavlo::realtime;
namespace ts = tunla::session;
using remote::LapStatus;

// Serves both as the least time an orderly stop is given and as the time given to an abort.
constexpr std::chrono::seconds kKillReapWindow{10};
// The words of the fault an engine that died of its plane, of missed laps or of a failed stop is aborted with.
constexpr records::FaultBody kDeadEngineFault{records::fault_code::kAbandoned, records::fault_operation::kProcess, 0,
                                              0};

// A deadline cannot always be formed from a span; the caller then keeps one it already has instead
// of failing in the middle of a stop.
ts::AbsoluteDeadline after_or(std::chrono::nanoseconds span, ts::AbsoluteDeadline fallback) {
    auto deadline = ts::AbsoluteDeadline::after(span);
    return deadline ? *deadline : fallback;
}

}  // namespace

WorkerRealtimeSession::WorkerRealtimeSession(remote::RemoteBlockEngine engine,
                                             std::vector<std::uint64_t> input_channels, std::vector<bool> input_active,
                                             std::vector<offband::BusLayout> output_buses, std::uint32_t block_size)
    : core_(rt::RemoteCallbackCore<remote::RemoteBlockEngine>::new_planar(std::move(engine))),
      input_channels_(std::move(input_channels)),
      output_buses_(std::move(output_buses)),
      block_size_(block_size) {
    // Reads the member, as the parameter of the same purpose was moved from above. A bus without
    // an entry in input_active counts as inactive, so a shorter list is not read past its end.
    for (std::size_t bus = 0; bus < input_channels_.size(); ++bus) {
        input_shapes_.push_back(
            {static_cast<std::size_t>(input_channels_[bus]), bus < input_active.size() && input_active[bus]});
        input_total_ += input_channels_[bus];
    }
}

// Returns nothing when a lap may be published. The latched fault is tested before the quiesce
// stage, so a plane that is both faulted and stopping reports the fault, not a skipped lap.
std::optional<LapStatus> WorkerRealtimeSession::refused_publish() {
    const rt::SharedRealtimeState& shared = *core_.source().shared();
    if (auto fault = shared.latched_fault()) {
        return LapStatus::faulted(*fault);
    }
    if (shared.quiesce.load(std::memory_order_acquire) != rt::quiesce_stage::kRunning) {
        return LapStatus{LapStatus::Kind::Skipped, {}};
    }
    return std::nullopt;
}

LapStatus WorkerRealtimeSession::publish_lap() {
    if (auto refused = refused_publish()) {
        return *refused;
    }
    return core_.source().publish_lap();
}

base::Result<LapStatus, kavlo::audio_input::AudioInputError> WorkerRealtimeSession::publish_lap_with_input(
    kavlo::audio_input::AudioInput<float> inputs) {
    if (auto refused = refused_publish()) {
        return *refused;
    }
    // Validation comes before staging, so input of the wrong shape returns an error with nothing
    // staged and no lap published. A fault or a stop is reported ahead of it, even when the input
    // is bad.
    TRY(kavlo::audio_input::validate_buses(inputs, std::span<const kavlo::audio_input::InputBusShape>(input_shapes_),
                                           block_size_));
    remote::RemoteBlockEngine& engine = core_.source();
    (void)engine.stage_input(remote::BusAudioInput{inputs}, 0, block_size_);
    return engine.publish_staged_lap();
}

bool WorkerRealtimeSession::quiesce_acked() const {
    // The cast only serves to reach source() from a const method; what follows is an atomic load
    // that changes nothing.
    return const_cast<WorkerRealtimeSession*>(this)->core_.source().shared()->quiesce.load(std::memory_order_acquire) ==
           rt::quiesce_stage::kAcknowledged;
}

remote::RemoteBlockEngine WorkerRealtimeSession::into_stopped(WorkerRealtimeSession session) {
    remote::RemoteBlockEngine& engine = session.core_.source();
    // The disconnect is stored while the engine is still in place. The engine must then be moved
    // out, because the reference points into the session, which ends with this call.
    engine.shared()->connected.store(0, std::memory_order_release);
    return std::move(engine);
}

WorkerRealtimeControlCore::WorkerRealtimeControlCore(session::SessionChannel channel, session::CoordinatorSession ipc,
                                                     rt::RealtimeHandle handle, WorkerBuses buses,
                                                     ts::AbsoluteDeadline deadline)
    : channel_(channel),
      ipc_(std::move(ipc)),
      handle_(std::move(handle)),
      buses_(std::move(buses)),
      deadline_(deadline) {}

base::Result<WorkerRealtimeControlCore::Stopped, WorkerRealtimeError> WorkerRealtimeControlCore::stop(
    remote::RemoteBlockEngine engine) {
    // Tested before finished_, since an abort sets both and the caller should get the abort's
    // outcome, not the error. No deadline is returned because no session is left to shut down.
    if (aborted_) {
        return Stopped{handle_.fault(), engine.counters(), aborted_, std::nullopt};
    }
    if (finished_) {
        return base::fail(WorkerRealtimeError{error::Finish{"finish", "the control was already finished"}});
    }
    // Set before the work begins, so the abort_with_fault call that the control's destructor makes
    // later returns at once.
    finished_ = true;
    // With 3 s left the stop still gets 10 s; with 60 s left it keeps the 60.
    const ts::AbsoluteDeadline deadline =
        after_or(std::max<std::chrono::nanoseconds>(deadline_.remaining(), kKillReapWindow), deadline_);
    // A stop that was already acknowledged is not run a second time.
    if (engine.shared()->quiesce.load(std::memory_order_acquire) != rt::quiesce_stage::kAcknowledged) {
        (void)engine.end_processing();  // a failed stop sequence latches its own fault
    }
    // Fault, counters and terminal cause must be read here, before the engine is moved into the
    // host session below.
    Stopped stopped{engine.shared()->latched_fault(), engine.counters(), {}, deadline};
    const std::optional<remote::TerminalCause> terminal = engine.terminal();
    session::HostSession host(channel_, remote::RemoteBlockEngine::into_plane(std::move(engine)), std::move(*ipc_));
    ipc_.reset();
    // A worker fault does not count as a dead engine: the worker is still sent the stop and, if
    // that succeeds, gets an ordinary shutdown.
    const bool engine_died = terminal && *terminal != remote::TerminalCause::WorkerFault;
    // The worker ends its lap loop on RealtimeStop and keeps its plug-in's state; the shutdown follows. A worker
    // that stopped answering is given the kill-and-reap window to exit, never the rest of the session.
    if (engine_died || !host.send(records::RealtimeStop{}, deadline)) {
        auto result =
            session::HostSession::abort_with(std::move(host), after_or(kKillReapWindow, deadline), kDeadEngineFault);
        // Kept in the member as well, so a later stop or abort_with_fault returns this same
        // outcome.
        aborted_ = std::make_shared<const ts::CoordinatorAbortOutcome>(result.abort);
        stopped.next = aborted_;
        return stopped;
    }
    stopped.next = std::move(host);
    return stopped;
}

std::shared_ptr<const ts::CoordinatorAbortOutcome> WorkerRealtimeControlCore::abort_with_fault(std::uint32_t code) {
    // Repeated calls return the first outcome, which is null when stop ended without an abort.
    if (finished_) {
        return aborted_;
    }
    finished_ = true;
    // Latched before the session is torn down, so an audio half that is still publishing gets the
    // fault back from refused_publish.
    handle_.shared()->latch_fault({rt::RealtimeFault::Kind::DeviceError, 0});
    const ts::AbsoluteDeadline deadline = after_or(kKillReapWindow, deadline_);
    // The fault is sent first because the abort consumes the session; whether the send succeeds
    // makes no difference to the abort. The reset then drops the moved-from session.
    if (ipc_) {
        (void)channel_.send_frame(
            *ipc_, records::RecordBody(records::FaultBody{code, records::fault_operation::kProcess, 0, 0}), deadline);
        aborted_ = std::make_shared<const ts::CoordinatorAbortOutcome>(
            session::CoordinatorSession::abort(std::move(*ipc_), deadline));
        ipc_.reset();
    }
    return aborted_;
}

WorkerRealtimeControl::~WorkerRealtimeControl() {
    // A control without a core has nothing to end. After finish the call below has no effect, so
    // only an abandoned control aborts here.
    if (core_) {
        (void)core_->abort_with_fault(records::fault_code::kAbandoned);
    }
}

base::Result<FinishReport, WorkerRealtimeError> WorkerRealtimeControl::finish(WorkerRealtimeControl control,
                                                                              remote::RemoteBlockEngine engine) {
    auto stopped = control.core_->stop(std::move(engine));
    if (!stopped) {
        return base::fail(std::move(stopped.error()));
    }
    FinishReport report{stopped->fault,
                        stopped->counters.laps_published,
                        stopped->counters.missed_collections,
                        stopped->counters.late_laps,
                        {}};
    // An abort still counts as a finished control, so the caller has to look at the ending to tell
    // it from a clean shutdown. Errors are left for a second finish and a failed shutdown.
    if (auto* aborted = std::get_if<std::shared_ptr<const ts::CoordinatorAbortOutcome>>(&stopped->next)) {
        report.ending = *aborted;
        return report;
    }
    auto& host = std::get<session::HostSession>(stopped->next);
    // stop sets the deadline whenever it hands back a host session, which is why it is
    // dereferenced without a test.
    auto shut = session::HostSession::shutdown(std::move(host), *stopped->deadline);
    if (!shut) {
        return base::fail(WorkerRealtimeError{error::Finish{"shutdown", session::debug_text_of(shut.error())}});
    }
    report.ending = std::move(*shut);
    return report;
}

std::pair<WorkerRealtimeSession, WorkerRealtimeControl> assemble_realtime_halves(session::RealtimeHostSession host,
                                                                                 ts::AbsoluteDeadline deadline,
                                                                                 std::uint32_t block_size) {
    remote::RemoteBlockEngine engine = host.take_engine("a freshly established realtime host always has a live engine");
    // Built while the engine is still here, since it takes the engine's lanes and shared state;
    // the engine moves into the audio half further down.
    rt::RealtimeHandle handle(engine.lanes(), engine.shared(), engine.emitted(), host.metadata.event_inputs.size(),
                              engine.sample_rate());
    WorkerBuses buses;
    // These two lists run parallel to the input buses, one entry each in the same order, and
    // become the shapes that publish_lap_with_input checks against.
    std::vector<std::uint64_t> input_channels;
    std::vector<bool> input_active;
    for (std::size_t i = 0; i < host.metadata.audio_inputs.size(); ++i) {
        const auto& bus = host.metadata.audio_inputs[i];
        buses.audio_inputs.push_back(offband::audio_bus_of(bus, i));
        input_channels.push_back(bus.channel_count);
        input_active.push_back(bus.is_default_active);
    }
    for (std::size_t i = 0; i < host.output_buses.size(); ++i) {
        buses.audio_outputs.push_back(offband::audio_bus_of(host.output_buses[i], i));
    }
    for (std::size_t i = 0; i < host.metadata.event_inputs.size(); ++i) {
        buses.event_inputs.push_back(offband::event_bus_of(host.metadata.event_inputs[i], i));
    }
    for (std::size_t i = 0; i < host.metadata.event_outputs.size(); ++i) {
        buses.event_outputs.push_back(offband::event_bus_of(host.metadata.event_outputs[i], i));
    }
    // Session metadata and routing use separate types, so each route is copied field by field,
    // with the media types cast to what the routing struct declares.
    for (const auto& route : host.metadata.routes) {
        kavlo::routing::BusRoute r;
        r.source.media_type = static_cast<decltype(r.source.media_type)>(route.source_media_type);
        r.source.bus_index = route.source_bus_index;
        r.source.channel = route.source_channel;
        r.target.media_type = static_cast<decltype(r.target.media_type)>(route.target_media_type);
        r.target.bus_index = route.target_bus_index;
        r.target.channel = route.target_channel;
        buses.routes.push_back(r);
    }
    // The output buses are copied, not moved, while the engine and the input lists are handed over
    // for good.
    WorkerRealtimeSession audio(std::move(engine), std::move(input_channels), std::move(input_active),
                                host.output_buses, block_size);
    auto core = std::make_unique<WorkerRealtimeControlCore>(host.channel, std::move(host.ipc), std::move(handle),
                                                            std::move(buses), deadline);
    return {std::move(audio), WorkerRealtimeControl(std::move(core))};
}

}  // namespace kavlo_isolation::worker_realtime
