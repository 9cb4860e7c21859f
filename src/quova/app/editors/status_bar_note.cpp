/*
 * Picks one text by precedence: the wait for a live instrument hides the other notes, then the
 * first, second and third are tried in that order.
 */
#include "quova/app/editors/status_bar_note.h"

namespace quova_app_editors {

std::optional<std::string> status_bar_note(quova_app_support::i18n::Lang lang, bool open_waits_for_live_instrument,
                                           const StatusBarNotes& notes) {
    if (open_waits_for_live_instrument) {
        return std::string(
            quova_app_support::i18n::tr_in(lang, "Opening the editor when the track's live instrument has stopped…"));
    }
    for (const auto* note : {&notes.first, &notes.second, &notes.third}) {
        // A note that is present but empty still counts and hides those after it.
        if (*note) {
            return *note;
        }
    }
    return std::nullopt;
}

}  // namespace quova_app_editors
