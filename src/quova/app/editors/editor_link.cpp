/*
 * Talks to an editor's worker (note events, parameter edit drains and the final stop) and turns
 * failures into text for the user. A failure judged fatal drops the combined session and keeps its
 * text in `death`, which later drains report. A drain takes the shared mutex only if it is free,
 * so it never waits for another holder. Finishing consumes the session in a fixed order:
 * note-offs, panic, stopping the audition, then finishing the control.
 */
#include "quova/app/editors/editor_link.h"

#include <string>
#include <utility>

#include "base/overloaded.h"
#include "base/unicode.h"

namespace quova_app_editors {

namespace {

namespace wer = kavlo_isolation::workereditorrealtime;
using EditorKind = kavlo_isolation::workereditor::WorkerEditorError::Kind;

/// A note-off that names no particular note instance.
constexpr std::int32_t no_note_id = -1;

/// The editor refusals after which the plug-in is simply not drained any more.
[[nodiscard]] bool means_unsupported(const wer::WorkerEditorRealtimeError& error) {
    // Null when the variant holds the real-time error, which therefore never counts as
    // unsupported.
    const auto* editor = std::get_if<kavlo_isolation::workereditor::WorkerEditorError>(&error.value);
    return editor != nullptr &&
           (editor->kind == EditorKind::Refused || editor->kind == EditorKind::UnsupportedOnPlatform);
}

// Only an end by signal counts as a crash; a missing status or a nonzero exit code does not.
[[nodiscard]] bool crashed(const std::optional<kavlo_isolation::workereditor::WorkerExitStatus>& exit) {
    return exit && exit->kind == tunla::session::ChildExitStatus::Kind::Signaled;
}

struct Description {
    std::string text;
    bool fatal = false;
};

// Real-time errors, timeouts and failed sessions are fatal; other editor errors leave the session
// usable. `operation` is a verb phrase used only for the latter: "read edits from" gives "Could
// not read edits from X's editor: ...". The fatal editor texts name the operation recorded in the
// error instead.
[[nodiscard]] Description describe(std::string_view name, std::string_view operation,
                                   const wer::WorkerEditorRealtimeError& error) {
    const std::string who(name);
    return std::visit(
        base::overloaded{
            [&](const kavlo_isolation::worker_realtime::WorkerRealtimeError&) {
                return Description{who + "'s combined editor/audio worker stopped responding.", true};
            },
            [&](const kavlo_isolation::workereditor::WorkerEditorError& editor) {
                switch (editor.kind) {
                    case EditorKind::TimedOut:
                        return Description{who + "'s editor took too long to answer during " + editor.operation +
                                               " and was stopped. Your last saved edit is intact.",
                                           true};
                    case EditorKind::SessionFailed:
                        if (crashed(editor.exit)) {
                            return Description{
                                who +
                                    "'s editor stopped: the plug-in crashed its editor process. Your last saved "
                                    "edit is intact.",
                                true};
                        }
                        return Description{who + "'s editor stopped responding during " + editor.operation + ".", true};
                    default:
                        return Description{"Could not " + std::string(operation) + " " + who +
                                               "'s editor: " + kavlo_isolation::workereditor::message(editor),
                                           false};
                }
            },
        },
        error.value);
}

}  // namespace

// A label of only blanks counts as missing, so the class id is shown rather than an empty name.
std::string editor_name(std::string_view label, std::string_view class_id) {
    return std::string(base::is_blank(label) ? class_id : label);
}

std::string EditorLink::name() const {
    return editor_name(label, class_id);
}

// Changes `combined` and `death`, so the shared mutex must be held, as try_drain_gestures does.
// After a fatal error the worker session is gone; after any other it stays and can be used again.
std::string EditorLink::note_error(std::string_view operation, const wer::WorkerEditorRealtimeError& error) {
    Description description = describe(name(), operation, error);
    if (description.fatal) {
        combined.reset();
        death = description.text;
    }
    return description.text;
}

// True means the note-off was queued, the reverse of what send_event answers.
bool release_audition_note(const quova_audio::audition::EditorRealtimeAudition& audition, std::uint8_t channel,
                           std::uint8_t note) {
    // The audition answers true when it could not queue the event.
    return !audition.send_event(
        kavlo::realtime::command::Event{0, kavlo::realtime::event::NoteOff{channel, note, 0, no_note_id}, 0});
}

// As with the release, true means the event was queued, not that the plug-in has played it.
bool start_audition_note(const quova_audio::audition::EditorRealtimeAudition& audition, std::uint8_t channel,
                         std::uint8_t note, std::uint8_t velocity) {
    return !audition.send_event(
        kavlo::realtime::command::Event{0, kavlo::realtime::event::NoteOn{channel, note, velocity, no_note_id}, 0});
}

// The phrase completes "worker exited ...": exit code 3 gives "with status 3", and signal 11 with
// a dump gives "by signal 11 (core dumped)".
std::string describe_exit(const std::optional<kavlo_isolation::workereditor::WorkerExitStatus>& exit) {
    using Kind = tunla::session::ChildExitStatus::Kind;
    if (!exit) {
        return "without a status";
    }
    switch (exit->kind) {
        case Kind::Exited:
            return "with status " + std::to_string(exit->code);
        case Kind::Signaled:
            return "by signal " + std::to_string(exit->signal) + (exit->dumped_core ? " (core dumped)" : "");
        case Kind::AlreadyReaped:
            return "after it had already been reaped";
    }
    // Reached only when the kind is none of the cases above.
    return "without a status";
}

// A missing or already reaped status is not clean, because neither shows an exit code of 0.
bool exited_cleanly(const std::optional<kavlo_isolation::workereditor::WorkerExitStatus>& exit) {
    return exit && exit->kind == tunla::session::ChildExitStatus::Kind::Exited && exit->code == 0;
}

// Takes the session by value, so it is used up on failure too and cannot be retried. The error is
// text ready to be put in a message.
base::Result<FinishedWorker, std::string> finish_with_note_offs(CombinedEditorSession session,
                                                                std::span<const std::uint8_t> notes,
                                                                std::uint8_t channel) {
    // Results are ignored here: a note-off that cannot be queued must not keep the worker from
    // being stopped, and the panic follows in any case.
    for (const std::uint8_t note : notes) {
        (void)release_audition_note(session.audition, channel, note);
    }
    (void)session.audition.panic();
    // The audition has to stop first, because finishing the control takes the stopped audition as
    // an argument.
    auto stopped = quova_audio::audition::EditorRealtimeAudition::into_stopped(std::move(session.audition));
    if (!stopped) {
        return base::fail(std::move(stopped).error());
    }
    auto finished = wer::WorkerEditorRealtimeControl::finish(std::move(session.control), std::move(*stopped));
    if (!finished) {
        return base::fail(wer::message(finished.error()));
    }
    FinishedWorker worker{std::nullopt, finished->exit};
    // Empty state bytes are reported as no state, so a caller never mistakes them for a captured
    // one.
    if (!finished->component_state.empty()) {
        worker.state = std::move(finished->component_state);
    }
    return worker;
}

// Busy means another thread holds the link and nothing was read, so the edits can be drained on a
// later call. With the session gone, the answer repeats the recorded cause of death, or a general
// text if there is none.
DrainAnswer try_drain_gestures(SharedEditorLink& shared, bool audio_unit, std::string_view name) {
    const std::unique_lock lock(shared.mutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        return DrainBusy{};
    }
    EditorLink& link = shared.link;
    if (!link.combined) {
        return DrainError{link.death.value_or(std::string(name) + "'s editor is no longer open.")};
    }
    // Generic so that one body serves both kinds of edit list. Only the number of edits is passed
    // on; the list itself is dropped here.
    const auto count = [&](auto edits) -> DrainAnswer {
        if (edits) {
            return DrainedEdits{edits->size()};
        }
        // Tested before note_error so that a refusal becomes its own answer instead of an error
        // text, and the session stays open.
        if (means_unsupported(edits.error())) {
            return DrainUnsupported{};
        }
        return DrainError{link.note_error("read edits from", edits.error())};
    };
    return audio_unit ? count(link.combined->control.take_audio_unit_parameter_edits())
                      : count(link.combined->control.take_parameter_edits());
}

}  // namespace quova_app_editors
