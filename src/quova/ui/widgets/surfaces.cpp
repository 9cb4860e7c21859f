/*
 * Builds the backdrop of dialogs and the headings that divide their content. surface_shapes only
 * returns shapes, which lets dialog_body put them behind content that has already been laid out.
 * recessed_group stacks a section_heading and the caller's content in a scope of its own.
 */
#include "quova/ui/widgets/surfaces.h"

#include <cmath>

#include "faderly/form.h"
#include "faderly/paint.h"
#include "faderly/theme.h"
#include "quova/ui/daw.h"
#include "quova/ui/shade.h"

namespace quova_ui::widgets::surfaces {

using faderly::theme::fade;
using faderly::theme::lerp_color;

// On a light panel the tint is the highlight colour and is mixed in more strongly, 0.25 against
// 0.03. The bright top line is inset by 10 to stay clear of the rounded corners.
gui::Shape surface_shapes(const theme::Theme& t, const gui::Rect& r) {
    bool light = shade::panel_is_light(t);
    gui::Color tint = light ? t.chrome.highlight : t.text;
    gui::ShapeList list;
    list.push_back(faderly::paint::gradient_rect_shape(r, std::uint8_t(10),
                                                       lerp_color(t.panel, tint, light ? 0.25f : 0.03f), t.panel));
    list.push_back(gui::Shape::rect_stroke(r, gui::CornerRadius::same(10),
                                           {1, lerp_color(t.chrome.edge, t.chrome.shadow, 0.25f)}));
    list.push_back(gui::Shape::line_segment({r.left() + 10, r.top() + 1.5f}, {r.right() - 10, r.top() + 1.5f},
                                            {1, fade(tint, light ? 0.9f : 0.1f)}));
    return list;
}

gui::Response section_heading(gui::Ui& ui, const theme::Theme& t, std::string_view text) {
    gui::Rect r;
    gui::Response resp = ui.allocate_exact_size({ui.available_width(), 22}, gui::Sense::hover(), &r);
    if (ui.is_rect_visible(r)) {
        gui::TextFormat f = gui::TextFormat::simple({11, gui::FontFamily::proportional()}, t.text_muted);
        f.extra_letter_spacing = 0.88f;
        auto l = ui.painter().layout_job(gui::LayoutJob::single_section(std::string(text), f));
        ui.painter().galley({r.left(), std::round(r.center().y - l->size().y / 2)}, l, t.text_muted);
        float end = faderly::form::ink_rect(*l).right();
        // The etched line fills what the text leaves free, after a gap of 8, and is dropped when a
        // long title leaves no room.
        if (r.left() + end + 8 < r.right()) {
            faderly::form::paint_etched_hline(ui.painter(), daw::daw_theme(t), r.left() + end + 8, r.right(),
                                              r.center().y - 0.5f);
        }
    }
    resp.widget_info(gui::WidgetInfo::labeled(gui::WidgetRole::Label, true, std::string(text)));
    return resp;
}

void recessed_group(gui::Ui& ui, const theme::Theme& t, std::string_view title,
                    const std::function<void(gui::Ui&)>& content) {
    ui.scope([&](gui::Ui& g) {
        // Set before the heading, which takes its width from the space available.
        g.set_width(g.available_width());
        section_heading(g, t, title);
        g.add_space(4);
        content(g);
    });
}

}  // namespace quova_ui::widgets::surfaces
