// The worker-facing side of an open plug-in editor: the link that holds the live combined editor-and-audio
// worker, shared by the UI thread (which only ever try-locks it), the pump thread, the state capture thread and
// the session retirement lane; the rule that turns a worker failure into a sentence and, for a fatal one, into
// the session's death.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "kavlo/isolation/editor_realtime_control.h"
#include "quova/audio/audition.h"

namespace quova_app_editors {

/// One live worker: its editor control and the audition that plays through it. Dropping it stops and reaps
/// the worker.
struct CombinedEditorSession {
    kavlo_isolation::workereditorrealtime::WorkerEditorRealtimeControl control;
    quova_audio::audition::EditorRealtimeAudition audition;
};

/// What a finished worker left: its last state (none when it left no state) and how it exited.
struct FinishedWorker {
    std::optional<std::vector<std::uint8_t>> state;
    std::optional<kavlo_isolation::workereditor::WorkerExitStatus> exit;
};

/// Releases the held audition notes (and sends all-notes-off), stops the audition, then closes the editor, saves
/// the plug-in's state and stops and reaps the worker.
[[nodiscard]] base::Result<FinishedWorker, std::string> finish_with_note_offs(CombinedEditorSession session,
                                                                              std::span<const std::uint8_t> notes,
                                                                              std::uint8_t channel);

/// Sends a note-off of velocity 0 through the audition; true when the audition accepted it.
[[nodiscard]] bool release_audition_note(const quova_audio::audition::EditorRealtimeAudition& audition,
                                         std::uint8_t channel, std::uint8_t note);

/// Sends a note-on through the audition; true when the audition accepted it.
[[nodiscard]] bool start_audition_note(const quova_audio::audition::EditorRealtimeAudition& audition,
                                       std::uint8_t channel, std::uint8_t note, std::uint8_t velocity);

/// "with status 3", "by signal 11", …: how a worker ended, for log lines.
[[nodiscard]] std::string describe_exit(const std::optional<kavlo_isolation::workereditor::WorkerExitStatus>& exit);
/// The worker ended normally with status 0.
[[nodiscard]] bool exited_cleanly(const std::optional<kavlo_isolation::workereditor::WorkerExitStatus>& exit);

struct EditorLink {
    std::optional<CombinedEditorSession> combined;  // empty once the worker died or was finished
    std::string class_id;
    std::string label;
    std::optional<std::string> death;  // why the worker died
    bool close_requested = false;      // the user closed the editor window

    /// The label when it has more than white space, else the class id.
    [[nodiscard]] std::string name() const;

    /// Describes a failure of `operation` ("re-show", "pump", "read edits from"). A fatal one drops the worker
    /// and becomes the death.
    std::string note_error(std::string_view operation,
                           const kavlo_isolation::workereditorrealtime::WorkerEditorRealtimeError& error);
};

struct SharedEditorLink {
    std::mutex mutex;
    EditorLink link;
};

/// The name an editor goes by in messages: its label when that has more than white space, else its class id.
[[nodiscard]] std::string editor_name(std::string_view label, std::string_view class_id);

/// The answer of a parameter-edit drain.
struct DrainBusy {};
struct DrainUnsupported {};
struct DrainedEdits {
    std::uint64_t count = 0;
};
struct DrainError {
    std::string text;
};
using DrainAnswer = std::variant<DrainBusy, DrainedEdits, DrainUnsupported, DrainError>;

/// Takes the parameter edits the user made in the editor since the last call, without waiting for the link;
/// only their count is kept.
[[nodiscard]] DrainAnswer try_drain_gestures(SharedEditorLink& shared, bool audio_unit, std::string_view name);

}  // namespace quova_app_editors
