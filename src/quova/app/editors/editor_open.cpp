// The road from a request to open a part's editor to a session in the controller: the request waits while the
// controller is busy, then the thread "quova-plugin-editor-open" starts the combined editor-and-audio worker with
// visible host phases, opens the editor and its pump, and answers once. A cancelled open still runs to the end of
// the worker call it is in, then drops what it opened on its own thread.
#include <cstdio>
#include <mutex>
#include <string_view>
#include <utility>
#include <variant>

#include "base/thread.h"
#include "base/unicode.h"
#include "kavlo/vst3/id.h"
#include "quova/app/catalog/plugin_catalog.h"
#include "quova/app/editors/assignment_match.h"
#include "quova/app/editors/plugin_editor_controller.h"
#include "quova/app/playback/performance_midi.h"
#include "quova/app/playback/stem_routing.h"
#include "quova/audio/vst3_render.h"

namespace quova_app_editors {

namespace {

namespace phase = quova_app_plugin_host_phase;
namespace audition = quova_audio::audition;
using Kind = phase::PluginHostPhase::Kind;

/// The budgets the phases of an open are shown with.
constexpr std::uint32_t kLoadingBudgetSeconds = 3600;
constexpr std::uint32_t kRestoringBudgetSeconds = 180;
constexpr std::uint32_t kUndeliveredCleanupSeconds = 10;
/// How long each request to an open editor's worker waits for its reply.
constexpr std::chrono::seconds kEditorReplyTimeout{30};
/// How long a loader that could not start waits before it is tried again.
constexpr std::chrono::milliseconds kOpenRetryPause{25};

/// The request handed to the open thread; each side holds the lock only to move it in or out.
struct RequestSlot {
    std::mutex lock;
    // Filled by spawn_open before the thread starts and emptied by the thread. When the thread
    // cannot start it is still full, which lets spawn_open take the request back.
    std::optional<DeferredOpen> request;
};

// The thread runs on a copy of this record, so the slot, the phase and the flags are shared
// pointers: a cancel set by the controller and a finish set by the thread reach the other side
// through them.
struct OpenThread {
    base::Sender<OpenResult> result;
    std::shared_ptr<RequestSlot> slot;
    std::shared_ptr<phase::SharedHostPhase> bootstrap_phase;
    std::shared_ptr<std::atomic<bool>> cancel_flag;
    std::shared_ptr<std::atomic<bool>> thread_finished;
    std::uint64_t serial = 0;

    [[nodiscard]] std::optional<std::string> cancelled() const { return phase::bootstrap_cancelled(*cancel_flag); }
};

/// The channel of the part's first sounding note-on, as its stem renders; 0 when there is none.
[[nodiscard]] std::uint8_t audition_channel_of(const DeferredOpen& request) {
    // Each early way out gives channel 0, so a missing score or a stem that cannot be rendered
    // does not keep the editor from opening.
    if (!request.score_text) {
        return 0;
    }
    const RenderSettings& settings = request.render_settings;
    const auto humanization = quova_app_playback::humanization_of(settings.playback_style, settings.swing_percent,
                                                                  settings.expression_percent, settings.interpretation);
    const auto stem = quova_app_playback::part_stem_for_render(*request.score_text, humanization, request.part);
    if (!stem) {
        return 0;
    }
    const auto events = quova_audio::vst3_render::smf_to_events(stem->first);
    if (!events) {
        return 0;
    }
    for (const auto& timed : events->events) {
        // A note-on with velocity 0 counts as a note-off in MIDI and is passed over: with channel
        // 2 at velocity 0 followed by channel 5 at velocity 90, the answer is 5.
        if (timed.event.kind == quova_audio::event_body::EventKind::NoteOn && timed.event.data2 != 0) {
            return timed.event.channel;
        }
    }
    return 0;
}

// Picks the worker call by what the assignment holds: a stored component is opened directly, while
// an assignment without one needs its uid parsed into a class ID, looked up in the module at its
// path. A failure before a worker call keeps its own text; one from the call gets the "Could not
// load" prefix.
[[nodiscard]] base::Result<audition::OpenedAudition, std::string> open_worker(const DeferredOpen& request,
                                                                              const std::string& name) {
    const quova_app_racks::PartInstrument& instrument = request.instrument;
    std::optional<std::vector<std::uint8_t>> state;
    if (!instrument.state.bytes().empty()) {
        state.emplace(instrument.state.bytes().begin(), instrument.state.bytes().end());
    }
    // A size of 0 means the same as no size: 512 passes through as 512, while 0 and an empty value
    // both reach the worker call as none.
    const std::optional<std::size_t> block =
        request.block_frames && *request.block_frames != 0 ? request.block_frames : std::nullopt;
    const auto selection = request.output_device.value_or(quova_audio::backend::AutomaticOutput{});
    const auto loaded = [&](base::Result<audition::OpenedAudition, std::string> opened)
        -> base::Result<audition::OpenedAudition, std::string> {
        if (!opened) {
            return base::fail("Could not load " + name + " in the combined editor/audio helper: " + opened.error());
        }
        return opened;
    };
    if (instrument.component) {
        return loaded(audition::open_editor_realtime_selected_component(
            *instrument.component, std::move(state), request.sample_rate, block, selection, request.open_deadline));
    }
    if (instrument.uid.empty()) {
        return base::fail(
            std::string("The legacy VST3 assignment has no exact component class ID; reselect the instrument."));
    }
    const auto class_id = kavlo::id::ClassId::from_str(instrument.uid);
    if (!class_id) {
        using quova_audio::instrument_component::InstrumentComponentError;
        using quova_audio::instrument_component::InstrumentComponentErrorKind;
        return base::fail(
            InstrumentComponentError{InstrumentComponentErrorKind::InvalidClassId, instrument.uid}.message());
    }
    return loaded(audition::open_editor_realtime_selected_class(
        instrument.path, *class_id, std::move(state), request.sample_rate, block, selection, request.open_deadline));
}

[[nodiscard]] bool is_audio_unit(const quova_app_racks::PartInstrument& instrument) {
    return instrument.component && std::holds_alternative<quova_audio::instrument_component::AudioUnitV2Component>(
                                       instrument.component->variant());
}

/// Everything between the request and the session; what it opened is dropped here when it fails.
[[nodiscard]] OpenResult open_session(const OpenThread& thread, const DeferredOpen& request, const std::string& name) {
    const bool restoring = !request.instrument.state.bytes().empty();
    // The stem is rendered before any worker exists, and the cancel test right after it means that
    // a cancel made meanwhile costs no worker start.
    const std::uint8_t channel = audition_channel_of(request);
    if (auto cancelled = thread.cancelled()) {
        return base::fail(std::move(*cancelled));
    }
    phase::report_host_phase(*thread.bootstrap_phase, thread.serial,
                             {restoring ? Kind::RestoringState : Kind::LoadingAuditionComponent},
                             restoring ? kRestoringBudgetSeconds : kLoadingBudgetSeconds);
    if (auto cancelled = thread.cancelled()) {
        return base::fail(std::move(*cancelled));
    }
    // The cancel flag is not read during this call. A cancel that came meanwhile is seen below,
    // where returning destroys `opened` and with it the worker.
    auto opened = open_worker(request, name);
    if (!opened) {
        return base::fail(std::move(opened).error());
    }
    if (auto cancelled = thread.cancelled()) {
        return base::fail(std::move(*cancelled));
    }
    const bool live_output = !opened->audition.silent();
    std::optional<std::string> note = std::move(opened->note);
    CombinedEditorSession combined{std::move(opened->control), std::move(opened->audition)};
    // The worker is shut down in order here, with no notes to release as none was started. What it
    // left is ignored because the open fails with the message below in any case.
    if (!combined.control.editor_available()) {
        (void)finish_with_note_offs(std::move(combined), {}, 0);
        return base::fail(name + " does not provide a native plugin editor.");
    }
    // Unlike the earlier report, this one is given the cancel flag and can refuse, which ends the
    // open before the editor window is asked for.
    if (auto refused = phase::report_bootstrap_phase(*thread.bootstrap_phase, *thread.cancel_flag, thread.serial,
                                                     {Kind::OpeningEditor})) {
        return base::fail(std::move(*refused));
    }
    if (auto shown = combined.control.open_editor(false); !shown) {
        return base::fail("Could not open " + name + "'s combined editor/realtime worker: " +
                          kavlo_isolation::workereditorrealtime::message(shown.error()));
    }
    // Last look at the flag in this function: after a later cancel the session is still built and
    // sent, and whoever ends up holding the result drops it.
    if (auto cancelled = thread.cancelled()) {
        return base::fail(std::move(*cancelled));
    }
    combined.control.set_editor_reply_timeout(kEditorReplyTimeout);
    if (note) {
        std::fprintf(stderr, "quova: %s\n", note->c_str());
    }
    auto link = std::make_shared<SharedEditorLink>();
    // From here the link owns the worker. The pump gets only a weak reference, so if it cannot
    // start, leaving this function drops the last owner and stops the worker.
    link->link.combined.emplace(std::move(combined));
    link->link.class_id = request.instrument.uid;
    link->link.label = request.label;
    auto [raises, raise_receiver] = base::make_channel<RaiseRequest>();
    if (auto failed = spawn_pump(link, std::move(raise_receiver))) {
        return base::fail(std::move(*failed));
    }
    return OpenedSession{
        EditorSession{
            .raise_requests = std::move(raises),
            .class_id = request.instrument.uid,
            .label = request.label,
            .path = request.instrument.path.string(),
            .held_audition_notes = {},
            .rack_token = request.rack_token,
            .last_gesture_drain = Clock::now(),
            .edit_count = 0,
            .edits_reported = false,
            .opening_state = request.instrument.state,
            .link = std::move(link),
            .part = request.part,
            .audition_flag = live_output,
            .gesture_drain_enabled = true,
            .audio_unit = is_audio_unit(request.instrument),
            .audition_channel = channel,
        },
        std::move(note),
    };
}

// The inner block is there for the order: the request, and a session that could not be delivered,
// are destroyed before thread_finished is set. Whoever reads true can rely on no worker of this
// open still being stopped on this thread.
void run_open_thread(const OpenThread& thread) {
    {
        DeferredOpen request = [&] {
            const std::lock_guard held(thread.slot->lock);
            DeferredOpen taken = std::move(*thread.slot->request);
            thread.slot->request.reset();
            return taken;
        }();
        const std::string name = editor_name(request.label, request.instrument.uid);
        // `undelivered` lives until the end of this if, so the cleaning-up phase is already
        // showing when its destructor begins to stop the worker.
        if (auto undelivered = thread.result.send_or_return(open_session(thread, request, name))) {
            // The controller let go of the open: the session it would have had stops its worker here.
            phase::report_host_phase(*thread.bootstrap_phase, thread.serial, {Kind::CleaningUp},
                                     kUndeliveredCleanupSeconds);
        }
    }
    thread.thread_finished->store(true, std::memory_order_release);
}

/// The plug-in's display label. A VST 3 component's own display name is its class text, so a class the catalog
/// knows by name is shown by that name.
[[nodiscard]] std::string label_of(const quova_app_racks::PartInstrument& instrument, std::string_view plugin_name) {
    if (instrument.component) {
        const bool vst3 =
            std::holds_alternative<quova_audio::instrument_component::Vst3Component>(instrument.component->variant());
        // Other kinds of component keep their own display name even when a plug-in name is passed
        // in, and so does a VST 3 one when that name is blank.
        if (vst3 && !base::is_blank(plugin_name)) {
            return std::string(plugin_name);
        }
        return std::string(instrument.component->display_name());
    }
    return quova_app_catalog::bundle_label(instrument.path);
}

}  // namespace

void PluginEditorController::open_selected_with_rack(std::size_t part, std::optional<RackEditorToken> rack_token,
                                                     quova_app_shell::ShellState& shell,
                                                     std::optional<std::uint32_t> sample_rate,
                                                     std::optional<std::size_t> block_frames,
                                                     std::optional<quova_audio::backend::OutputSelection> output,
                                                     std::string_view plugin_name) {
    // Only one open can wait. A further request is turned away before the close below, so the
    // waiting request stays as it is.
    if (deferred_open) {
        set_error("A plug-in editor open is already waiting for background cleanup.");
        return;
    }
    // Closing comes before the lookup, so the old editor goes even when the track turns out to
    // have no instrument. If the controller is not idle afterwards, the new request waits in
    // deferred_open.
    close(shell);
    const auto& assigned = *shell.part_instruments;
    if (part >= assigned.size() || !assigned[part]) {
        set_error("No instrument plug-in is assigned to this track.");
        return;
    }
    DeferredOpen request{
        .block_frames = block_frames,
        .label = label_of(*assigned[part], plugin_name),
        .instrument = *assigned[part],
        .rack_token = std::move(rack_token),
        .output_device = std::move(output),
        .sample_rate = sample_rate,
        .score_text = shell.musicxml_text,
        .render_settings = {shell.playback_style, shell.swing_percent, shell.expression_percent, shell.interpretation},
        .part = part,
        .open_deadline = open_deadline,
    };
    if (!idle()) {
        deferred_open.emplace(std::move(request));
        return;
    }
    spawn_open(std::move(request));
}

void PluginEditorController::spawn_open(DeferredOpen request) {
    std::optional<RackEditorToken> token = request.rack_token;
    std::string label = request.label;
    const std::size_t part = request.part;
    // The serial ties the phase and a later cancel status to this open: from 0 it becomes 1, then
    // 2. A start that fails has used up its serial too.
    open_serial = next_serial(open_serial);
    auto released = std::make_shared<std::atomic<bool>>(false);
    auto [sender, receiver] = base::make_channel<OpenResult>();
    OpenThread thread{
        .result = std::move(sender),
        .slot = std::make_shared<RequestSlot>(),
        .bootstrap_phase = phase::shared_host_phase(open_serial, {Kind::LoadingComponent}, kLoadingBudgetSeconds),
        .cancel_flag = std::make_shared<std::atomic<bool>>(false),
        .thread_finished = std::make_shared<std::atomic<bool>>(false),
        .serial = open_serial,
    };
    {
        // The slot must be filled before the spawn, because the thread takes the request out
        // without testing that there is one.
        const std::lock_guard held(thread.slot->lock);
        thread.slot->request.emplace(std::move(request));
    }
    auto bootstrap_phase = thread.bootstrap_phase;
    auto cancel_flag = thread.cancel_flag;
    auto thread_finished = thread.thread_finished;
    auto slot = thread.slot;
    auto started = base::spawn_detached("quova-plugin-editor-open", [thread] { run_open_thread(thread); });
    if (!started) {
        {
            // The thread never ran, so the request still sits whole in the slot. It goes back to
            // deferred_open, and open_not_before marks 25 ms from now as the earliest next try.
            const std::lock_guard held(slot->lock);
            deferred_open = std::move(slot->request);
            slot->request.reset();
        }
        open_not_before = Clock::now() + kOpenRetryPause;
        set_error("The plug-in editor loader could not start: " + started.error().detail);
        return;
    }
    // `released` goes into both the result and the record: the result raises it once its receiver
    // is gone, and a copy of the pointer can still be read after the record has been retired.
    pending_open.emplace(PendingOpen{
        .result = PendingOpenResult(std::move(receiver), released),
        .label = std::move(label),
        .rack_token = std::move(token),
        .bootstrap_phase = std::move(bootstrap_phase),
        .cancel_flag = std::move(cancel_flag),
        .cancel_phase = std::make_shared<CancelPhase>(),
        .thread_finished = std::move(thread_finished),
        .receiver_released = released,
        .part = part,
    });
    open_not_before.reset();
    error.reset();
}

// The flag goes up first, on each call, so the thread stops at its next check. The status is
// written once, so a repeated cancel keeps the first one's time.
void latch_open_cancel(PendingOpen& open) {
    open.cancel_flag->store(true, std::memory_order_release);
    const std::lock_guard held(open.cancel_phase->lock);
    if (open.cancel_phase->status) {
        return;
    }
    // The new status keeps the timeout and serial of the phase that was cut short: cancelling open
    // 7 while it restores shows Cancelling with the restoring phase's timeout and serial 7, timed
    // from now.
    phase::PluginHostPhaseStatus bootstrap;
    {
        const std::lock_guard read(open.bootstrap_phase->lock);
        bootstrap = open.bootstrap_phase->status;
    }
    open.cancel_phase->status =
        phase::PluginHostPhaseStatus{{Kind::Cancelling}, Clock::now(), bootstrap.timeout, bootstrap.serial};
}

// Has to run while `open` is still whole. It copies the shared pointers, so the cancel status and
// both flags stay readable after the open itself has moved to the lane.
void PluginEditorController::remember_cancelled_open(PendingOpen& open) {
    latch_open_cancel(open);
    cancelled_open.emplace(CancelledOpen{open.label, open.rack_token, open.cancel_phase, open.thread_finished,
                                         open.receiver_released, open.part});
}

void PluginEditorController::cancel_pending_open() {
    // While the lane is busy the open stays in pending_open, marked as cancelled, and the bool
    // records that it still has to be handed over. The caller must make sure that pending_open
    // holds a value.
    if (!retirement.misc_idle_after_poll()) {
        latch_open_cancel(*pending_open);
        cancelled_open_awaits_retirement = true;
        return;
    }
    remember_cancelled_open(*pending_open);
    // The receiver may already hold an answer, session and worker included. Destroying it here
    // would stop that worker on the calling thread, so the lane gets to drop it.
    PendingOpen open = std::move(*pending_open);
    pending_open.reset();
    retirement.retire(std::move(open));
}

}  // namespace quova_app_editors
