/*
 * Draws the save prompt, the plugin error notice and the audition window in a headless harness and
 * checks what a user would see and click. The drawing functions report through a NativeShellAction
 * that the test owns and the body lambda captures by reference, so a click is judged by reading
 * that object afterwards. The order is the same throughout: set the body, run it until there is
 * something to find, then look up texts or click them. A guard_choice of 255 means that no answer
 * has been given.
 */
#include "quova/app/views/unsaved_guard.h"

#include <gtest/gtest.h>

#include "gui/harness.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/palettes.h"
#include "quova/app/views/audition/audition_window.h"
#include "quova/app/views/plugin_editor_error.h"

namespace quova_app_views {
namespace {

namespace i18n = quova_app_support::i18n;

// Pairs a button's text, which is also how the harness finds it, with the guard_choice that
// clicking it must leave behind.
struct Answer {
    const char* key;
    std::uint8_t expected;
};

class UnsavedGuard : public ::testing::TestWithParam<Answer> {};

// Runs once per Answer. Both texts of the prompt are asserted before the click, so a prompt that
// was not drawn fails there and not as a wrong choice.
TEST_P(UnsavedGuard, EachKeyAnswersThePrompt) {
    gui::Harness h{quova_app_support::theme::font_definitions(), {1200, 800}};
    quova_app_shell::NativeShellAction action;
    h.set_body([&](gui::Context& ctx) { unsaved_guard_modal(ctx, "Reel", action); });
    h.run();
    ASSERT_TRUE(h.find("Save changes to “Reel”?").has_value());
    ASSERT_TRUE(h.find("Your changes will be lost if you don't save them.").has_value());
    ASSERT_TRUE(h.click(GetParam().key));
    EXPECT_EQ(action.guard_choice, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Keys, UnsavedGuard,
                         ::testing::Values(Answer{"Save", kGuardSave}, Answer{"Don't Save", kGuardDiscard},
                                           Answer{"Cancel", kGuardCancel}));

TEST(UnsavedGuardStays, EscapeAndClicksBesideItLeaveItOpen) {
    gui::Harness h{quova_app_support::theme::font_definitions(), {1200, 800}};
    quova_app_shell::NativeShellAction action;
    h.set_body([&](gui::Context& ctx) { unsaved_guard_modal(ctx, "Reel", action); });
    h.run();
    // Escape gets a frame of its own before the click near the top left corner, so each way of
    // leaving the prompt is tried separately. Neither may write a choice or close it.
    h.key(gui::Key::Escape);
    h.step();
    h.click_at({10, 10});
    h.run();
    EXPECT_EQ(action.guard_choice, 255);
    EXPECT_TRUE(h.find("Cancel").has_value());
}

TEST(UnsavedGuardStays, CancelSitsAtTheRightEndOfTheRow) {
    gui::Harness h{quova_app_support::theme::font_definitions(), {1200, 800}};
    quova_app_shell::NativeShellAction action;
    h.set_body([&](gui::Context& ctx) { unsaved_guard_modal(ctx, "Reel", action); });
    h.run();
    const auto save = h.find("Save");
    const auto discard = h.find("Don't Save");
    const auto cancel = h.find("Cancel");
    ASSERT_TRUE(save && discard && cancel);
    // Strict comparisons of one button's right edge with the next one's left edge prove both the
    // order and that the buttons do not overlap.
    EXPECT_LT(save->rect.max.x, discard->rect.min.x);
    EXPECT_LT(discard->rect.max.x, cancel->rect.min.x);
    EXPECT_FLOAT_EQ(save->rect.center().y, cancel->rect.center().y);
}

TEST(UnsavedGuardStays, SpanishUsesTheTranslatedTemplate) {
    i18n::set_active(i18n::Lang::Spanish);
    gui::Harness h{quova_app_support::theme::font_definitions(), {1200, 800}};
    quova_app_shell::NativeShellAction action;
    h.set_body([&](gui::Context& ctx) { unsaved_guard_modal(ctx, i18n::tr("Untitled"), action); });
    h.run();
    // The expected text is built while Spanish is still active. English is restored before the
    // checks because the active language is shared state that would carry over into later tests.
    const std::string expected = i18n::tr_fmt("Save changes to “{}”?", {i18n::tr("Untitled")});
    i18n::set_active(i18n::Lang::English);
    // If both strings fell back to English, the lookup below would succeed on untranslated text;
    // this check rules that out.
    EXPECT_NE(expected, "Save changes to “Untitled”?");
    EXPECT_TRUE(h.find(expected).has_value());
}

TEST(PluginEditorError, DismissClearsOnlyTheErrorWindow) {
    gui::Harness h{quova_app_support::theme::font_definitions(), {1200, 800}};
    quova_app_shell::NativeShellAction action;
    h.set_body(
        [&](gui::Context& ctx) { plugin_editor_error_window(ctx, "The editor's worker ended by signal 11.", action); });
    h.run();
    ASSERT_TRUE(h.find("The editor's worker ended by signal 11.").has_value());
    ASSERT_TRUE(h.click("Dismiss"));
    EXPECT_TRUE(action.editor_error_dismissed);
    // Dismissing the notice must not count as an answer to the save prompt, so the choice keeps
    // its unanswered value.
    EXPECT_EQ(action.guard_choice, 255);
}

TEST(PluginEditorError, ALongErrorScrollsAboveTheStatusBar) {
    std::string error;
    // Forty lines are more than the text area can show, so the notice has to scroll instead of
    // growing with its text.
    for (int i = 1; i <= 40; ++i)
        error += "line " + std::to_string(i) + " of the editor's report\n";
    for (const gui::Vec2 screen : {gui::Vec2{1200, 800}, gui::Vec2{1000, 640}}) {
        gui::Harness h{quova_app_support::theme::font_definitions(), screen};
        quova_app_shell::NativeShellAction action;
        h.set_body([&](gui::Context& ctx) { plugin_editor_error_window(ctx, error, action); });
        h.run();
        const auto dismiss = h.find("Dismiss");
        ASSERT_TRUE(dismiss.has_value());
        // Anchored 18 points from the right and 42 from the bottom; the text area is at most 220 points high.
        EXPECT_NEAR(dismiss->rect.max.x, screen.x - 18, 24);
        // On the 800 point screen the button must end above 758 and start below 418; on the 640
        // point screen the limits are 598 and 258. The 340 leaves 120 points for what surrounds
        // the text area.
        EXPECT_LT(dismiss->rect.max.y, screen.y - 42);
        EXPECT_GT(dismiss->rect.min.y, screen.y - 42 - 340);
    }
}

TEST(PluginEditorError, TheAuditionWindowStandsAboveTheNoticeOfTheSameCorner) {
    std::string short_error = "The editor's worker ended by signal 11.";
    std::string long_error;
    for (int i = 1; i <= 12; ++i)
        long_error += "line " + std::to_string(i) + " of the editor's report\n";
    // The short and the long error give notices of different heights, so a fixed offset for the
    // audition window could not pass both.
    for (const std::string* error : {&short_error, &long_error}) {
        for (const gui::Vec2 screen : {gui::Vec2{1200, 800}, gui::Vec2{1600, 1000}}) {
            gui::Harness h{quova_app_support::theme::font_definitions(), screen};
            quova_app_shell::NativeShellAction action;
            audition::AuditionOutput audition;
            h.set_body([&](gui::Context& ctx) {
                // The notice has to be drawn first, because its result tells the audition window
                // in the same frame what to stay above.
                const auto notice = plugin_editor_error_window(ctx, *error, action);
                audition::audition_window(ctx, audition::screenshot_audition_ui_view(), audition, notice);
            });
            h.run();
            const auto dismiss = h.find("Dismiss");
            const auto hint = h.find("Hold a piano key to play. Tab + Space also works.");
            const auto stop = h.find("Stop all notes");
            ASSERT_TRUE(dismiss && hint && stop);
            const auto title = h.find("Plugin editor");
            ASSERT_TRUE(title.has_value());
            // The audition's last row ends above the notice's title, whatever the notice's height.
            EXPECT_LT(std::max(hint->rect.max.y, stop->rect.max.y), title->rect.min.y);
            EXPECT_LT(dismiss->rect.max.y, screen.y - 42);
        }
    }
}

TEST(PluginEditorError, WithoutANoticeTheAuditionKeepsItsCornerPlace) {
    gui::Harness h{quova_app_support::theme::font_definitions(), {1200, 800}};
    audition::AuditionOutput audition;
    h.set_body([&](gui::Context& ctx) {
        audition::audition_window(ctx, audition::screenshot_audition_ui_view(), audition, std::nullopt);
    });
    h.run();
    const auto stop = h.find("Stop all notes");
    ASSERT_TRUE(stop.has_value());
    // With no notice the last row must end between 614 and 674 on this 800 point screen. The lower
    // limit catches a window that was pushed up although nothing stands beneath it.
    EXPECT_LT(stop->rect.max.y, 800 - 126);
    EXPECT_GT(stop->rect.max.y, 800 - 126 - 60);
}

}  // namespace
}  // namespace quova_app_views
