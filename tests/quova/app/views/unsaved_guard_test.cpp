#include "quova/app/views/unsaved_guard.h"

#include <gtest/gtest.h>

#include "gui/harness.h"
#include "quova/app/support/palettes.h"

namespace quova_app_views {
namespace {

struct Answer {
    const char* button;
    std::uint8_t expected;
};

class UnsavedGuard : public ::testing::TestWithParam<Answer> {};

TEST_P(UnsavedGuard, EachButtonAnswersThePrompt) {
    gui::Harness h{quova_app_support::theme::font_definitions(), {1200, 800}};
    quova_app_shell::NativeShellAction action;
    h.set_body([&](gui::Context& ctx) { unsaved_guard_modal(ctx, "Reel", action); });
    h.run();
    ASSERT_TRUE(h.find("Save changes to “Reel”?").has_value());
    ASSERT_TRUE(h.find("Your changes will be lost if you don't save them.").has_value());
    ASSERT_TRUE(h.click(GetParam().button));
    EXPECT_EQ(action.guard_choice, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Buttons, UnsavedGuard,
                         ::testing::Values(Answer{"Save", kGuardSave}, Answer{"Don't Save", kGuardDiscard}));

TEST(UnsavedGuardEscape, EscapeCancels) {
    gui::Harness h{quova_app_support::theme::font_definitions(), {1200, 800}};
    quova_app_shell::NativeShellAction action;
    h.set_body([&](gui::Context& ctx) { unsaved_guard_modal(ctx, "Reel", action); });
    h.run();
    h.key(gui::Key::Escape);
    h.step();
    EXPECT_EQ(action.guard_choice, kGuardCancel);
}

}  // namespace
}  // namespace quova_app_views
