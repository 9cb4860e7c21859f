// The one note the status bar shows for plug-in work: the wait for a part's live instrument before its editor
// opens, else the first of the running jobs' status lines.
#pragma once

#include <optional>
#include <string>

#include "quova/app/support/i18n.h"

namespace quova_app_editors {

struct StatusBarNotes {
    std::optional<std::string> first;  // the export's phase line while an export runs, else the editor's
    std::optional<std::string> second;
    std::optional<std::string> third;
};

/// "Opening the editor when the track's live instrument has stopped…" (translated) while an open waits for
/// the live instrument; otherwise the first note present.
[[nodiscard]] std::optional<std::string> status_bar_note(quova_app_support::i18n::Lang lang,
                                                         bool open_waits_for_live_instrument,
                                                         const StatusBarNotes& notes);

}  // namespace quova_app_editors
