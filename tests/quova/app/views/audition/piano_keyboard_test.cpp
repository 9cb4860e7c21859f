#include "quova/app/views/audition/piano_keyboard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gui/harness.h"
#include "gui/panel.h"
#include "quova/app/support/palettes.h"

namespace quova_app_views::piano_keyboard {
namespace {

using ::testing::ElementsAre;

const gui::Rect kArea{{0, 0}, {280, kKeyboardHeight}};  // white keys 20 wide

TEST(PianoKeyboard, TwoOctavesFromTheOctavesCWithBlackKeysLast) {
    const auto list = keys(kArea, 4);
    ASSERT_EQ(list.size(), 24U);
    EXPECT_EQ(list.front().note, 60);
    EXPECT_EQ(note_label(list.front().note), "C4");
    EXPECT_EQ(note_label(list[7].note), "C5");
    EXPECT_EQ(note_label(list[13].note), "B5");
    EXPECT_EQ(list[13].note, 83);
    EXPECT_FALSE(list[13].black);
    EXPECT_TRUE(list[14].black);
    // C♯ straddles the boundary of C and D: 0.3 of a key to its left, 0.6 wide, 0.62 of the height.
    EXPECT_EQ(list[14].rect, gui::Rect({14, 0}, {26, 0.62F * kKeyboardHeight}));
    EXPECT_EQ(note_label(1), "C♯-1");

    // The top octave stops at G 127: its A, B, G♯ and A♯ are left out and their slots stay empty.
    const auto top = keys(kArea, 8);
    EXPECT_EQ(top.size(), 12U + 8U);
    EXPECT_EQ(std::max_element(top.begin(), top.end(), [](auto a, auto b) { return a.note < b.note; })->note, 127);
}

class Keyboard : public ::testing::Test {
  protected:
    gui::Harness h{quova_app_support::theme::font_definitions(), {400, 300}};
    std::vector<std::uint8_t> held;
    bool enabled = true;
    gui::Rect area;

    void SetUp() override {
        h.set_body([this](gui::Context& ctx) {
            gui::CentralPanel().show(ctx, [this](gui::Ui& ui) {
                ui.set_width(280);
                if (!enabled) {
                    ui.disable();
                }
                area = ui.available_rect_before_wrap();
                held = show(ui, 4);
            });
        });
        h.step();
    }
    // The middle of white key `slot`, low enough to miss the black keys.
    gui::Vec2 white(int slot) const {
        const float width = area.width() / 14;
        return {area.left() + (static_cast<float>(slot) + 0.5F) * width, area.top() + kKeyboardHeight - 10};
    }
};

TEST_F(Keyboard, APressHoldsAKeyAndSlidingMovesTheNote) {
    h.press(white(0));
    h.step();
    EXPECT_THAT(held, ElementsAre(60));
    h.move_pointer(white(1));
    h.step();
    EXPECT_THAT(held, ElementsAre(62));
    // Between C and D near the top lies C♯, which is found first.
    const float width = area.width() / 14;
    h.move_pointer({area.left() + width, area.top() + 10});
    h.step();
    EXPECT_THAT(held, ElementsAre(61));
    h.release(white(1));
    h.step();
    EXPECT_TRUE(held.empty());
}

TEST_F(Keyboard, TabThenSpacePlaysTheFocusedKeyOnceUntilSpaceOrTheWindowLetsGo) {
    h.key(gui::Key::Tab);
    h.step();
    h.push(gui::event::Key{.key = gui::Key::Space, .pressed = true});
    h.step();
    EXPECT_THAT(held, ElementsAre(60));
    // The mouse on the same key adds nothing: the note is held once.
    h.press(white(0));
    h.step();
    EXPECT_THAT(held, ElementsAre(60));
    h.release(white(0));
    h.step();
    h.push(gui::event::Key{.key = gui::Key::Space, .pressed = false});
    h.step();
    EXPECT_TRUE(held.empty());

    h.push(gui::event::Key{.key = gui::Key::Space, .pressed = true});
    h.step();
    ASSERT_THAT(held, ElementsAre(60));
    h.push(gui::event::WindowFocused{false});
    h.step();
    EXPECT_TRUE(held.empty());
}

TEST_F(Keyboard, APressThatStartsOutsideSoundsNothingAndADisabledKeyboardNothingAtAll) {
    h.press({area.left() + 10, area.top() + kKeyboardHeight + 40});
    h.step();
    h.move_pointer(white(2));
    h.step();
    EXPECT_TRUE(held.empty());
    h.release(white(2));
    h.step();

    enabled = false;
    h.press(white(2));
    h.step();
    EXPECT_TRUE(held.empty());
}

}  // namespace
}  // namespace quova_app_views::piano_keyboard
