/*
 * Lays out form rows and notes in a GUI harness and compares the measured positions with the value
 * column, then checks that the popup guard answers the same throughout a frame. Positions are
 * taken inside the body while drawing and compared after the run.
 */
#include "quova/app/views/form_rows.h"

#include <gtest/gtest.h>

#include "gui/harness.h"
#include "gui/panel.h"
#include "gui/popup.h"
#include "quova/app/support/palettes.h"
#include "quova/app/support/ui_theme.h"

namespace quova_app_views::form_rows {
namespace {

TEST(FormRows, ValuesStartInTheValueColumnWhateverTheLabel) {
    gui::Harness h{quova_app_support::theme::font_definitions(), {800, 600}};
    float left = 0;
    float after_empty_note = 0, before_empty_note = 0;
    h.set_body([&](gui::Context& ctx) {
        gui::CentralPanel().show(ctx, [&](gui::Ui& ui) {
            const auto t = quova_app_support::ui_theme::active();
            // Taken before the first row, as the origin from which the value column is measured.
            left = ui.cursor().left();
            form_row(ui, t, "Sample rate", [](gui::Ui& row) { row.button("short"); });
            form_row(ui, t, "A label far too long for the label column of a form",
                     [](gui::Ui& row) { row.button("long"); });
            form_row(ui, t, "", [](gui::Ui& row) { row.button("unlabelled"); });
            before_empty_note = ui.cursor().top();
            // An empty note must take no height at all, not even the spacing between items.
            form_note(ui, t, "");
            after_empty_note = ui.cursor().top();
            // Narrows the rest of the panel so that the inline note can't fit and must end within
            // 300 of the left edge.
            ui.set_width(300);
            form_row(ui, t, "", [&](gui::Ui& row) {
                row.button("value");
                inline_note(row, t, "a note much too long to fit into what is left of this narrow row");
            });
        });
    });
    h.run();
    for (const char* key : {"short", "long", "unlabelled"})
        EXPECT_NEAR(h.find(key)->rect.left(), left + kValueColumn, 0.5) << key;
    EXPECT_EQ(before_empty_note, after_empty_note);
    const auto note = h.find("a note much too long to fit into what is left of this narrow row");
    ASSERT_TRUE(note);
    EXPECT_LE(note->rect.right(), left + 300 + 0.5);
    h.hover("a note much too long to fit into what is left of this narrow row");
    // The tooltip needs the pointer to rest for a while. Once it opens, the full text is found
    // twice: in the shortened note and in the tooltip.
    h.advance_time(1);
    h.run();
    EXPECT_EQ(h.find_all("a note much too long to fit into what is left of this narrow row").size(), 2u);  // tooltip
}

TEST(FormRows, PopupGuardKeepsTheFramesFirstAnswer) {
    gui::Harness h{quova_app_support::theme::font_definitions(), {800, 600}};
    std::pair<bool, bool> answers;
    h.set_body([&](gui::Context& ctx) {
        const bool first = popup_open_at_frame_start(ctx);
        // Closing the popup midway must not change the answer within this frame; only the next
        // step reports false.
        ctx.memory().close_popup();
        answers = {first, popup_open_at_frame_start(ctx)};
    });
    h.ctx().memory().open_popup_id(gui::Id::of("combo"));
    h.step();
    EXPECT_EQ(answers, std::pair(true, true));
    h.step();
    EXPECT_EQ(answers, std::pair(false, false));
}

}  // namespace
}  // namespace quova_app_views::form_rows
