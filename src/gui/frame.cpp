#include "gui/frame.h"

namespace gui {

Frame Frame::group(const Style& s) {
    Frame f;
    f.inner_margin = Margin::same(6);
    f.corner_radius = s.visuals.widgets.noninteractive.corner_radius;
    f.stroke = s.visuals.widgets.noninteractive.bg_stroke;
    return f;
}
Frame Frame::window(const Style& s) {
    Frame f;
    f.inner_margin = s.spacing.window_margin;
    f.corner_radius = s.visuals.window_corner_radius;
    f.shadow = s.visuals.window_shadow;
    f.fill = s.visuals.window_fill;
    f.stroke = s.visuals.window_stroke;
    return f;
}
Frame Frame::popup(const Style& s) {
    Frame f;
    f.inner_margin = s.spacing.menu_margin;
    f.corner_radius = s.visuals.menu_corner_radius;
    f.shadow = s.visuals.popup_shadow;
    f.fill = s.visuals.window_fill;
    f.stroke = s.visuals.window_stroke;
    return f;
}
Frame Frame::menu(const Style& s) {
    return popup(s);
}
Frame Frame::side_top_panel(const Style& s) {
    Frame f;
    f.inner_margin = Margin::symmetric(8, 2);
    f.fill = s.visuals.panel_fill;
    return f;
}
Frame Frame::central_panel(const Style& s) {
    Frame f;
    f.inner_margin = Margin::same(8);
    f.fill = s.visuals.panel_fill;
    return f;
}

Shape Frame::paint(Rect content_rect) const {
    Rect outer = inner_margin.expand_rect(content_rect);
    ShapeList list;
    if (!shadow.is_none()) {
        Rect sr = outer.translate(shadow.offset).expand(shadow.spread);
        shape::Rect s{sr, corner_radius, shadow.color, {}, StrokeKind::Inside, shadow.blur};
        list.push_back(s);
    }
    list.push_back(shape::Rect{outer, corner_radius, fill, stroke, StrokeKind::Inside, 0});
    return list;
}

InnerResponse<void> Frame::show(Ui& ui, const std::function<void(Ui&)>& body) const {
    ShapeIdx where = ui.painter().add_placeholder();
    Rect avail = ui.available_rect_before_wrap();
    Rect outer_avail = outer_margin.shrink_rect(avail);
    Rect content_max = inner_margin.shrink_rect(outer_avail);
    UiBuilder b;
    b.max_rect = content_max;
    Ui child = ui.new_child(b);
    body(child);
    Rect content = child.min_rect();
    Rect frame_rect = inner_margin.expand_rect(content);
    if (ui.is_rect_visible(frame_rect)) {
        ui.painter().set(where, paint(content));
    }
    Rect taken = outer_margin.expand_rect(frame_rect);
    InnerResponse<void> out;
    out.response = ui.allocate_rect(taken, Sense::hover());
    return out;
}

}  // namespace gui
