/*
 * Draws the toolkit's widgets in one column so that they can be seen side by side. draw() sets the
 * light or dark visuals, opens the central panel and hands a fixed-size region to
 * toolkit_column(). What the user changes is held in the caller's State, which has to live from
 * one frame to the next.
 */
#include "gallery_pages.h"

#include "gui/frame.h"
#include "gui/panel.h"
#include "gui/scroll_area.h"
#include "gui/text_edit.h"
#include "gui/widgets.h"

namespace gallery {

namespace {
void toolkit_column(gui::Ui& ui, State& s) {
    ui.heading("Toolkit");
    ui.label("Labels wrap at the region's width; this one is long enough to need a second row of text.");
    ui.add(gui::Label("A truncated label that is far too long for its cell").truncate());
    ui.horizontal([&](gui::Ui& row) {
        row.button("Button");
        row.add(gui::Button("Selected").selected(true));
        row.checkbox(s.check, "Check");
    });
    ui.horizontal([&](gui::Ui& row) {
        // The radio button is given only whether it is selected, so the click has to be written
        // back here; the other button then shows as unselected.
        if (row.radio(s.radio == 0, "Page").clicked())
            s.radio = 0;
        if (row.radio(s.radio == 1, "Studio").clicked())
            s.radio = 1;
        row.add(gui::DragValue(s.drag).range(0, 100).fixed_decimals(1).suffix(" %"));
    });
    ui.add(gui::Slider(s.slider, 0, 1).text("Slider"));
    ui.text_edit_singleline(s.single);
    ui.add(gui::TextEdit::singleline(s.password).password(true));
    ui.add(gui::TextEdit::multiline(s.multi).code_editor().desired_rows(4));
    ui.separator();
    // The list is 200 rows of 16, or 3200 high, seen through at most 90. The callback adds rows a
    // up to but not including b, numbered from 1 on screen.
    gui::ScrollArea::vertical()
        .max_height(90)
        .id_salt("gallery_rows")
        .show_rows(ui, 16, 200, [](gui::Ui& inner, std::size_t a, std::size_t b) {
            for (std::size_t i = a; i < b; ++i)
                inner.add(gui::Label("Row " + std::to_string(i + 1)).extend());
        });
    ui.horizontal([](gui::Ui& row) {
        row.spinner();
        // Flat, natural, sharp, double sharp and double flat. The last two lie above U+FFFF, so
        // they need the eight-digit escape and a font that covers them.
        row.label("Accidentals \u266D \u266E \u266F \U0001D12A \U0001D12B");
    });
}
}  // namespace

// The visuals are set before the panel is shown, so that the whole frame is drawn in them.
void draw(gui::Context& ctx, State& state) {
    ctx.set_visuals(state.dark ? gui::Visuals::dark() : gui::Visuals::light());
    gui::CentralPanel().show(ctx, [&](gui::Ui& ui) {
        ui.horizontal_wrapped([&](gui::Ui& cols) {
            cols.allocate_ui_with_layout({360, 700}, gui::Layout::top_down(gui::Align::Min),
                                         [&](gui::Ui& col) { toolkit_column(col, state); });
        });
    });
}

}  // namespace gallery
