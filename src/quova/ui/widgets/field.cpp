/*
 * Fits the faderly form controls to this kit: most functions convert the theme, fill in a
 * control's fields and let it draw itself. The check box is the exception and is laid out and
 * painted here. The two helpers at the end work on doubles and report a change and a finished edit
 * separately, so that the typed templates in the header can convert the result back and tell their
 * caller when to commit.
 */
#include "quova/ui/widgets/field.h"

#include <cmath>

namespace quova_ui::widgets::field {

using faderly::theme::fade;
using faderly::theme::lerp_color;
using gui::Color;
using gui::Rect;

// The unnamed int has no effect on the result.
void field_label(gui::Ui& ui, const theme::Theme& t, int, std::string_view text, float width) {
    faderly::form::FieldLabel l(text, width);
    l.theme = daw::daw_theme(t);
    l.ui(ui);
}

gui::Response combo_option(gui::Ui& ui, const theme::Theme& t, bool selected, std::string_view text) {
    return faderly::menu::option(ui, daw::daw_theme(t), selected, text);
}

gui::Response action_key_ex(gui::Ui& ui, const theme::Theme& t, std::string_view text, KeyTone tone, float min_width) {
    faderly::form::ActionKey key(text);
    key.theme = daw::daw_theme(t);
    key.min_width = min_width;
    // Keys drawn through this wrapper never show the primary LED.
    key.tone = tone == KeyTone::Danger ? KeyTone::Danger : KeyTone::Plain;
    // A disabled key is drawn in a scope of its own, so the halved opacity ends with it and does
    // not dim the widgets that follow. The key's response is carried out through `r`.
    if (ui.is_enabled()) {
        return key.ui(ui);
    }
    gui::Response r;
    ui.scope([&](gui::Ui& inner) {
        inner.multiply_opacity(0.5f);
        r = key.ui(inner);
    });
    return r;
}

gui::Response action_key(gui::Ui& ui, const theme::Theme& t, std::string_view text, KeyTone tone) {
    return action_key_ex(ui, t, text, tone, 72);
}
gui::Response action_key_sized(gui::Ui& ui, const theme::Theme& t, std::string_view text, KeyTone tone, float w) {
    return action_key_ex(ui, t, text, tone, w);
}
gui::Response field_button(gui::Ui& ui, const theme::Theme& t, int, std::string_view text, float w) {
    return action_key_ex(ui, t, text, KeyTone::Plain, w);
}

gui::Response etched_rule(gui::Ui& ui, const theme::Theme& t) {
    return faderly::form::etched_separator(ui, daw::daw_theme(t));
}

// The digits fall as the span grows: 5 gives two decimals and a step of 0.01, 50 gives one and
// 0.1, 100 gives none and 1. A span that is NaN, zero or negative is raised to a tiny positive
// number and gets two decimals; without that the logarithm would have no finite result to convert
// to int.
Precision float_precision(double span) {
    double s = std::isnan(span) ? 2.220446049250313e-16 : std::max(span, 2.220446049250313e-16);
    int d = std::clamp(2 - int(std::floor(std::log10(s))), 0, 2);
    return {unsigned(d), std::pow(10.0, -d)};
}

gui::Response led_check(gui::Ui& ui, const theme::Theme& t, bool& value, std::string_view label) {
    gui::FontId font{13, ui.style().font(gui::TextStyle::Body).family};
    std::shared_ptr<const gui::TextLayout> l;
    if (!label.empty()) {
        l = ui.fonts().layout_no_wrap(std::string(label), font, t.text);
    }
    // The box is 14 wide with 8 points before the text; an empty label leaves the box alone. The
    // whole width is clickable, text included.
    float w = l ? l->size().x + 8 + 14 : 14;
    Rect r;
    gui::Response resp = ui.allocate_exact_size({w, 24}, gui::Sense::click(), &r);
    if (resp.clicked()) {
        // Flipped before the widget information and the painting below, so both show the new state
        // in the pass of the click.
        value = !value;
        resp.mark_changed();
    }
    resp.widget_info(
        gui::WidgetInfo::selected_labeled(gui::WidgetRole::Checkbox, resp.enabled, value, std::string(label)));
    if (ui.is_rect_visible(r)) {
        gui::Painter& p = ui.painter();
        float cy = r.center().y;
        Rect b = Rect::ltrb(r.left(), cy - 7, r.left() + 14, cy + 7);
        if (value) {
            Color fill = resp.enabled ? t.accent : fade(t.accent, 0.4f);
            p.rect_filled(b, gui::CornerRadius::same(3), fill);
            // Weighs the fill actually drawn, faded or not, on the byte scale: pure red gives
            // about 54 and a white tick, pure green about 182 and a dark one.
            float lum = 0.2126f * fill.r + 0.7152f * fill.g + 0.0722f * fill.b;
            Color tick = lum < 150 ? Color::white() : Color::rgb(18, 18, 18);
            gui::Vec2 c = b.center();
            p.line({{c.x - 3.5f, c.y}, {c.x - 1, c.y + 2.8f}, {c.x + 3.8f, c.y - 2.8f}}, {1.6f, tick});
        } else {
            p.rect_filled(b, gui::CornerRadius::same(3), fade(t.chrome.shadow, 0.5f));
            p.rect_stroke(b, gui::CornerRadius::same(3),
                          {1, resp.hovered() ? t.text_muted : lerp_color(t.chrome.edge, t.text_muted, 0.35f)});
        }
        if (resp.has_focus()) {
            // Drawn outside a box grown by 2 points, so the focus ring keeps a gap from the box's
            // own edge.
            p.rect_stroke(b.expand(2), gui::CornerRadius::same(4), {1, t.accent}, gui::StrokeKind::Outside);
        }
        if (l) {
            p.galley({b.right() + 8, cy - l->size().y / 2}, l, resp.enabled ? t.text : fade(t.text_muted, 0.7f));
        }
    }
    if (resp.hovered()) {
        ui.ctx().set_cursor_icon(gui::CursorIcon::PointingHand);
    }
    return resp;
}

namespace detail {

// `finished` is overwritten, not combined with its old value, and must not be null.
bool slider_row(gui::Ui& ui, const theme::Theme& t, double& v, double min, double max, std::string_view suffix,
                unsigned decimals, double step, float width, bool* finished) {
    // Taken from the outer layout before the row opens, and then given to the slider as its salt.
    gui::Id id = ui.next_auto_id();
    bool changed = false;
    ui.horizontal([&](gui::Ui& row) {
        row.spacing_mut().item_spacing.x = 0;
        faderly::form::FormSlider s(v, min, max);
        s.suffix = suffix;
        s.decimals = decimals;
        s.set_step(step);
        s.width = width;
        s.value_width = 60;
        s.id_salt = id;
        s.theme = daw::daw_theme(t);
        auto out = s.show(row);
        changed = out.changed;
        *finished = out.committed;
    });
    return changed;
}

// The result tells that an edit ended, `changed` that the number moved in this pass. They are
// independent: leaving the field without an edit returns true with `changed` false, and a drag
// under way can do the opposite.
bool value_field(gui::Ui& ui, const theme::Theme& t, double& v, double min, double max, std::string_view suffix,
                 float width, bool* changed) {
    faderly::form::ValueField f(v, min, max);
    f.suffix = suffix;
    f.speed = 1;
    f.width = width;
    f.theme = daw::daw_theme(t);
    gui::Response r = f.ui(ui);
    *changed = r.changed();
    return r.drag_stopped() || r.lost_focus();
}

}  // namespace detail

}  // namespace quova_ui::widgets::field
