/*
 * Draws two passive indicators: a dot with an optional label and tooltip, and a bordered chip
 * around a text. status_dot reserves its size from the laid-out label before painting, and
 * status_dot_width repeats the same width sum so that a caller can measure without drawing.
 */
#include "quova/ui/widgets/status.h"

#include <cmath>

#include "gui/frame.h"
#include "gui/widgets.h"

namespace quova_ui::widgets::status {

void status_dot(gui::Ui& ui, const theme::Theme& t, const gui::FontId& font, std::string_view label, gui::Color color,
                bool solid, std::optional<std::string_view> tooltip) {
    auto l = ui.fonts().layout_no_wrap(std::string(label), font, t.chrome.key_label);
    // 8 for the dot and 6 for the gap, so the text starts at 14; a dot without a label takes just
    // 8.
    float w = label.empty() ? 8 : l->size().x + 6 + 8;
    float h = std::max(label.empty() ? 0.0f : l->size().y, 8.0f);
    gui::Rect r;
    gui::Response resp = ui.allocate_exact_size({w, h}, gui::Sense::hover(), &r);
    if (ui.is_rect_visible(r)) {
        gui::Vec2 c{r.left() + 4, r.center().y};
        if (solid) {
            ui.painter().circle_filled(c, 3.5f, color);
        } else {
            // Colours are premultiplied, so scaling all four channels by 0.45 fades the ring
            // without shifting its hue.
            auto f = [](std::uint8_t x) { return std::uint8_t(std::min(255.0f, std::round(float(x) * 0.45f))); };
            ui.painter().circle_stroke(c, 3,
                                       {1, gui::Color::premultiplied(f(color.r), f(color.g), f(color.b), f(color.a))});
        }
        if (!label.empty()) {
            ui.painter().galley({r.left() + 14, r.center().y - l->size().y / 2}, l, t.chrome.key_label);
        }
    }
    if (tooltip) {
        resp.on_hover_text(*tooltip);
    }
}

// Must match the width in status_dot: a label 40 wide gives 54.
float status_dot_width(gui::Ui& ui, const gui::FontId& font, std::string_view label) {
    if (label.empty()) {
        return 8;
    }
    return ui.fonts().layout_no_wrap(std::string(label), font, gui::Color{})->size().x + 14;
}

void status_chip(gui::Ui& ui, const theme::Theme& t, std::string_view label, gui::Color text, gui::Color fill) {
    gui::Frame f;
    f.stroke = {1, t.border};
    f.corner_radius = gui::CornerRadius::same(5);
    f.inner_margin = {7, 7, 3, 3};
    f.fill = fill;
    f.show(ui, [&](gui::Ui& inner) {
        inner.add(gui::Label(label).font({12, inner.style().font(gui::TextStyle::Body).family}).color(text));
    });
}

}  // namespace quova_ui::widgets::status
