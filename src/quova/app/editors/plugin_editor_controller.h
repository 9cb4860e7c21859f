// The plug-in editor controller: opens the native editor of the instrument assigned to one part in a combined
// editor-and-audio worker, lets the audition keyboard play it, keeps the edited state, and closes the editor again,
// never blocking the UI thread and never letting a crashing plug-in take the application down. It owns at most one
// editor session, the open and close work that leads to it or away from it, the Save capture, and two retirement
// lanes through which everything that may own a worker leaves the UI thread. The application drives it once a
// frame with `tick` and calls its operations between frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quova/app/editors/editor_session.h"
#include "quova/app/editors/state_capture.h"
#include "quova/app/shell/audition_view.h"
#include "quova/app/shell/state.h"

namespace quova_app_editors {

/// A close that waits for its state capture or for a free session lane.
enum class DeferredClose : std::uint8_t { AwaitingCapture, AwaitingLane, Idle };

/// The answers of `poll_save_capture`.
enum class CapturePoll : std::uint8_t {
    NoCapture = 0,  // nothing was being captured
    Running = 1,    // still capturing; nothing changed
    Applied = 2,    // finished: the state is in the shell, or there was nothing new to write
    Failed = 3,     // failed; `error` says why
};

/// The waiting note while the miscellaneous lane is busy.
inline constexpr std::string_view kCleanupRunningText =
    "Plug-in cleanup is still running; the requested change will continue automatically.";

struct PluginEditorController {
    std::optional<EditorSession> session;
    std::optional<PendingOpen> pending_open;
    std::optional<PendingSaveCapture> save_capture;
    std::optional<DeferredInstrumentMutation> deferred_mutation;
    std::optional<DeferredOpen> deferred_open;
    std::optional<CancelledOpen> cancelled_open;
    std::optional<ClosingSession> closing;
    std::optional<PendingRaise> pending_raise;
    CaptureRetirement retirement;
    std::optional<std::string> error;
    std::optional<std::string> last_lane_error;
    std::optional<Clock::time_point> open_not_before;
    DeferredClose deferred_close = DeferredClose::Idle;
    std::uint64_t capture_revision = 0;
    std::uint64_t open_serial = 0;
    std::uint64_t close_serial = 0;
    std::uint64_t raise_serial = 0;
    bool tick_polls_cancelled_capture = false;
    bool cancelled_open_awaits_retirement = false;
    /// How many callers (a Save, the quit check) wait for the running capture.
    std::uint32_t capture_waiters = 0;
    /// The outcome of the last capture polled to its end, by whichever poll got there first, for every caller
    /// that waited for it; cleared when another capture starts.
    std::optional<CapturePoll> finished_outcome;
    std::optional<quova_app_shell::Transport> last_transport_state;
    AuditionNoteLedger audition_ledger;
    std::int8_t audition_octave = 4;
    std::uint8_t audition_velocity = 96;
    /// How long an editor's worker may take to load, restore its state and show its editor before the open is
    /// given up; each later reply has its own shorter timeout.
    std::chrono::nanoseconds open_deadline = quova_audio::audition::kEditorOpenDeadline;

    PluginEditorController() = default;
    PluginEditorController(const PluginEditorController&) = delete;
    PluginEditorController& operator=(const PluginEditorController&) = delete;
    /// Silences the audition, then finishes what is still open on a detached thread.
    ~PluginEditorController();

    // ---- the frame and the held part
    void tick(quova_app_shell::ShellState& shell);
    [[nodiscard]] std::optional<std::size_t> held_part() const;
    [[nodiscard]] std::optional<quova_app_racks::RackId> held_rack_id() const;
    [[nodiscard]] std::optional<std::size_t> bootstrap_part() const;
    /// Renumbers every part index kept, after the shell's parts were projected again: `remap[old]` is the new
    /// index; an index the mapping does not give stays as it is.
    void follow_part_reindex(std::span<const std::optional<std::size_t>> remap);
    /// Retires the shell's part instruments when a document is replaced; false while the lane is busy.
    [[nodiscard]] bool clear_part_instruments(quova_app_shell::ShellState& shell);
    void set_error(std::string text);
    /// Turns a died worker into a close and an error; true when it did.
    bool take_session_death();
    /// "{name}: {phase line}" of the first job under way.
    [[nodiscard]] std::optional<std::string> phase_status_text(Clock::time_point now);
    /// Asks the pump thread to bring the part's open editor window to the front.
    void reshow_editor(std::size_t part);

    // ---- the audition
    /// Sends the worker what changed towards the wanted notes; a shared rack's session only releases.
    void set_audition_notes(std::span<const std::uint8_t> wanted);
    void all_notes_off();
    void panic_audition();
    /// The audition window's view of the open session; none without one.
    [[nodiscard]] std::optional<quova_app_shell::audition::AuditionUiView> audition_ui_view(
        const quova_app_shell::ShellState& shell) const;
    /// What the musician did in the audition window, in its order: stop, octave, velocity, then the held notes.
    void apply_audition_output(quova_app_shell::audition::AuditionOutput& output);

    // ---- opening
    void open_selected_with_rack(std::size_t part, std::optional<RackEditorToken> rack_token,
                                 quova_app_shell::ShellState& shell, std::optional<std::uint32_t> sample_rate,
                                 std::optional<std::size_t> block_frames,
                                 std::optional<quova_audio::backend::OutputSelection> output_device,
                                 std::string_view plugin_name = {});
    void spawn_open(DeferredOpen request);
    void remember_cancelled_open(PendingOpen& open);

    // ---- closing and replacing
    void close(quova_app_shell::ShellState& shell);
    void service_deferred_close(quova_app_shell::ShellState& shell);
    void queue_session_close(EditorSession closed);
    /// Replaces the part's instrument now (true), or defers or refuses it (false).
    bool replace_part_instrument_after_editor(quova_app_shell::ShellState& shell, std::size_t part,
                                              std::optional<quova_app_racks::PartInstrument> instrument,
                                              bool holds_editor);

    // ---- the Save capture
    /// True when a capture is under way afterwards; false when no editor is open.
    [[nodiscard]] bool begin_save_capture();
    void begin_close_capture(std::uint64_t instrument_revision);
    /// The waiting caller's poll (a Save or the quit check) with the revision it recorded.
    [[nodiscard]] CapturePoll poll_save_capture(quova_app_shell::ShellState& shell, std::uint64_t revision);
    /// A waiting caller gives up; the capture is abandoned only when no other caller waits for it.
    void cancel_save_capture();
    void retire_cancelled_captures();

    // ---- exit
    /// Stops everything the controller started, without waiting for any of it.
    void detach_for_exit();
    /// What `release_for_exit` found of the editor worker being opened.
    enum class ReleaseOutcome : std::uint8_t {
        NoWorker,        // no open under way: cancelled captures were handed on
        WorkerDone,      // the open's thread had already finished: nothing to stop
        WorkerCancelled  // the open shows "Cancelling…" and was told to stop; cancelled captures were handed on
    };
    /// The application's last word before the controller is dropped: an open still under way is told to stop and
    /// shows "Cancelling…", and captures cancelled earlier leave through the lane when it can take them.
    ReleaseOutcome release_for_exit();

    /// The poll of the capture itself, by a waiting caller, the close path or the frame; the outcome it ends with
    /// is kept for the callers that waited.
    [[nodiscard]] CapturePoll poll_capture(quova_app_shell::ShellState& shell, std::uint64_t revision);

    /// No session, no open, close or cancelled open under way.
    [[nodiscard]] bool idle() const;
    /// Anything the frame must keep polling: a session, an open, close, capture or re-show, waiting work, or a
    /// lane still holding a value.
    [[nodiscard]] bool operation_in_flight() const;

  private:
    void release_audition_on_stop(const quova_app_shell::ShellState& shell);
    void take_close_result();
    void take_raise_result();
    void finish_cancelled_open_retirement();
    void apply_deferred_mutation(quova_app_shell::ShellState& shell);
    void start_deferred_open();
    void copy_lane_failure();
    void take_open_result();
    [[nodiscard]] bool assignment_replaced(quova_app_shell::ShellState& shell);
    [[nodiscard]] bool window_closed_by_user(quova_app_shell::ShellState& shell);
    [[nodiscard]] bool audition_faulted(quova_app_shell::ShellState& shell);
    void drain_gestures(Clock::time_point now);
    void cancel_pending_open();
    [[nodiscard]] bool apply_replacement(quova_app_shell::ShellState& shell, std::size_t part,
                                         std::optional<quova_app_racks::PartInstrument> instrument);
    [[nodiscard]] CapturePoll poll_capture_once(quova_app_shell::ShellState& shell, std::uint64_t revision);
    void start_capture();
    void abandon_capture();
    [[nodiscard]] std::optional<EditorSession> take_session();
};

/// Asks the open thread to stop, and shows the open as cancelling from now on.
void latch_open_cancel(PendingOpen& open);

}  // namespace quova_app_editors
