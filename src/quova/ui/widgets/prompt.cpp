/*
 * Measures and runs a multi-line text field that grows with its content and reports when Enter
 * submits it. prompt_field_height_with_max_rows lets a caller work out the height beforehand,
 * while prompt_field_with_max_rows lays out the editor inside a scroll area and paints the frame
 * around it. Both rely on row_height and on the same margins, 9 points at each side and 7 above
 * and below, which appear as 18 and 14 and must change together.
 */
#include "quova/ui/widgets/prompt.h"

#include <algorithm>

#include "gui/frame.h"
#include "gui/scroll_area.h"
#include "gui/text_edit.h"
#include "quova/ui/chrome.h"

namespace quova_ui::widgets::prompt {

float row_height(gui::Ui& ui, const gui::FontId& font) {
    return ui.fonts().layout_no_wrap(" ", font, gui::Color{})->size().y;
}

// Wraps the text at the inner width, at least 20, and keeps the result between one row and
// max_rows, plus 14 for the margins. Empty text is measured as a space, and max_rows of 0 counts
// as 1.
float prompt_field_height_with_max_rows(gui::Ui& ui, const gui::FontId& font, std::string_view text, unsigned max_rows,
                                        float width) {
    unsigned rows = std::max(max_rows, 1u);
    std::string measured = text.empty() ? " " : std::string(text);
    auto l = ui.fonts().layout(measured, font, gui::Color{}, std::max(width - 18, 20.0f));
    float h1 = row_height(ui, font);
    float hmax = std::max(h1 * float(rows), h1);
    return std::clamp(l->size().y, h1, hmax) + 14;
}

std::pair<gui::Response, bool> prompt_field_with_max_rows(gui::Ui& ui, const theme::Theme& t, const gui::FontId& font,
                                                          std::string_view hint, float width, std::string& text,
                                                          bool busy, std::string_view id_salt, unsigned max_rows) {
    float visible = row_height(ui, font) * float(std::max(max_rows, 1u));
    // Reserves a place in the paint order before the content. The background needs the final
    // rectangle and focus, known only afterwards, yet must lie beneath the text.
    gui::ShapeIdx bg = ui.painter().add_placeholder();
    gui::Frame frame;
    frame.inner_margin = {9, 9, 7, 7};
    gui::Response resp;
    bool enter = ui.input().key_pressed(gui::Key::Enter) && !ui.input().modifiers.shift;
    auto shown = frame.show(ui, [&](gui::Ui& inner) {
        gui::ScrollArea::vertical()
            .auto_shrink(false, true)
            .max_width(width - 18)
            .max_height(visible)
            .min_scrolled_height(0)
            .id_salt(std::tuple{std::string(id_salt), "scroll"})
            .show(inner, [&](gui::Ui& s) {
                gui::TextEdit te = gui::TextEdit::multiline(text);
                te.id_salt(std::string(id_salt)).font(font).desired_width(width - 18).text_color(t.text);
                te.hint_text(hint).hint_color(t.text_muted).frame(false).margin({}).desired_rows(1);
                // Only Shift+Enter breaks the line, which leaves plain Enter free to submit.
                te.return_key(gui::KeyboardShortcut{gui::Modifiers::shift_only(), gui::Key::Enter});
                resp = te.ui(s);
            });
    });
    gui::Rect R = shown.response.rect;
    bool focused = resp.has_focus();
    gui::Color border = focused          ? chrome::translucent(t.chrome.accent_edge, 200)
                        : resp.hovered() ? t.outline
                                         : t.border;
    gui::ShapeList list;
    list.push_back(gui::Shape::rect_filled(R, gui::CornerRadius::same(5), t.chrome.input_fill));
    list.push_back(gui::Shape::line_segment({R.left() + 5, R.top() + 1.5f}, {R.right() - 5, R.top() + 1.5f},
                                            {1, gui::Color::black_alpha(110)}));
    list.push_back(gui::Shape::line_segment({R.left() + 5, R.bottom() - 1}, {R.right() - 5, R.bottom() - 1},
                                            {1, gui::Color::premultiplied(14, 14, 14, 14)}));
    list.push_back(gui::Shape::rect_stroke(R, gui::CornerRadius::same(5), {1, border}));
    if (focused) {
        list.push_back(gui::Shape::rect_stroke(R.expand(1.5f), gui::CornerRadius::same(7),
                                               {1.5f, chrome::translucent(t.chrome.accent_edge, 40)},
                                               gui::StrokeKind::Outside));
    }
    ui.painter().set(bg, list);
    auto trimmed = text.find_first_not_of(" \t\r\n");
    // Needs focus, a plain Enter, no work in progress and at least one character that is not
    // whitespace. The text is left as it is, so clearing it after a submit is up to the caller.
    bool submitted = focused && enter && !busy && trimmed != std::string::npos;
    return {resp, submitted};
}

}  // namespace quova_ui::widgets::prompt
