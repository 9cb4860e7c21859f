// The records of the plug-in editor controller: the open editor session, an open request and the open thread's
// leftovers, a close on the session lane, a re-show in flight, a waiting instrument change, and the controller's
// two retirement lanes. Each is moved whole between the UI thread, the thread that works on it and the lane
// that drops it, so that nothing that may own a worker process ends on the UI thread.
#pragma once

#include <array>
#include <atomic>
#include <bitset>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/channel.h"
#include "base/result.h"
#include "quova/app/editors/editor_link.h"
#include "quova/app/editors/editor_pump.h"
#include "quova/app/editors/miscellaneous_retirement.h"
#include "quova/app/editors/retirement_lane.h"
#include "quova/app/plugin_host_phase/plugin_host_phase.h"
#include "quova/app/racks/instrument_rack.h"
#include "quova/app/shell/rack_identities.h"
#include "quova/audio/output_selection.h"

namespace quova_app_editors {

using Clock = std::chrono::steady_clock;
using quova_app_shell::RackEditorToken;

/// One open editor. The pump thread shares its link; dropping it ends the pump and, with the last reference to
/// the link, the worker.
struct EditorSession {
    base::Sender<RaiseRequest> raise_requests;
    std::string class_id;  // may be empty
    std::string label;
    std::string path;
    std::vector<std::uint8_t> held_audition_notes;  // ascending
    std::optional<RackEditorToken> rack_token;      // the shared rack state the editor was opened for
    Clock::time_point last_gesture_drain;
    std::uint64_t edit_count = 0;  // saturating
    bool edits_reported = false;   // a drain succeeded: the plug-in reports its edits
    quova_app_racks::SharedPluginState opening_state;
    std::shared_ptr<SharedEditorLink> link;
    std::size_t part = 0;
    bool audition_flag = false;  // the audition has a live output stream
    bool gesture_drain_enabled = true;
    bool audio_unit = false;  // its edits are read as an Audio Unit's
    std::uint8_t audition_channel = 0;

    /// The label when it has more than white space, else the class id.
    [[nodiscard]] std::string name() const { return editor_name(label, class_id); }
};

/// What the audition has to change to make the wanted notes sound; both lists ascending.
struct AuditionDelta {
    std::vector<std::uint8_t> release;  // sounding, no longer wanted
    std::vector<std::uint8_t> start;    // wanted, not sounding yet
};

/// The notes the audition has sounded and not released: one flag per MIDI note, set only once the worker took
/// the note-on, cleared only once it took the note-off.
struct AuditionNoteLedger {
    std::bitset<128> sounding;

    /// The changes towards `wanted` (note numbers 0 to 127, in any order).
    [[nodiscard]] AuditionDelta delta(std::span<const std::uint8_t> wanted) const;
    [[nodiscard]] std::vector<std::uint8_t> active_notes() const;
    [[nodiscard]] bool any() const { return sounding.any(); }
    /// The sounding notes, ascending; the ledger is clear afterwards.
    std::vector<std::uint8_t> take_all();
};

/// The status an open shows once it was cancelled; empty before.
struct CancelPhase {
    std::mutex lock;
    std::optional<quova_app_plugin_host_phase::PluginHostPhaseStatus> status;
};

/// What the shell's playback settings make of a part's stem when it is rendered as it plays.
struct RenderSettings {
    std::string playback_style;
    std::uint8_t swing_percent = 100;
    std::uint8_t expression_percent = 100;
    std::array<bool, 9> interpretation{};
};

/// An open request, waiting until the controller is idle, then moved into the open thread.
struct DeferredOpen {
    std::optional<std::size_t> block_frames;
    std::string label;
    quova_app_racks::PartInstrument instrument;
    std::optional<RackEditorToken> rack_token;
    std::optional<quova_audio::backend::OutputSelection> output_device;
    std::optional<std::uint32_t> sample_rate;
    std::shared_ptr<const std::string> score_text;
    RenderSettings render_settings;
    std::size_t part = 0;
    /// How long the worker may take to load, restore its state and show its editor.
    std::chrono::nanoseconds open_deadline = quova_audio::audition::kEditorOpenDeadline;
};

/// An opened session and the note that it opened silent.
struct OpenedSession {
    EditorSession session;
    std::optional<std::string> note;
};
using OpenResult = base::Result<OpenedSession, std::string>;

/// The UI thread's end of the open thread's answer. Dropping it drops the receiver (an undelivered session with
/// it) and then tells the thread's watchers that the receiver is gone.
class PendingOpenResult {
  public:
    PendingOpenResult(base::Receiver<OpenResult> receiver, std::shared_ptr<std::atomic<bool>> released)
        : receiver_(std::move(receiver)), released_(std::move(released)) {}
    PendingOpenResult(PendingOpenResult&&) noexcept = default;
    PendingOpenResult& operator=(PendingOpenResult&&) = delete;
    PendingOpenResult(const PendingOpenResult&) = delete;
    ~PendingOpenResult();

    [[nodiscard]] base::Result<OpenResult, base::ReceiveError> try_receive() { return receiver_->try_receive(); }

  private:
    std::optional<base::Receiver<OpenResult>> receiver_;
    std::shared_ptr<std::atomic<bool>> released_;
};

/// An open whose thread runs.
struct PendingOpen {
    PendingOpenResult result;
    std::string label;
    std::optional<RackEditorToken> rack_token;
    std::shared_ptr<quova_app_plugin_host_phase::SharedHostPhase> bootstrap_phase;
    std::shared_ptr<std::atomic<bool>> cancel_flag;
    /// Set once, when the open is cancelled.
    std::shared_ptr<CancelPhase> cancel_phase;
    std::shared_ptr<std::atomic<bool>> thread_finished;
    std::shared_ptr<std::atomic<bool>> receiver_released;
    std::size_t part = 0;
};

/// What stays visible of a cancelled open while its thread still runs.
struct CancelledOpen {
    std::string label;
    std::optional<RackEditorToken> rack_token;
    std::shared_ptr<CancelPhase> cancel_phase;
    std::shared_ptr<std::atomic<bool>> thread_finished;
    std::shared_ptr<std::atomic<bool>> receiver_released;
    std::size_t part = 0;
};

/// The close result: nothing, or the failure to show.
using CloseResult = std::optional<std::string>;

/// A session on the session lane, whose close result is awaited.
struct ClosingSession {
    base::Receiver<CloseResult> result;
    std::string label;
    std::optional<RackEditorToken> rack_token;
    Clock::time_point started;
    std::size_t part = 0;
    std::uint64_t serial = 0;
};

/// What the session lane closes.
struct SessionRetirementCommand {
    base::Sender<CloseResult> result;
    std::unique_ptr<EditorSession> session;
};

/// A re-show the pump thread has not answered yet.
struct PendingRaise {
    base::Receiver<RaiseCompletion> result;
    std::string label;
    Clock::time_point started;
    std::shared_ptr<SharedEditorLink> link;
    std::size_t part = 0;
    std::uint64_t serial = 0;
};

/// A part-instrument change waiting for the miscellaneous lane; none removes the part's instrument.
struct DeferredInstrumentMutation {
    std::optional<quova_app_racks::PartInstrument> instrument;
    std::size_t part = 0;
    bool holds_editor = false;  // the editor's part stays held while the change waits
};

/// Finishes the session's worker on the session lane and sends the close result.
void close_editor_session(SessionRetirementCommand command);

/// The controller's two lanes: one drops values of any type, one closes editor sessions.
struct CaptureRetirement {
    MiscellaneousRetirement miscellaneous;
    RetirementLane<SessionRetirementCommand> sessions{"quova-plugin-session-retire", close_editor_session};

    /// Boxes the value and hands it to the miscellaneous lane; the caller found that lane idle first.
    template <class U>
    void retire(U value) {
        miscellaneous.retire(std::move(value));
    }
    [[nodiscard]] RetirementLane<RetiredValue>& misc_lane() { return miscellaneous.lane(); }
    [[nodiscard]] const RetirementLane<RetiredValue>& misc_lane() const { return miscellaneous.lane(); }
    /// Polls the miscellaneous lane; true when it can take a value.
    [[nodiscard]] bool misc_idle_after_poll() {
        misc_lane().poll();
        return misc_lane().idle();
    }
    /// Polls the session lane; true when it can take a session.
    [[nodiscard]] bool sessions_idle_after_poll() {
        sessions.poll();
        return sessions.idle();
    }
};

/// The serial after `serial`; 0 and the largest value are followed by 1, so 0 is never used.
[[nodiscard]] constexpr std::uint64_t next_serial(std::uint64_t serial) {
    return serial == 0 || serial == UINT64_MAX ? 1 : serial + 1;
}

}  // namespace quova_app_editors
