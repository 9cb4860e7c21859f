/*
 * Plays pointer, key, text and paste input into small windows drawn in a harness and checks what
 * buttons, text fields, scroll areas and menus make of it. click_at, key, type_text and push queue
 * their input, which step then feeds to one frame and run to as many as are needed, while click
 * finds a widget by its text and has taken effect when it returns. The bodies write their findings
 * into locals captured by reference. As a body may run for several frames per action, the tests
 * count events or keep the last value seen.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "gui/area.h"
#include "gui/harness.h"
#include "gui/menu.h"
#include "gui/panel.h"
#include "gui/scroll_area.h"
#include "gui/text_edit.h"
#include "gui/widgets.h"
#include "test_fonts.h"

namespace {

using namespace gui;

// A quick second click counts in both places: two of them give clicks 2 and doubles 1.
struct Counter {
    int clicks = 0;
    int doubles = 0;
    int secondary = 0;
};

class InteractionTest : public ::testing::Test {
  protected:
    Harness h{gui_test::test_fonts()};
    // Draws the body at once, so that the test can find its widgets, and keeps it for later
    // frames. What it captures by reference has to live until the last of them.
    void body(std::function<void(Ui&)> f) {
        h.set_body([f](Context& ctx) { CentralPanel().show(ctx, f); });
        h.run();
    }
};

TEST_F(InteractionTest, QuickClicksInOneFrameAreAllCounted) {
    Counter c;
    body([&](Ui& ui) {
        Response r = ui.button("Play");
        if (r.clicked())
            ++c.clicks;
        if (r.double_clicked())
            ++c.doubles;
        if (r.secondary_clicked())
            ++c.secondary;
    });
    auto play = h.find("Play", WidgetRole::Button);
    ASSERT_TRUE(play);
    // Two full clicks queued for a single frame: the second is kept for the next frame and seen as a double click.
    h.click_at(play->rect.center());
    h.click_at(play->rect.center());
    h.run();
    EXPECT_EQ(c.clicks, 2);
    EXPECT_EQ(c.doubles, 1);
    h.click_at(play->rect.center(), PointerButton::Secondary);
    h.run();
    EXPECT_EQ(c.secondary, 1);
    // The secondary button must not count as a click, so the total stays at the two from before.
    EXPECT_EQ(c.clicks, 2);
}

TEST_F(InteractionTest, AFrameThatTookInputIsFollowedByOneMoreAndThenNone) {
    bool on = false;
    body([&](Ui& ui) {
        ui.label(on ? "On" : "Off");
        if (ui.button("Toggle").clicked())
            on = !on;
    });
    auto toggle = h.find("Toggle", WidgetRole::Button);
    ASSERT_TRUE(toggle);
    h.click_at(toggle->rect.center());
    // The label was drawn before the click reached the button, so the frame asks to be drawn again.
    EXPECT_EQ(h.step().repaint_delay, 0);
    // This frame still shows the old text, because the label comes before the button in the body
    // and had been drawn when the value changed.
    EXPECT_TRUE(h.find("Off"));
    h.step();
    EXPECT_TRUE(h.find("On"));
    // An infinite delay means that no further frame is wanted until something happens; a finite
    // one here would keep an idle window drawing.
    EXPECT_TRUE(std::isinf(h.step().repaint_delay));
}

TEST_F(InteractionTest, PressAndDragAwayIsNoClick) {
    Counter c;
    body([&](Ui& ui) {
        if (ui.button("Stop").clicked())
            ++c.clicks;
    });
    auto stop = h.find("Stop");
    ASSERT_TRUE(stop);
    // The press starts on the button and the release comes 60 right and 40 down of its centre, off
    // the button.
    h.drag(stop->rect.center(), stop->rect.center() + Vec2{60, 40});
    EXPECT_EQ(c.clicks, 0);
}

TEST_F(InteractionTest, KeyboardActivatesTheFocusedWidgetAndTabMovesFocus) {
    Counter a, b;
    body([&](Ui& ui) {
        if (ui.button("First").clicked())
            ++a.clicks;
        if (ui.button("Second").clicked())
            ++b.clicks;
    });
    // Nothing has the focus yet, so the first Tab goes to the first widget in drawing order.
    h.key(Key::Tab);
    h.run();
    EXPECT_TRUE(h.find("First")->focused);
    h.key(Key::Tab);
    h.run();
    EXPECT_TRUE(h.find("Second")->focused);
    h.key(Key::Enter);
    h.run();
    // Enter acts on the focused button, and on that one alone.
    EXPECT_EQ(b.clicks, 1);
    EXPECT_EQ(a.clicks, 0);
}

TEST_F(InteractionTest, DisabledRegionsReportHoverButNoClicks) {
    Counter c;
    bool hovered = false;
    body([&](Ui& ui) {
        ui.scope([&](Ui& inner) {
            inner.disable();
            Response r = inner.button("Apply");
            if (r.clicked())
                ++c.clicks;
            // Gathers over the frames, since the pointer may be seen over the button in one of
            // them and not in the last.
            hovered = hovered || r.hovered();
        });
    });
    // Succeeds because the button is found; being disabled shows in the missing click, not here.
    ASSERT_TRUE(h.click("Apply"));
    EXPECT_EQ(c.clicks, 0);
    EXPECT_TRUE(hovered);
    EXPECT_FALSE(h.find("Apply")->info.enabled);
}

TEST_F(InteractionTest, LayoutsPlaceChildrenInTheirDirection) {
    body([&](Ui& ui) {
        // In this direction the first child added takes the right edge and the next one goes to
        // its left.
        ui.with_layout(Layout::right_to_left(Align::Center), [](Ui& row) {
            row.button("Right");
            row.button("Left");
        });
        ui.horizontal_wrapped([](Ui& row) {
            row.set_max_width(120);
            for (int i = 0; i < 6; ++i)
                row.button("Wrap" + std::to_string(i));
        });
    });
    auto right = h.find("Right"), left = h.find("Left");
    ASSERT_TRUE(right && left);
    EXPECT_GT(right->rect.left(), left->rect.right());
    // The panel keeps a margin of 8 between its content and the window's edge.
    EXPECT_NEAR(right->rect.right(), h.screen_size().x - 8, 1);
    auto w0 = h.find("Wrap0"), w5 = h.find("Wrap5");
    ASSERT_TRUE(w0 && w5);
    // Six buttons do not fit into 120 points, so the last must start below the bottom of the
    // first. The check after it allows one point over that width.
    EXPECT_GT(w5->rect.top(), w0->rect.bottom());
    EXPECT_LE(w5->rect.right(), w0->rect.left() + 121);
}

TEST_F(InteractionTest, TextEditTypesSelectsCopiesAndUndoes) {
    std::string text = "tempo";
    std::optional<Response> resp;
    // The response is kept for its id, with which the field's stored state is loaded further down.
    body([&](Ui& ui) { resp = ui.add(TextEdit::singleline(text).id_salt("field")); });
    auto field = h.find("", WidgetRole::TextEdit);
    ASSERT_TRUE(field);
    // Four points inside the lower right corner lies beyond the end of "tempo", so the caret lands
    // after the last letter and the typed text is appended.
    h.click_at(field->rect.right_bottom() - Vec2{4, 4});
    h.run();
    h.type_text(" giusto");
    h.run();
    EXPECT_EQ(text, "tempo giusto");
    EXPECT_TRUE(h.find("", WidgetRole::TextEdit)->focused);
    // Ctrl+Backspace removes the last word, Ctrl+A selects all, Copy hands it to the desktop.
    h.key(Key::Backspace, Modifiers{false, true, false, true});
    h.run();
    // The space before the removed word stays.
    EXPECT_EQ(text, "tempo ");
    h.key(Key::A, Modifiers{false, true, false, true});
    h.push(event::Copy{});
    // One step and no more, so that the output read next belongs to the frame that handled the
    // copy.
    h.step();
    ASSERT_TRUE(h.output().platform.copied_text.has_value());
    EXPECT_EQ(*h.output().platform.copied_text, "tempo ");
    h.run();
    // After a pause, typing over the selection is a step of its own: undo brings back what was there.
    h.advance_time(2);
    h.type_text("lento");
    h.run();
    EXPECT_EQ(text, "lento");
    h.key(Key::Z, Modifiers{false, true, false, true});
    h.run();
    EXPECT_EQ(text, "tempo ");
    // The state is readable from outside.
    auto state = TextEditState::load(h.ctx(), resp->id);
    ASSERT_TRUE(state && state->cursor);
    // Undo puts the caret behind the sixth character, at the end of "tempo " with its space.
    EXPECT_EQ(state->cursor->primary.index, 6u);
    // Redo brings back the text that the undo took away.
    h.key(Key::Y, Modifiers{false, true, false, true});
    h.run();
    EXPECT_EQ(text, "lento");
}

TEST_F(InteractionTest, APasteOfNoTextLeavesTheSelectionInPlace) {
    std::string text = "tempo giusto";
    body([&](Ui& ui) { ui.add(TextEdit::singleline(text).id_salt("field")); });
    h.click_at(h.find("", WidgetRole::TextEdit)->rect.center());
    h.run();
    h.key(Key::A, Modifiers{false, true, false, true});
    h.run();
    // The clipboard held an image, not text.
    h.push(event::Paste{""});
    h.run();
    EXPECT_EQ(text, "tempo giusto");
    // Shows that the selection outlived the empty paste: the new text replaces everything, where a
    // lost selection would have left "tempo giusto" around it.
    h.push(event::Paste{"lento"});
    h.run();
    EXPECT_EQ(text, "lento");
}

TEST_F(InteractionTest, AFieldLosesItsFocusOnceByEnterEscapeOrAClickElsewhere) {
    std::string text;
    // Counts frames that report the loss, so a field that reported it twice would spoil the totals
    // below.
    int lost = 0;
    body([&](Ui& ui) {
        if (ui.add(TextEdit::singleline(text).id_salt("name")).lost_focus())
            ++lost;
        ui.label("Elsewhere");
    });
    const auto field = h.find("", WidgetRole::TextEdit)->rect.center();
    const auto elsewhere = h.find("Elsewhere")->rect.center();
    h.click_at(field);
    h.run();
    h.type_text("Winds");
    h.run();
    h.click_at(elsewhere);
    h.run();
    EXPECT_EQ(lost, 1) << "a click elsewhere";
    EXPECT_FALSE(h.find("", WidgetRole::TextEdit)->focused);
    // The field is focused again before each key, as there would be no focus to lose otherwise.
    for (const Key k : {Key::Enter, Key::Escape}) {
        h.click_at(field);
        h.run();
        h.key(k);
        h.run();
    }
    // One loss by the click and one for each of the two keys. Neither key changes the text.
    EXPECT_EQ(lost, 3);
    EXPECT_EQ(text, "Winds");
}

TEST_F(InteractionTest, MultilineTakesEnterAndLockedTab) {
    std::string text;
    // As a code editor the field keeps Tab for itself and inserts a tab character, where other
    // fields pass the focus on.
    body([&](Ui& ui) { ui.add(TextEdit::multiline(text).code_editor()); });
    h.click_at(h.find("", WidgetRole::TextEdit)->rect.center());
    h.run();
    h.type_text("K:D");
    h.key(Key::Enter);
    h.key(Key::Tab);
    h.type_text("abc");
    h.run();
    EXPECT_EQ(text, "K:D\n\tabc");
    EXPECT_TRUE(h.find("", WidgetRole::TextEdit)->focused);
}

TEST_F(InteractionTest, ScrollAreaReportsTheVisibleRangeAndSticksToTheBottom) {
    std::size_t rows = 50;
    std::pair<std::size_t, std::size_t> seen;
    Rect viewport;
    body([&](Ui& ui) {
        // The rows handed to the closure run from a up to but not including b. At 20 points each,
        // about five of them fit into the height of 100.
        ScrollArea::vertical().max_height(100).stick_to_bottom(true).id_salt("list").show_rows(
            ui, 20, rows, [&](Ui& inner, std::size_t a, std::size_t b) {
                seen = {a, b};
                for (std::size_t i = a; i < b; ++i)
                    inner.add(Label("Row " + std::to_string(i)).extend());
            });
    });
    // Sticking to the bottom does not mean starting there: the list opens at its first row.
    EXPECT_EQ(seen.first, 0u);
    EXPECT_LE(seen.second, 7u);
    // Rows outside the visible range are not built at all, so they cannot be found either.
    EXPECT_FALSE(h.find("Row 30"));
    // Far more than the height of 50 rows, so the offset is stopped at the end of the list.
    h.scroll({20, 40}, {0, -5000});
    h.run();
    EXPECT_GT(seen.first, 20u);
    EXPECT_TRUE(h.find("Row 49"));
    // At the end it stays at the end while rows are added.
    rows = 80;
    h.run();
    h.run();
    EXPECT_TRUE(h.find("Row 79"));
    (void)viewport;
}

TEST_F(InteractionTest, ADormantScrollHandleIsAsWideAsItsStyleSaysAtTheAreasEdge) {
    Rect viewport;
    body([&](Ui& ui) {
        ui.spacing_mut().scroll_bar_width = 6;
        ui.spacing_mut().scroll_bar.collapsed_width = 2;
        viewport = ScrollArea::vertical()
                       .max_height(100)
                       .id_salt("list")
                       .show(ui,
                             [](Ui& inner) {
                                 for (int i = 0; i < 40; ++i)
                                     inner.add(Label("Row " + std::to_string(i)).extend());
                             })
                       .inner_rect;
    });
    std::vector<Rect> handles;
    // Picks out rectangles that end within the bar's 6 points at the right edge, with half a point
    // of tolerance. The height test drops those as long as the area, such as a lane behind the
    // handle.
    for (const auto& clipped : h.output().shapes)
        if (const auto* r = std::get_if<shape::Rect>(&clipped.shape.v))
            if (r->rect.right() > viewport.right() - 6.5f && r->rect.right() <= viewport.right() + 0.5f &&
                r->rect.height() < viewport.height())
                handles.push_back(r->rect);
    ASSERT_EQ(handles.size(), 1u);
    EXPECT_FLOAT_EQ(handles[0].width(), 2);
    EXPECT_FLOAT_EQ(handles[0].right(), viewport.right());
    // Nothing has been scrolled, so the handle starts at the very top.
    EXPECT_FLOAT_EQ(handles[0].top(), viewport.top());
}

TEST_F(InteractionTest, AFloatingScrollBarCoversTheContentAlongItsWholeLength) {
    Rect viewport;
    body([&](Ui& ui) {
        ui.spacing_mut().scroll_bar_width = 6;
        ui.spacing_mut().scroll_bar.collapsed_width = 2;
        viewport =
            ScrollArea::vertical()
                .max_height(100)
                .id_salt("list")
                .show(ui,
                      [](Ui& inner) {
                          // The buttons are stretched to the full width so that their frames run
                          // under the bar; short labels would leave nothing there to cover.
                          for (int i = 0; i < 40; ++i)
                              inner.add(Button("Row " + std::to_string(i)).min_size({inner.available_width(), 0}));
                      })
                .inner_rect;
    });
    // Every framed row reaches the area's edge; the bar's lane is painted after the last of them, opaque and as
    // long as the area, not only where the handle is.
    const Rect lane = Rect::ltrb(viewport.right() - 2, viewport.top(), viewport.right(), viewport.bottom());
    std::optional<std::size_t> last_row;
    std::optional<std::size_t> cover;
    const auto& shapes = h.output().shapes;
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        const auto* r = std::get_if<shape::Rect>(&shapes[i].shape.v);
        if (r == nullptr) {
            continue;
        }
        if (r->rect.contains_rect(lane) && r->fill.a == 255) {
            // The last match wins. An opaque background painted before the rows may match as well,
            // but its index would be too low to pass the comparison at the end.
            cover = i;
        } else if (r->rect.intersects(lane) && r->rect.left() < lane.left() - 1) {
            // Starting more than a point left of the lane tells a row from the bar's own
            // rectangles.
            last_row = i;
        }
    }
    ASSERT_TRUE(cover);
    ASSERT_TRUE(last_row);
    // Shapes are painted in list order, so the higher index lies on top.
    EXPECT_GT(*cover, *last_row);
}

TEST_F(InteractionTest, MenusOpenCloseAndCascade) {
    int picked = 0;
    bool sub_open = false;
    Id more_id;
    body([&](Ui& ui) {
        ui.menu_button("File", [&](Ui& m) {
            if (m.button("Open").clicked())
                picked = 1;
            Response more = m.button("Recent");
            // The sub-menu's area takes its id from this row, which is how its rectangle is looked
            // up later.
            more_id = more.id;
            sub_open = submenu_behavior(m, more, [&](Ui& s) {
                if (s.button("Fugue.abc").clicked())
                    picked = 2;
            });
        });
    });
    EXPECT_FALSE(h.find("Open"));
    ASSERT_TRUE(h.click("File"));
    ASSERT_TRUE(h.find("Open"));
    // Hovering the row is enough to open the sub-menu; no click is made.
    ASSERT_TRUE(h.hover("Recent"));
    h.run();
    EXPECT_TRUE(sub_open);
    // The sub-menu is as wide as its row and lies beside its parent row, not out to the window's edge.
    auto recent = h.find("Recent");
    auto fugue = h.find("Fugue.abc");
    // The area is stored under the row's id salted with "submenu".
    auto sub = Area::last_rect(h.ctx(), more_id.with("submenu"));
    ASSERT_TRUE(recent && fugue && sub);
    EXPECT_GE(sub->left(), recent->rect.right());
    EXPECT_LT(sub->width(), fugue->rect.width() + 40);
    ASSERT_TRUE(h.click("Fugue.abc"));
    EXPECT_EQ(picked, 2);
    h.run();
    // A choice in the sub-menu closes the parent menu as well.
    EXPECT_FALSE(h.find("Open"));
    // Escape closes an open menu without picking.
    ASSERT_TRUE(h.click("File"));
    h.key(Key::Escape);
    h.run();
    EXPECT_FALSE(h.find("Open"));
}

}  // namespace

namespace {

TEST_F(InteractionTest, TheScrollAreaFollowsTheCaret) {
    // Sixty lines are several times what the view of 120 points can show, so the caret can leave
    // it in both directions.
    std::string text;
    for (int i = 0; i < 60; ++i)
        text += "bar " + std::to_string(i) + "\n";
    float offset = 0;
    body([&](Ui& ui) {
        auto out = ScrollArea::vertical().max_height(120).id_salt("editor").show(
            ui, [&](Ui& s) { s.add(TextEdit::multiline(text).code_editor()); });
        offset = out.state.offset.y;
    });
    // Focuses the field on a line that is already visible, which must not move the view.
    h.click_at({40, 20});
    h.run();
    EXPECT_EQ(offset, 0);
    h.key(Key::End, Modifiers::command_only());
    h.run();
    // Near the foot of the text the offset is the content's height less the 120 of the view.
    EXPECT_GT(offset, 700);
    h.key(Key::Home, Modifiers::command_only());
    h.run();
    EXPECT_LT(offset, 5);
    // Page Down moves by the visible rows and the view follows.
    h.key(Key::PageDown);
    h.key(Key::PageDown);
    h.run();
    EXPECT_GT(offset, 0);
    // The view moves just far enough to show the caret. The first page takes the caret about to
    // the foot of the view, so two pages scroll by roughly one view height, not two.
    EXPECT_LT(offset, 130);
}

// The row a Return opens at the foot of the view is shown whole in the same frame, not cut off by the height
// the field had before the edit.
TEST_F(InteractionTest, ReturnAtTheFootOfTheViewShowsTheWholeNewLine) {
    std::string text;
    for (int i = 0; i < 60; ++i)
        text += "bar " + std::to_string(i) + "\n";
    ScrollAreaOutput out;
    body([&](Ui& ui) {
        out = ScrollArea::vertical().max_height(120).id_salt("editor").show(
            ui, [&](Ui& s) { s.add(TextEdit::multiline(text).code_editor()); });
    });
    h.click_at({40, 20});
    h.run();
    h.key(Key::End, Modifiers::command_only());
    h.run();
    // Kept to make sure that Return did add a row; without growth the final check would pass for
    // the wrong reason.
    const float before = out.content_size.y;
    h.key(Key::Enter);
    h.run();
    ASSERT_GT(out.content_size.y, before);
    // The caret was at the end of the text, so the new row is the last one. It is wholly visible
    // when the lower edge of the view, offset plus height, reaches the end of the content to
    // within half a point.
    EXPECT_GE(out.state.offset.y + out.inner_rect.height(), out.content_size.y - 0.5f);
}

}  // namespace
