/*
 * Picks one status line by testing the candidates in a fixed order and returning the first that
 * speaks, so moving a test changes its priority. Empty text counts as absent, which keeps a blank
 * note from hiding a later one.
 */
#include "quova/app/frame/status_note.h"

#include "quova/app/support/i18n.h"

namespace quova_app_frame {

namespace {

constexpr std::string_view kEditorWaitsForVoice = "Opening the editor when the track's live instrument has stopped…";

bool present(const std::optional<std::string>& text) {
    return text && !text->empty();
}

}  // namespace

std::optional<std::string> compose_status_note(const StatusNoteInputs& in) {
    if (in.recovery_gave_up && present(in.recovery_message)) {
        return in.recovery_message;
    }
    if (in.editor_waits_for_voice) {
        return std::string(quova_app_support::i18n::tr(kEditorWaitsForVoice));
    }
    if (present(in.phase_text)) {
        return in.phase_text;
    }
    if (present(in.lane_strip_message)) {
        return in.lane_strip_message;
    }
    // The age test is strict: a note shown at 0 s still speaks at 4.9 s and is gone at exactly 5
    // s, unless `stays` is set.
    std::optional<std::string> transient;
    if (in.transient && !in.transient->text.empty() &&
        (in.transient->stays || in.now - in.transient->at < kTransientNoteLife)) {
        transient = in.transient->text;
    }
    // The newest outcome of what the musician did speaks: a file notice stands until a later note is shown, and
    // speaks again once that note has gone.
    if (in.second_notice && !in.second_notice->text.empty() &&
        (!transient || in.second_notice->at >= in.transient->at)) {
        // At equal times the file notice wins over the transient note.
        return in.second_notice->text;
    }
    // Neither message hides the other here, since recovery can outlast several notes.
    if (present(in.recovery_message) && transient) {
        return *in.recovery_message + " · " + *transient;
    }
    if (present(in.recovery_message)) {
        return in.recovery_message;
    }
    if (transient) {
        return transient;
    }
    if (present(in.standing_notice)) {
        return in.standing_notice;
    }
    return std::nullopt;
}

}  // namespace quova_app_frame
