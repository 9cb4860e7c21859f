/*
 * Starts a worker process that both renders a plug-in and shows its editor, and gives the host a
 * control over it beside the audio half. Opening checks the options and the component before it
 * spawns, compares the plug-in the worker reports with the one asked for, and only then splits the
 * session into the two halves. Editor requests go through one helper, which lends the realtime
 * core's control channel to the editor client and folds both error kinds into one type. A VST 3
 * state capture first queues a pause marker in the command lane shared with the audio side.
 * Finishing needs the audio half back: it stops the realtime side, then saves the state, closes
 * the editor and ends the worker over the plain session.
 */
#include "kavlo/isolation/editor_realtime_control.h"

#include <thread>

#include "base/invariant.h"
#include "base/utf8.h"
#include "kavlo/isolation/editor_host_transport.h"
#include "kavlo/isolation/identity.h"
#include "kavlo/isolation/realtime_host_session.h"
#include "kavlo/isolation/worker_plugin.h"

namespace kavlo_isolation::workereditorrealtime {

namespace {

namespace ts = tunla::session;
namespace wr = worker_realtime;
using workereditor::EditorClientState;
using workereditor::PluginComponent;
using EK = WorkerEditorError::Kind;

/// Without a session deadline of its own a combined worker lasts an hour; its environment then names a
/// hundred years of 365 days, so that the worker never ends the session first.
constexpr std::chrono::seconds kDefaultSession{3600};
// 100 × 365 × 86,400 seconds.
constexpr std::chrono::seconds kUnboundedWorkerSession{3'153'600'000};
// In bytes and inclusive: a class of 64 bytes passes, one of 65 is refused.
constexpr std::size_t kWindowClassBound = 64;
/// The fault of a worker that opened another plug-in than asked.
constexpr records::FaultBody kWrongPluginFault{records::fault_code::kFailed, records::fault_operation::kPrepare, 0, 0};

// Refusals about the plug-in or the session travel in the realtime arm of the error; those about
// the window or the operation deadline use the editor arm through editor_config.
WorkerEditorRealtimeError realtime_config(const char* text) {
    return {WorkerRealtimeError{wr::error::InvalidConfiguration{text}}};
}

WorkerEditorRealtimeError editor_config(const char* text) {
    return {WorkerEditorError::of(EK::InvalidConfiguration, text)};
}

WorkerEditorRealtimeError bootstrap(std::string text) {
    return {WorkerRealtimeError{wr::error::Bootstrap{std::move(text)}}};
}

/// The editor client's transport over the live realtime session of the control core.
class CoreTransport {
  public:
    // Keeps only a reference, so the core must outlive the transport; live() builds a new one for
    // each request and drops it when the request returns.
    explicit CoreTransport(wr::WorkerRealtimeControlCore& core) : core_(core) {}

    // Has to be false before send_control or receive_control is called, since both dereference
    // ipc() without a check of their own.
    [[nodiscard]] bool torn_down() const { return core_.finished() || core_.ipc() == nullptr; }
    [[nodiscard]] base::Result<void, ts::SessionFailure> send_control(std::uint32_t kind,
                                                                      std::span<const std::uint8_t> bytes,
                                                                      ts::AbsoluteDeadline deadline) {
        return core_.ipc()->send_control(kind, bytes, deadline);
    }
    [[nodiscard]] base::Result<ts::ControlFrame, ts::SessionFailure> receive_control(ts::AbsoluteDeadline deadline) {
        return core_.ipc()->receive_control(deadline);
    }
    // Ends the whole realtime session, audio included, not just the editor request. The status is
    // empty when the abort yields no outcome or the outcome carries no exit status for the child.
    std::optional<workereditor::WorkerExitStatus> editor_abort() {
        auto outcome = core_.abort_with_fault(records::fault_code::kFailed);
        return outcome ? outcome->cleanup.direct_child : std::nullopt;
    }

  private:
    wr::WorkerRealtimeControlCore& core_;
};

static_assert(workereditor::EditorControlTransport<CoreTransport>);

// Reads the first eight nonce bytes as a little-endian number and sets its lowest bit. Bytes 02 01
// followed by six zeros give 0x0102, returned as 0x0103; eight zero bytes give 1. The epoch is
// therefore odd as well as nonzero.
std::uint64_t fresh_session_epoch() {
    const auto nonce = identity::fresh_nonce();
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        value |= std::uint64_t{nonce[i]} << (8 * i);
    }
    return value | 1;  // nonzero
}

// Runs before a process exists, so a bad selection costs no spawn. open_component can be called
// directly, which is why the UTF-8 rule that open applies is checked here too.
base::Result<void, WorkerEditorRealtimeError> check_component(const PluginComponent& component) {
    if (const auto* vst3 = std::get_if<workereditor::Vst3Component>(&component)) {
        // The empty test must come first, because front() on an empty string is undefined.
        if (vst3->bundle_path.empty() || vst3->bundle_path.front() != '/') {
            return base::fail(realtime_config("the exact plug-in path must be absolute"));
        }
        if (!base::is_valid_utf8(vst3->bundle_path)) {
            return base::fail(realtime_config("the plug-in path must be valid UTF-8 to cross the child environment"));
        }
        return {};
    }
    // The validator returns a value when it refuses, the reverse of a Result: an empty answer
    // means the selection is accepted.
    if (auto refused =
            workerplugin::validate_audio_unit_selection(std::get<kavlo::audio_unit::AudioUnitComponent>(component))) {
        return base::fail(realtime_config(*refused));
    }
    return {};
}

workerplugin::WorkerPluginSpec spec_of(const PluginComponent& component) {
    if (const auto* vst3 = std::get_if<workereditor::Vst3Component>(&component)) {
        return workerplugin::Vst3Selection{vst3->bundle_path, vst3->class_id};
    }
    return std::get<kavlo::audio_unit::AudioUnitComponent>(component);
}

}  // namespace

std::string message(const WorkerEditorRealtimeError& error) {
    if (const auto* realtime = std::get_if<WorkerRealtimeError>(&error.value)) {
        return wr::message(*realtime);
    }
    return workereditor::message(std::get<WorkerEditorError>(error.value));
}

// Stops at the first rule broken, with the realtime options checked before the editor's own. An
// identity given without a window kind is not looked at, and open_component ignores it in the same
// way.
base::Result<void, WorkerEditorRealtimeError> validate_editor_options(const WorkerEditorRealtimeOptions& options) {
    if (auto valid = wr::validate_options(options.realtime); !valid) {
        return base::fail(WorkerEditorRealtimeError{std::move(valid.error())});
    }
    if (options.operation_deadline <= std::chrono::nanoseconds::zero()) {
        return base::fail(editor_config("the per-operation deadline must be greater than zero"));
    }
    if (options.host_window_kind) {
        if (*options.host_window_kind != editor::HostWindow::Kind::X11) {
            return base::fail(editor_config("the host window kind does not belong to this platform"));
        }
        // The field is signed, so negative values are refused along with zero; this lets
        // open_component cast it to an unsigned identity without changing its value.
        if (options.host_window_identity <= 0) {
            return base::fail(editor_config("the host window identity must be nonzero"));
        }
    }
    if (const auto& window_class = options.editor_window_class) {
        if (window_class->empty()) {
            return base::fail(editor_config("the editor window class must not be empty"));
        }
        if (window_class->size() > kWindowClassBound) {
            return base::fail(editor_config("the editor window class exceeds 64 bytes"));
        }
        for (const char c : *window_class) {
            const auto byte = static_cast<unsigned char>(c);
            // Space is 32 and DEL is 127, both just outside the range. An é in UTF-8 is the bytes
            // 195 and 169, so it is refused as well.
            if (byte < 33 || byte > 126) {
                return base::fail(editor_config("the editor window class must be printable ASCII without spaces"));
            }
        }
    }
    return {};
}

// The core moves to the heap so that moving the control leaves a null core_ behind, which is how
// the destructor tells a moved-from control from a live one.
WorkerEditorRealtimeControl::WorkerEditorRealtimeControl(wr::WorkerRealtimeControl core, EditorClientState client,
                                                         ts::AbsoluteDeadline session_deadline,
                                                         bool session_deadline_given,
                                                         std::chrono::nanoseconds operation_deadline, bool state_sync,
                                                         bool editor_available,
                                                         workereditor::StandardPresetTarget preset_target)
    : core_(std::make_unique<wr::WorkerRealtimeControl>(std::move(core))),
      client_(client),
      session_deadline_(session_deadline),
      session_deadline_given_(session_deadline_given),
      operation_deadline_(operation_deadline),
      state_sync_(state_sync),
      editor_available_(editor_available),
      preset_target_(preset_target) {}

WorkerEditorRealtimeControl::~WorkerEditorRealtimeControl() {
    // Null after a move, so only the control that still holds the core aborts. finish takes its
    // control by value and leaves core_ set, so this call is also made there on the way out, after
    // the core has been stopped.
    if (core_) {
        (void)core_->core().abort_with_fault(records::fault_code::kAbandoned);
    }
}

base::Result<Opened, WorkerEditorRealtimeError> WorkerEditorRealtimeControl::open(
    std::string_view bundle_path, const kavlo::id::ClassId& class_id, const WorkerEditorRealtimeOptions& options) {
    if (!base::is_valid_utf8(bundle_path)) {
        return base::fail(realtime_config("the plug-in path must be valid UTF-8 to cross the child environment"));
    }
    return open_component(workereditor::Vst3Component{std::string(bundle_path), class_id}, options);
}

base::Result<Opened, WorkerEditorRealtimeError> WorkerEditorRealtimeControl::open_audio_unit(
    const kavlo::audio_unit::AudioUnitComponent& component, const WorkerEditorRealtimeOptions& options) {
    return open_component(component, options);
}

base::Result<Opened, WorkerEditorRealtimeError> WorkerEditorRealtimeControl::open_component(
    const PluginComponent& component, const WorkerEditorRealtimeOptions& options) {
    TRY(validate_editor_options(options));
    TRY(check_component(component));
    const bool vst3 = std::holds_alternative<workereditor::Vst3Component>(component);
    // Tested before the spawn, because the flag reaches the worker only through its environment.
    if (options.structural_restart_guarding && !vst3) {
        return base::fail(realtime_config("structural restart guarding requires a VST3 combined session"));
    }
    auto config = wr::session_config_for_format(options.realtime, 1);
    if (!config) {
        return base::fail(WorkerEditorRealtimeError{std::move(config.error())});
    }
    // Without a given deadline the host counts 3600 seconds while the worker is told the far
    // longer span below, so the host's clock runs out first. With a given deadline of 600 seconds
    // both sides get 600.
    auto session_deadline = ts::AbsoluteDeadline::after(options.realtime.session_deadline.value_or(kDefaultSession));
    if (!session_deadline) {
        return base::fail(realtime_config("the session deadline is not representable as an instant"));
    }

    session::SpawnExtras extras;
    extras.arguments = {"--kavlo-editor-realtime"};
    // This assigns the whole list, so it must come before the calls that append to it; moved below
    // them, it would discard their entries.
    extras.environment = workerplugin::encode_environment(
        spec_of(component), options.realtime.session_deadline.value_or(kUnboundedWorkerSession));
    workereditor::append_editor_window_environment(extras.environment, options.editor_window_class);
    extras.environment.emplace_back("KAVLO_REQUIRE_REPREPARE_ON_RESTART",
                                    options.structural_restart_guarding ? "1" : "0");
    workereditor::append_display_environment(extras.environment);
    workerplugin::append_component_folder(extras.environment, spec_of(component));
    const auto policy = options.establishment_variant ? session::EditorRealtimeOpenPolicy::CaptureEvents
                                                      : session::EditorRealtimeOpenPolicy::NoPolicy;
    auto host =
        session::establish_editor_realtime_host_with_spawn(config->sizes, config->prepare, std::move(extras), policy);
    if (!host) {
        return base::fail(bootstrap(session::debug_text_of(host.error())));
    }
    auto target = workereditor::standard_preset_target_from_ready(host->target, component);
    // The worker is already running here and no control owns it yet, so the session is aborted by
    // hand before the error is returned.
    if (!target) {
        (void)session::RealtimeHostSession::abort_before_assembly(
            std::move(host->session), session::abort_deadline(*session_deadline), kWrongPluginFault);
        return base::fail(bootstrap(target.error()));
    }
    // Only the session is moved out of host; its has_view and facts members are still read below.
    auto [audio, control] =
        wr::assemble_realtime_halves(std::move(host->session), *session_deadline, options.realtime.block_size);
    editor::HostWindow window;
    if (options.host_window_kind) {
        window = {*options.host_window_kind, static_cast<std::uint64_t>(options.host_window_identity)};
    }
    // The worker's window gets a close button: the user may close the editor, which the next pump reports.
    EditorClientState client(window, true, *session_deadline, options.operation_deadline, false, fresh_session_epoch());
    // The vst3 flag becomes state_sync_, so arm_vst_state_sync does nothing for an Audio Unit.
    WorkerEditorRealtimeControl editor_control(std::move(control), client, *session_deadline,
                                               options.realtime.session_deadline.has_value(),
                                               options.operation_deadline, vst3, host->has_view, *target);
    editor_control.facts_ = host->facts;
    // The move empties editor_control's core_; its destructor then finds nothing to abort when
    // this function returns.
    return Opened{std::move(editor_control), std::move(audio)};
}

// Its return type is deduced, so the definition must stand above the methods that call it. The
// operation gets the stored client itself, not a copy, so changes to the client's state last from
// one request to the next.
template <class F>
auto WorkerEditorRealtimeControl::live(F&& operation) {
    CoreTransport transport(core_->core());
    auto result = operation(client_, transport);
    using Value = typename decltype(result)::value_type;
    // A success keeps its value type, void included; a failure is wrapped in the editor arm of the
    // combined error.
    base::Result<Value, WorkerEditorRealtimeError> wrapped =
        result ? base::Result<Value, WorkerEditorRealtimeError>(std::move(result))
               : base::fail(WorkerEditorRealtimeError{std::move(result.error())});
    return wrapped;
}

base::Result<std::pair<std::int32_t, std::int32_t>, WorkerEditorRealtimeError> WorkerEditorRealtimeControl::open_editor(
    bool detached) {
    return live([&](EditorClientState& c, CoreTransport& t) { return c.open_editor(t, detached); });
}

base::Result<workereditor::PumpResult, WorkerEditorRealtimeError> WorkerEditorRealtimeControl::pump_editor(
    std::chrono::nanoseconds timeout) {
    return live([&](EditorClientState& c, CoreTransport& t) { return c.pump_editor(t, timeout); });
}

base::Result<void, WorkerEditorRealtimeError> WorkerEditorRealtimeControl::raise_editor() {
    return live([&](EditorClientState& c, CoreTransport& t) { return c.raise_editor(t); });
}

base::Result<editor::AudioUnitPresetObservation, WorkerEditorRealtimeError>
WorkerEditorRealtimeControl::audio_unit_presets() {
    return live([&](EditorClientState& c, CoreTransport& t) { return c.audio_unit_presets(t); });
}

base::Result<workereditor::ChannelContextOutcome, WorkerEditorRealtimeError>
WorkerEditorRealtimeControl::set_channel_context(const kavlo::channel_context::ChannelContext& context) {
    return live([&](EditorClientState& c, CoreTransport& t) { return c.set_channel_context(t, context); });
}

base::Result<std::vector<std::uint8_t>, WorkerEditorRealtimeError> WorkerEditorRealtimeControl::save_component_state() {
    // The marker must be in the lane before the request goes out, since the capture relies on the
    // processing thread pausing. If arming fails, no request is sent.
    TRY(arm_vst_state_sync("save_component_state"));
    return live([&](EditorClientState& c, CoreTransport& t) { return c.save_component_state(t); });
}

base::Result<std::vector<kavlo::controller::ParameterEdit>, WorkerEditorRealtimeError>
WorkerEditorRealtimeControl::take_parameter_edits() {
    return live([&](EditorClientState& c, CoreTransport& t) { return c.take_parameter_edits(t); });
}

base::Result<workereditor::ObservedProgramIdentity, WorkerEditorRealtimeError>
WorkerEditorRealtimeControl::observe_program_identity(std::uint32_t unit) {
    return live([&](EditorClientState& c, CoreTransport& t) {
        return c.observe_program_identity_with_processor_observation(t, unit);
    });
}

base::Result<std::vector<editor::AudioUnitParameterEdit>, WorkerEditorRealtimeError>
WorkerEditorRealtimeControl::take_audio_unit_parameter_edits() {
    return live([&](EditorClientState& c, CoreTransport& t) { return c.take_audio_unit_parameter_edits(t); });
}

base::Result<void, WorkerEditorRealtimeError> WorkerEditorRealtimeControl::select_audio_unit_factory_preset(
    std::int32_t preset) {
    return live([&](EditorClientState& c, CoreTransport& t) { return c.select_audio_unit_factory_preset(t, preset); });
}

// Takes a ticket from the counter in the shared lanes and pushes a marker command under it,
// retrying until it is queued, the lane disconnects or the time runs out. Success means the marker
// is queued, not that the processing thread has paused.
base::Result<void, WorkerEditorRealtimeError> WorkerEditorRealtimeControl::arm_vst_state_sync(const char* operation) {
    if (!state_sync_) {
        return {};
    }
    std::chrono::nanoseconds budget = operation_deadline_;
    // With 30 seconds per operation and 12 left in the session, the budget is 12. The default hour
    // is not counted here, as it was not asked for. If the budget cannot be formed into an
    // instant, the session deadline serves instead.
    if (session_deadline_given_) {
        budget = std::min(budget, session_deadline_.remaining());
    }
    const auto formed = ts::AbsoluteDeadline::after(budget);
    const ts::AbsoluteDeadline deadline = formed ? *formed : session_deadline_;
    wr::WorkerRealtimeControlCore& core = core_->core();
    const auto& lanes = core.handle().lanes();
    const auto& shared = core.handle().shared();
    constexpr std::uint64_t kClosedTicket = UINT64_MAX;
    while (shared->connected.load(std::memory_order_acquire) != 0) {
        std::uint64_t ticket = lanes->next_ticket.load(std::memory_order_relaxed);
        bool taken = false;
        // A failed exchange reloads ticket with the current counter, so the closed value is tested
        // again on each try. The counter is never advanced from UINT64_MAX, which would wrap it to
        // 0. If it stands at 41, the marker takes 41 and the next command gets 42.
        while (ticket != kClosedTicket && !taken) {
            taken = lanes->next_ticket.compare_exchange_weak(ticket, ticket + 1, std::memory_order_acq_rel);
        }
        // The marker ends the commands before the pause; the processor takes no action of its own for it.
        if (taken && lanes->commands.try_push(kavlo::realtime::SequencedCommand{
                         kavlo::realtime::command::AllNotesOff{0}, ticket, false, true})) {
            return {};
        }
        // Checked after an attempt, so even a spent budget gets one try while the lane is
        // connected. Running out aborts the whole worker, not just this capture.
        if (deadline.is_expired()) {
            (void)core.abort_with_fault(records::fault_code::kFailed);
            return base::fail(WorkerEditorRealtimeError{WorkerEditorError::timed_out(operation)});
        }
        std::this_thread::yield();
    }
    return base::fail(WorkerEditorRealtimeError{
        WorkerRealtimeError{wr::error::StatePush{"the realtime command lane is disconnected"}}});
}

// The timeout is kept twice and both copies must change together: operation_deadline_ bounds the
// wait in arm_vst_state_sync, and the client uses its own for editor requests.
void WorkerEditorRealtimeControl::set_editor_reply_timeout(std::chrono::nanoseconds timeout) {
    base::invariant(timeout > std::chrono::nanoseconds::zero(), "an editor reply timeout is positive");
    operation_deadline_ = timeout;
    client_.set_operation_timeout(timeout);
}

base::Result<EditorRealtimeFinish, WorkerEditorRealtimeError> WorkerEditorRealtimeControl::finish(
    WorkerEditorRealtimeControl control, wr::WorkerRealtimeSession stopped) {
    wr::WorkerRealtimeControlCore& core = control.core_->core();
    // Needs the audio half back, so the engine must have let go of it before finish is called.
    // Everything after this line talks to the worker over the plain session.
    auto halted = core.stop(wr::WorkerRealtimeSession::into_stopped(std::move(stopped)));
    if (!halted) {
        return base::fail(WorkerEditorRealtimeError{std::move(halted.error())});
    }
    EditorRealtimeFinish finished;
    finished.fault = halted->fault;
    finished.counters = halted->counters;
    std::optional<session::HostSession> host;
    // If the stop left some other outcome, host stays empty and the transport below is built
    // without a session.
    if (auto* session = std::get_if<session::HostSession>(&halted->next)) {
        host.emplace(std::move(*session));
    }
    workereditor::HostSessionTransport plain(std::move(host));
    // Goes straight to the client without arming a pause, because the realtime side has already
    // stopped. The state is taken before the editor is closed, and a failure in either step aborts
    // the worker before the error is returned.
    auto state = control.client_.save_component_state(plain);
    if (!state) {
        (void)plain.editor_abort();
        return base::fail(WorkerEditorRealtimeError{std::move(state.error())});
    }
    finished.component_state = std::move(*state);
    if (control.client_.editor_open()) {
        if (auto closed = control.client_.close_editor(plain); !closed) {
            (void)plain.editor_abort();
            return base::fail(WorkerEditorRealtimeError{std::move(closed.error())});
        }
    }
    auto exit = control.client_.finish(plain);
    if (!exit) {
        return base::fail(WorkerEditorRealtimeError{std::move(exit.error())});
    }
    finished.exit = *exit;
    return finished;
}

}  // namespace kavlo_isolation::workereditorrealtime
