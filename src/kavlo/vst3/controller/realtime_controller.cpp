/*
 * Opens a plug-in so that its processor can run on an audio thread while the control thread keeps
 * everything else, and takes the processor back afterwards. Opening checks the configuration,
 * opens a session, optionally runs a priming block, starts realtime to get a token and a handle,
 * and attaches the handle to the component handler. While running, parameter and program changes
 * go to the edit controller first and then through the handle, and a selection's progress is read
 * from shared atomics. The plug-in sits in an optional that moves from owner to owner: returning
 * the token turns the running controller into a stopped one, which can close the plug-in.
 */
#include "kavlo/vst3/controller/realtime_controller.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cmath>

#include "base/invariant.h"
#include "kavlo/vst3/hostside/event_list.h"
#include "kavlo/vst3/hostside/plug_frame.h"
#include "kavlo/vst3/hostside/run_loop.h"
#include "kavlo/vst3/process_context.h"

namespace kavlo::controller {
namespace {

constexpr const char* kLiveOwnerRule = "a live controller retains its owner";
constexpr const char* kStoppedOwnerRule = "a stopped controller retains its owner";
// The largest signed 32-bit value, 2^31 - 1, because VST 3 passes the number of samples in a block
// as an int32.
constexpr std::size_t kLargestBlock = 2147483647;
// The flush context, but not playing.
constexpr vst::uint32 kPrimingContextState = process_context::kMusicalTransportValid;

using OpenKind = ControllerRealtimeOpenError::Kind;

ControllerRealtimeOpenError open_error(ControllerError error) {
    ControllerRealtimeOpenError e{OpenKind::Open};
    e.open = std::move(error);
    return e;
}

ControllerRealtimeOpenError warmup_error(prepared::ProcessBlockError error) {
    ControllerRealtimeOpenError e{OpenKind::Warmup};
    e.warmup = std::move(error);
    return e;
}

// Maps a lane failure to the caller's error; whatever is not LaneFull is reported as Disconnected.
// InvalidCommand breaks an invariant instead, so callers must have checked the value before
// sending it.
RealtimeControlError of_send(realtime::SendError error) {
    base::invariant(error != realtime::SendError::InvalidCommand, "a checked parameter value is a valid command");
    return RealtimeControlError{error == realtime::SendError::LaneFull ? RealtimeControlError::Kind::LaneFull
                                                                       : RealtimeControlError::Kind::Disconnected};
}

RealtimeControlError of_controller(ControllerError error) {
    return RealtimeControlError{RealtimeControlError::Kind::Controller, std::move(error)};
}

// On Linux the main thread's thread id equals the process id, so comparing the two identifies it
// without having recorded anything at start-up.
bool on_main_thread() {
    return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid();
}

/// Lets the plug-in's pending application work run, then takes the restarts it asked for: those priming serves
/// pass, anything else fails the open.
base::Result<void, ControllerRealtimeOpenError> service_startup_restarts(ControllerInner& inner) {
    // The run loop is turned only from the process's main thread. On another thread this step is
    // skipped and only the restart flags already raised are judged.
    if (on_main_thread()) {
        hostside::run_loop::RunLoop::shared().turn(std::chrono::milliseconds(0));
    }
    std::int32_t flags = inner.handler().take_restart_flags();
    // The mask clears the bits that priming can serve, so one remaining bit is enough to fail the
    // open. The error carries the full flags, served bits included.
    if ((flags & ~kRestartsServedByPriming) != 0) {
        ControllerRealtimeOpenError e{OpenKind::RestartRequested};
        e.restart_flags = flags;
        return base::fail(e);
    }
    return {};
}

/// One silent block, so that a plug-in reports its real latency, and the restart that serves a change of it.
base::Result<void, ControllerRealtimeOpenError> prime_latency(ControllerInner& inner, std::size_t block_frames) {
    (void)inner.handler().take_restart_flags();
    // Flags raised before this point were dropped just above, so the checks below judge requests
    // made from the priming block onwards. The block takes pointers to the context and to both
    // event lists, so all three must outlive the process call.
    auto input_events = hostside::make_host<hostside::event_list::EventList>();
    auto output_events = hostside::make_host<hostside::event_list::EventList>();
    vst::ProcessContext context{};
    context.state = kPrimingContextState;
    context.sampleRate = inner.sample_rate();
    context.tempo = 120.0;
    context.timeSigNumerator = 4;
    context.timeSigDenominator = 4;
    auto primed = std::visit(
        [&]<class S>(prepared::Prepared<S>& p) {
            prepared::PreparedBlock<S> block;
            block.process_context = &context;
            block.frames = block_frames;
            block.input_total = block_frames;
            block.input_events = input_events->list();
            block.output_events = output_events->list();
            return p.process_block(block);
        },
        inner.prepared());
    if (!primed) {
        return base::fail(warmup_error(primed.error()));
    }
    // Restart requests are checked on both sides of the restart: first those raised by the silent
    // block, then those raised by the restart itself. Either check can fail the open, and the
    // caller then closes the session.
    TRY(service_startup_restarts(inner));
    auto restarted = std::visit([](auto& p) { return p.restart_after_warmup(); }, inner.prepared());
    if (!restarted) {
        return base::fail(warmup_error(restarted.error()));
    }
    return service_startup_restarts(inner);
}

// Shared by both sample widths; S selects the session's sample format and the type of the token.
// Once the session is open, each failing path must close it before returning, since a plain
// ControllerInner is not closed here by anything else.
template <class S>
base::Result<RealtimeOpened<S>, ControllerRealtimeOpenError> open_realtime_typed(
    const factory::PluginFactory& factory, const id::ClassId& class_id, const ControllerOpenOptions& options,
    std::size_t block_frames, const realtime::RealtimeCapacities& capacities, bool event_aware, bool prime) {
    if (!std::isfinite(options.sample_rate) || options.sample_rate <= 0.0) {
        return base::fail(open_error(ControllerError::of_kind(ControllerError::Kind::InvalidConfiguration,
                                                              "sample rate must be finite and greater than zero")));
    }
    // Checked before the session opens, so nothing needs undoing. The size is unsigned, so the
    // lower bound excludes exactly zero; 2147483647 passes and 2147483648 is refused.
    if (block_frames < 1 || block_frames > kLargestBlock) {
        return base::fail(open_error(ControllerError::of_kind(ControllerError::Kind::InvalidConfiguration,
                                                              "realtime block size must be in 1..=i32::MAX")));
    }
    auto opened = open_session(factory, class_id, options, block_frames, prepared::ProcessMode::Realtime,
                               prepared::kFormatOf<S>, event_aware);
    if (!opened) {
        return base::fail(open_error(std::move(opened.error())));
    }
    ControllerInner inner = std::move(*opened);
    // The close result is dropped because the caller gets the error that made the open fail, not a
    // later one from cleaning up.
    auto close = [&] { (void)inner.close_sequence(); };
    if (prime) {
        if (auto primed = prime_latency(inner, block_frames); !primed) {
            close();
            return base::fail(std::move(primed.error()));
        }
    }
    // This points into inner, so it must not be used after inner is moved into the controller at
    // the end.
    auto* preparation = std::get_if<prepared::Prepared<S>>(&inner.prepared());
    base::invariant(preparation != nullptr, "a session opened for one sample width prepares that width");
    auto started = preparation->start_realtime(capacities);
    if (!started) {
        close();
        ControllerRealtimeOpenError e{OpenKind::Start};
        e.start = std::move(started.error());
        return base::fail(e);
    }
    // Attaching needs the handle, so it can only follow the start. If the handler refuses, the
    // token has not left this function yet and is given straight back; the processor must be
    // returned before the session is closed.
    if (!inner.handler().attach_realtime(started->handle)) {
        auto back = preparation->finish_realtime(std::move(started->token));
        base::invariant(back.has_value(), "the just-minted token must remain paired");
        close();
        return base::fail(ControllerRealtimeOpenError{OpenKind::HandlerAlreadyAttached});
    }
    // Copied before the original is moved into the controller, because a braced list is evaluated
    // left to right and the controller comes first. The controller and the caller each end up with
    // a handle.
    realtime::RealtimeHandle handle = started->handle;
    return RealtimeOpened<S>{RealtimePluginController(std::move(inner), std::move(started->handle)),
                             std::move(started->token), std::move(handle)};
}

}  // namespace

base::Result<RealtimeOpened<float>, ControllerRealtimeOpenError> PluginController::open_realtime(
    const factory::PluginFactory& factory, const id::ClassId& class_id, const ControllerOpenOptions& options,
    std::size_t block_frames, const realtime::RealtimeCapacities& capacities, bool event_aware, bool prime_latency) {
    return open_realtime_typed<float>(factory, class_id, options, block_frames, capacities, event_aware, prime_latency);
}

base::Result<RealtimeOpened<double>, ControllerRealtimeOpenError> PluginController64::open_realtime_f64(
    const factory::PluginFactory& factory, const id::ClassId& class_id, const ControllerOpenOptions& options,
    std::size_t block_frames, const realtime::RealtimeCapacities& capacities, bool event_aware, bool prime_latency) {
    return open_realtime_typed<double>(factory, class_id, options, block_frames, capacities, event_aware,
                                       prime_latency);
}

namespace {

/// Moves the plug-in out, leaving `from` without one, so that only one owner ever closes or keeps it.
void take_inner(std::optional<ControllerInner>& into, std::optional<ControllerInner>& from) {
    if (from) {
        into.emplace(std::move(*from));
        // Moving the value out leaves the optional engaged, so without this reset the source's
        // destructor would still act on a plug-in it no longer owns.
        from.reset();
    }
}

}  // namespace

RealtimePluginController::RealtimePluginController(RealtimePluginController&& other) noexcept
    : handle_(std::move(other.handle_)) {
    take_inner(inner_, other.inner_);
}

RealtimePluginController::~RealtimePluginController() {
    // Empty after a move or a finish, in which case there is nothing to keep alive. Otherwise the
    // plug-in is moved to the heap and deliberately never freed or closed.
    if (inner_) {
        // The processor may still be running on the audio thread: nothing of the plug-in may go.
        // Out of memory here ends the process: freeing the plug-in instead would pull it from under the audio thread.
        static_cast<void>(new ControllerInner(std::move(*inner_)));  // NOLINT(bugprone-unhandled-exception-at-new)
        inner_.reset();
    }
}

ControllerInner& RealtimePluginController::inner() {
    base::invariant(inner_.has_value(), kLiveOwnerRule);
    return *inner_;
}

const ControllerInner& RealtimePluginController::inner() const {
    base::invariant(inner_.has_value(), kLiveOwnerRule);
    return *inner_;
}

base::Result<void, RealtimeControlError> RealtimePluginController::set_parameter(std::uint32_t id, double value) {
    // A value that fails this check reaches neither the controller nor the lane, which is what
    // lets of_send treat InvalidCommand as impossible.
    if (auto checked = check_normalized(value); !checked) {
        return base::fail(of_controller(checked.error()));
    }
    if (vst::tresult result = inner().controller()->setParamNormalized(id, value); result != vst::kResultOk) {
        return base::fail(of_controller(ControllerError::of_call("set_param_normalized", result)));
    }
    // The revision rises only after the controller accepted the value, and before the send. A
    // failed send is reported but does not take back the controller's value or the revision.
    inner().handler().raise_revision();
    if (auto sent = handle_.send(realtime::command::Parameter{handle_.stream_position(), id, value}); !sent) {
        return base::fail(of_send(sent.error()));
    }
    return {};
}

// Works like set_parameter, but finds the parameter and its normalized value from the unit and
// program, and sends through the path that returns a ticket. That ticket identifies the selection
// whose outcome program_selection_processor_observation later reports.
base::Result<std::optional<ProgramSelectionReceipt>, RealtimeControlError>
RealtimePluginController::select_program_with_receipt(std::int32_t unit, std::int32_t program) {
    auto selection = program_selection(inner().controller(), unit, program);
    if (!selection) {
        return base::fail(of_controller(selection.error()));
    }
    auto [parameter, value] = *selection;
    if (vst::tresult result = inner().controller()->setParamNormalized(parameter.id, value); result != vst::kResultOk) {
        return base::fail(of_controller(ControllerError::of_call("set_param_normalized", result)));
    }
    hostside::handler::ComponentHandlerObject& handler = inner().handler();
    handler.raise_revision();
    // Read once, so that the command and the receipt name the same stream position even if the
    // stream advances in between.
    std::uint64_t position = handle_.stream_position();
    auto ticket = handle_.send_program_selection(realtime::command::Parameter{position, parameter.id, value});
    if (!ticket) {
        return base::fail(of_send(ticket.error()));
    }
    // The selection has already been sent here. An empty optional therefore means success without
    // a receipt, because the revision can no longer be relied on to identify a state.
    if (handler.session_epoch_exhausted || handler.revision_overflowed) {
        return std::optional<ProgramSelectionReceipt>();
    }
    return std::optional(ProgramSelectionReceipt{*ticket, handler.revision, position, unit, parameter.id, program});
}

std::vector<units::PluginUnit> RealtimePluginController::units() {
    return units::collect_units(inner().controller());
}

std::uint32_t RealtimePluginController::latency_frames() {
    return inner().processor()->getLatencySamples();
}

std::uint32_t RealtimePluginController::tail_frames() {
    return inner().processor()->getTailSamples();
}

std::vector<routing::AudioBusInfo> RealtimePluginController::output_buses() {
    return std::visit([](const auto& p) { return prepared::bus_infos(p.audio_outputs()); }, inner().prepared());
}

base::Result<void, ViewOpenError> RealtimePluginController::open_view() {
    if (inner().view()) {
        return base::fail(ViewOpenError::AlreadyOpen);
    }
    // createView returns a reference the caller already owns, so it is adopted rather than counted
    // again. Only the view and its frame are made and stored here; nothing is attached to a
    // window.
    auto view = vst::Ref<vst::IPlugView>::adopt(inner().controller()->createView(vst::kEditorViewName));
    if (!view) {
        return base::fail(ViewOpenError::NoView);
    }
    inner().view() = OpenView{std::move(view), hostside::plug_frame::make_plug_frame(), false};
    return {};
}

// Must not be called while the log is in use; the invariant stops that rather than waiting.
std::vector<ParameterEdit> RealtimePluginController::take_parameter_edits() {
    hostside::handler::ComponentHandlerObject& handler = inner().handler();
    base::invariant(!handler.edit_log_in_use, "the edit log is taken on the thread that records it");
    return handler.take_edit_log();
}

// Returns nothing while no receipt is awaited. Otherwise it reads several atomics that can change
// between loads, and starts again if the awaited receipt changed meanwhile, so the reported state
// belongs to the reported ticket.
std::optional<ProgramSelectionObservation> RealtimePluginController::program_selection_processor_observation() const {
    const realtime::SharedRealtimeState& s = *handle_.shared();
    if (s.receipt_awaited.load(std::memory_order_acquire) == 0) {
        return std::nullopt;
    }
    using State = ProgramSelectionObservation::State;
    for (;;) {
        std::uint64_t awaited = s.awaited_receipt.load(std::memory_order_acquire);
        std::uint64_t watermark = s.parameter_watermark.load(std::memory_order_acquire);
        // With a watermark of 8, receipt 6 is superseded (6 < 7) while receipt 7 is not. The zero
        // test comes first because 0 - 1 wraps to the largest unsigned value and would make almost
        // any receipt look superseded.
        bool superseded = watermark != 0 && awaited < watermark - 1;
        // The flag is loaded with acquire before the receipt number, so the relaxed load cannot
        // move ahead of it. A failure recorded for another receipt does not count.
        if (s.receipt_failed.load(std::memory_order_acquire) != 0 &&
            s.failed_receipt.load(std::memory_order_relaxed) == awaited) {
            superseded = true;
        }
        State state = State::Pending;
        if (s.receipt_applied.load(std::memory_order_acquire) != 0) {
            std::uint64_t applied = s.applied_receipt.load(std::memory_order_relaxed);
            if (s.awaited_receipt.load(std::memory_order_acquire) != awaited) {
                continue;
            }
            // Superseded wins even when the applied number matches. An applied receipt with a
            // different number leaves this one pending.
            state = superseded ? State::Failed : applied == awaited ? State::Applied : State::Pending;
        } else {
            if (s.awaited_receipt.load(std::memory_order_acquire) != awaited) {
                continue;
            }
            state = superseded ? State::Failed : State::Pending;
        }
        // Checked last so that it overrides the other results: after a latched fault or a
        // disconnect even an applied selection is reported as failed.
        if (s.has_latched_fault() || s.connected.load(std::memory_order_acquire) == 0) {
            state = State::Failed;
        }
        return ProgramSelectionObservation{state, awaited};
    }
}

template <class S>
base::Result<StoppedPluginController, ControllerRealtimeFinishError<S>> RealtimePluginController::finish_typed(
    realtime::RealtimeToken<S> token) {
    // The plug-in leaves this object first, so that on success the destructor finds nothing to
    // retain. The preparation pointer must be taken from the new place, not from the old one.
    ControllerInner taken = std::move(inner());
    inner_.reset();
    auto* preparation = std::get_if<prepared::Prepared<S>>(&taken.prepared());
    base::invariant(preparation != nullptr, "a realtime controller lends a processor of its own width");
    auto back = preparation->finish_realtime(std::move(token));
    if (!back) {
        // A refused token changes no ownership: the plug-in goes back before this controller is
        // moved into the error, so the caller gets a working controller together with the token
        // and can try again. This object is left empty.
        inner_.emplace(std::move(taken));
        bool no_token = back.error().no_token_outstanding;
        return base::fail(ControllerRealtimeFinishError<S>{no_token, std::move(*this), std::move(back.error().token)});
    }
    return StoppedPluginController(std::move(taken));
}

base::Result<StoppedPluginController, ControllerRealtimeFinishError<float>> RealtimePluginController::finish_realtime(
    realtime::RealtimeToken<float> token) && {
    return finish_typed<float>(std::move(token));
}

base::Result<StoppedPluginController, ControllerRealtimeFinishError<double>>
RealtimePluginController::finish_realtime_f64(realtime::RealtimeToken<double> token) && {
    return finish_typed<double>(std::move(token));
}

StoppedPluginController::StoppedPluginController(StoppedPluginController&& other) noexcept {
    take_inner(inner_, other.inner_);
}

// Closing is allowed here because the processor has come back. A destructor cannot report the
// close result; callers who need it use finish.
StoppedPluginController::~StoppedPluginController() {
    if (inner_) {
        (void)inner_->close_sequence();
        inner_.reset();
    }
}

ControllerInner& StoppedPluginController::inner() {
    base::invariant(inner_.has_value(), kStoppedOwnerRule);
    return *inner_;
}

base::Result<std::vector<std::uint8_t>, ControllerError> StoppedPluginController::save_component_state() {
    return capture_component_state(inner());
}

// Returns the close result that the destructor would drop. The reset keeps the destructor from
// closing a second time, and it happens even when closing failed.
base::Result<void, ControllerError> StoppedPluginController::finish() && {
    auto closed = inner().close_sequence();
    inner_.reset();
    return closed;
}

}  // namespace kavlo::controller
