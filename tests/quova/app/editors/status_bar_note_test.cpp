/*
 * Checks which note the status bar shows when several apply: the wait for the live instrument
 * beats the others, then the first filled one wins.
 */
#include "quova/app/editors/status_bar_note.h"

#include <gtest/gtest.h>

namespace quova_app_editors {
namespace {

using quova_app_support::i18n::Lang;

TEST(StatusBarNote, TheWaitForTheLiveInstrumentComesFirstThenTheFirstJobLine) {
    // The empty first slot is passed over.
    const StatusBarNotes notes{std::nullopt, "Export: Rendering audio (3 s / 1 h)", "later"};
    EXPECT_EQ(status_bar_note(Lang::English, true, notes),
              "Opening the editor when the track's live instrument has stopped…");
    EXPECT_EQ(status_bar_note(Lang::English, false, notes), "Export: Rendering audio (3 s / 1 h)");
    EXPECT_EQ(status_bar_note(Lang::English, false, {}), std::nullopt);
}

}  // namespace
}  // namespace quova_app_editors
