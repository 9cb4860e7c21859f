/*
 * Runs gui bodies through a test harness and checks how layers stack, take input and ask for
 * further frames. A test installs a body closure, runs it so that widgets have known places, feeds
 * clicks, keys or other events, and then reads captured variables, widgets looked up by label, or
 * the last output. The closures capture locals by reference, so changing a local between runs
 * changes what the next frame shows. The order run, input, check matters: a lookup finds only what
 * an earlier frame laid out.
 */
#include <gtest/gtest.h>

#include <thread>

#include "gui/harness.h"
#include "gui/menu.h"
#include "gui/modal.h"
#include "gui/panel.h"
#include "gui/text_edit.h"
#include "gui/widgets.h"
#include "gui/window.h"
#include "test_fonts.h"

namespace {

using namespace gui;

class LayersTest : public ::testing::Test {
  protected:
    Harness h{gui_test::test_fonts(), {800, 600}};
};

TEST_F(LayersTest, ModalBlocksWhatLiesBehindAndAsksToCloseOnEscape) {
    int behind = 0, inside = 0;
    bool open = true, should_close = false;
    h.set_body([&](Context& ctx) {
        CentralPanel().show(ctx, [&](Ui& ui) {
            if (ui.button("Behind").clicked())
                ++behind;
        });
        // The modal only reports that it wants to close. It stays up until the test clears this
        // flag, as an owner would.
        if (open) {
            ModalResponse m = Modal(Id::of("about")).show(ctx, [&](Ui& ui) {
                if (ui.button("Inside").clicked())
                    ++inside;
            });
            // The body can run for several frames before the test looks, so the request is
            // latched. A plain assignment would let a later frame without a request overwrite it.
            should_close = should_close || m.should_close;
        }
    });
    h.run();
    h.run();
    // A click behind reaches only the backdrop, which asks the owner to close; one inside does not.
    ASSERT_TRUE(h.click("Behind"));
    EXPECT_EQ(behind, 0);
    EXPECT_TRUE(should_close);
    // Clears the latch so that the inside click is judged by itself and not by the backdrop click
    // before it.
    should_close = false;
    ASSERT_TRUE(h.click("Inside"));
    EXPECT_EQ(inside, 1);
    EXPECT_FALSE(should_close);
    h.key(Key::Escape);
    h.run();
    EXPECT_TRUE(should_close);
    // With the modal no longer shown, the same click that the backdrop caught before must reach
    // the button behind, so the count goes from 0 to 1.
    open = false;
    h.run();
    ASSERT_TRUE(h.click("Behind"));
    EXPECT_EQ(behind, 1);
}

TEST_F(LayersTest, APopupOpenedFromAModalLiesAboveItAndTakesClicks) {
    int picked = 0, covered = 0;
    h.set_body([&](Context& ctx) {
        Modal(Id::of("settings")).show(ctx, [&](Ui& ui) {
            ui.menu_button("Pick", [&](Ui& menu) {
                if (menu.button("Choice").clicked())
                    ++picked;
            });
            // The dialog's own widget right under the popup.
            if (ui.add_sized({200, 120}, Button("Covered")).clicked())
                ++covered;
        });
    });
    h.run();
    h.run();
    ASSERT_TRUE(h.click("Pick"));
    ASSERT_TRUE(h.click("Choice"));
    EXPECT_EQ(picked, 1);
    // Zero here shows that the click on the popup's entry was not passed on to the dialog's button
    // under it as well.
    EXPECT_EQ(covered, 0);
}

TEST_F(LayersTest, AModalWhoseSizeChangedAsksForTheFrameThatCentresIt) {
    float width = 200;
    h.set_body([&](Context& ctx) {
        Modal(Id::of("about")).show(ctx, [&](Ui& ui) { ui.add_sized({width, 100}, Label("Body")); });
    });
    EXPECT_EQ(h.step().repaint_delay, 0);  // first shown: its size was not known
    h.run();
    // A delay of 0 asks for another frame at once. Anything above it means the layout has settled.
    EXPECT_GT(h.output().repaint_delay, 0);
    // The harness screen is 800 wide, so a centred body has its middle at 400, whatever its own
    // width is.
    const float centred = h.find("Body")->rect.center().x;
    EXPECT_NEAR(centred, 400, 1);
    // The body reads this variable by reference, so the next step meets a size that differs from
    // the one the modal was last placed with.
    width = 400;
    EXPECT_EQ(h.step().repaint_delay, 0);
    h.run();
    EXPECT_NEAR(h.find("Body")->rect.center().x, 400, 1);
}

TEST_F(LayersTest, TooltipShowsAfterThePointerRests) {
    h.set_body([&](Context& ctx) {
        CentralPanel().show(ctx, [&](Ui& ui) { ui.button("Loop").on_hover_text("Repeat the selected bars"); });
    });
    h.run();
    ASSERT_TRUE(h.hover("Loop"));
    // Hovering alone must not show the text. This check keeps the later one from passing on a
    // tooltip that appears at once.
    EXPECT_FALSE(h.find("Repeat the selected bars"));
    // Moves the harness's time on by 0.6 s with the pointer at rest, so the test does not have to
    // sleep.
    h.advance_time(0.6);
    h.run();
    h.run();
    EXPECT_TRUE(h.find("Repeat the selected bars"));
}

TEST_F(LayersTest, ContextMenuOpensAtTheSecondaryClickAndClosesOnAPick) {
    int copies = 0;
    h.set_body([&](Context& ctx) {
        CentralPanel().show(ctx, [&](Ui& ui) {
            // The label is made to sense clicks and its text selection is turned off, so that the
            // response the menu hangs on receives the secondary click.
            Response r = ui.add(Label("Message text").sense(Sense::click()).selectable(false));
            r.context_menu([&](Ui& m) {
                if (m.button("Copy").clicked())
                    ++copies;
            });
        });
    });
    h.run();
    auto msg = h.find("Message text");
    ASSERT_TRUE(msg);
    h.click_at(msg->rect.center(), PointerButton::Secondary);
    h.run();
    auto copy = h.find("Copy");
    ASSERT_TRUE(copy);
    // The click was at the label's centre, so the menu's left edge must lie there or further
    // right. One pixel is allowed for rounding.
    EXPECT_GE(copy->rect.left(), msg->rect.center().x - 1);
    ASSERT_TRUE(h.click("Copy"));
    EXPECT_EQ(copies, 1);
    h.run();
    EXPECT_FALSE(h.find("Copy"));
}

TEST_F(LayersTest, WindowsCloseThroughTheirFlagAndComeToTheFront) {
    bool open = true;
    h.set_body([&](Context& ctx) {
        Window("Presets").open(&open).default_pos({40, 40}).show(ctx, [](Ui& ui) { ui.label("Strings"); });
    });
    h.run();
    h.run();
    ASSERT_TRUE(h.find("Strings"));
    // The close button is found by its multiplication sign and its role. Clicking it writes false
    // through the pointer given to open().
    ASSERT_TRUE(h.click("\u00d7", WidgetRole::Button));
    EXPECT_FALSE(open);
    h.run();
    EXPECT_FALSE(h.find("Strings"));
}

TEST_F(LayersTest, RepaintRequestsArriveFromOtherThreads) {
    h.set_body([](Context&) {});
    h.run();
    // An empty body asks for no further frame, which shows as an infinite delay. That is the
    // baseline the worker's request has to lower.
    EXPECT_TRUE(std::isinf(h.output().repaint_delay));
    RepaintHandle handle = h.ctx().repaint_handle();
    std::thread worker([handle] { handle.request_repaint_after(0.25); });
    // Joining before the step means the request has been made by the time the frame runs, so the
    // result does not depend on thread timing.
    worker.join();
    h.step();
    EXPECT_LE(h.output().repaint_delay, 0.25);
}

TEST_F(LayersTest, InputMethodCompositionIsReplacedByItsCommit) {
    std::string text = "Ma";
    h.set_body([&](Context& ctx) { CentralPanel().show(ctx, [&](Ui& ui) { ui.text_edit_singleline(text); }); });
    h.run();
    // The field is looked up by role with an empty label. Clicking 3 pixels inside its lower right
    // corner focuses it with the caret behind "Ma", where the composed text is then expected.
    h.click_at(h.find("", WidgetRole::TextEdit)->rect.right_bottom() - Vec2{3, 3});
    h.run();
    h.push(event::ImePreedit{"ks"});
    h.run();
    EXPECT_EQ(text, "Maks");
    // The second preedit stands in for the first: "Ma" plus "kss" gives "Makss", not "Makskss".
    // The commit then replaces "kss" in the same way.
    h.push(event::ImePreedit{"kss"});
    h.run();
    EXPECT_EQ(text, "Makss");
    h.push(event::ImeCommit{"\u00df"});
    h.run();
    EXPECT_EQ(text, "Ma\u00df");
}

TEST_F(LayersTest, SelectableLabelsCopyTheDraggedCharacters) {
    h.set_body(
        [&](Context& ctx) { CentralPanel().show(ctx, [&](Ui& ui) { ui.add(Label("Andante cantabile").extend()); }); });
    h.run();
    auto l = h.find("Andante cantabile");
    ASSERT_TRUE(l);
    // The drag starts half a pixel inside the left edge, before the first character, and ends 18
    // pixels short of the middle, so only part of the text is selected.
    h.drag(l->rect.left_top() + Vec2{0.5f, l->rect.height() / 2}, {l->rect.center().x - 18, l->rect.center().y}, 3);
    h.push(event::Copy{});
    // A single step, because the copied text is read from the output of the frame that handles the
    // copy event.
    h.step();
    ASSERT_TRUE(h.output().platform.copied_text);
    // How many characters the drag covers depends on the font's widths, so a prefix is checked and
    // not an exact string. An empty prefix would match too, hence the minimum length below.
    EXPECT_TRUE(std::string("Andante cantabile").starts_with(*h.output().platform.copied_text));
    EXPECT_GE(h.output().platform.copied_text->size(), 3u);
}

}  // namespace
