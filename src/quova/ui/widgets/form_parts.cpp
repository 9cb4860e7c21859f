/*
 * Draws form controls in an immediate-mode style: a part reserves its rectangle, runs its
 * interaction, then paints itself from the resulting state and the theme. Text wells and the LCD
 * value edit the caller's variable through a reference, while toggles, segments and navigation
 * rows take their current state as an argument and report clicks, so the caller applies the change
 * and passes it in next time. Controls that embed an editor reserve a placeholder shape first,
 * because the background must lie under the text yet depends on hover and focus known only after
 * the editor has run. Theme conversion for the shared painting helpers goes through
 * daw::daw_theme.
 */
#include "quova/ui/widgets/form_parts.h"
#include "quova/ui/layout_grid.h"

#include <cmath>

#include "faderly/form.h"
#include "faderly/paint.h"
#include "gui/menu.h"
#include "gui/scroll_area.h"
#include "gui/widgets.h"
#include "quova/ui/daw.h"
#include "quova/ui/menu.h"
#include "quova/ui/shade.h"

namespace quova_ui::widgets::form_parts {

using faderly::form::ControlState;
using faderly::theme::fade;
using faderly::theme::lerp_color;
using gui::Color;
using gui::Rect;
using gui::Vec2;
using shade::scaled;

// The family comes from the ui's current Body style, so a style change carries over to these
// parts, while the size is fixed by the caller.
gui::FontId body_font(const gui::Ui& ui, float size) {
    return {size, ui.style().font(gui::TextStyle::Body).family};
}
gui::FontId mono_font(const gui::Ui& ui, float size) {
    return {size, ui.style().font(gui::TextStyle::Monospace).family};
}

// The returned response belongs to the inner editor, not to the surrounding well, so change and
// focus queries on it concern the text. The well itself is allocated with hover sense and just
// takes up space in the layout.
gui::Response text_well(gui::Ui& ui, const theme::Theme& t, gui::Id salt, std::string& text, const TextWellOptions& o,
                        float width) {
    auto d = daw::daw_theme(t);
    Rect r;
    ui.allocate_exact_size({width, 24}, gui::Sense::hover(), &r);
    bool visible = ui.is_rect_visible(r);
    // Reserves a slot in the paint order before the editor draws. Painting the well after the
    // editor without this slot would cover the text.
    gui::ShapeIdx well = ui.painter().add_placeholder();
    // The left inset grows from 8 to 26 to clear the magnifier. A 200-point search well therefore
    // leaves 200 - 26 - 8 = 166 points for text.
    Rect tr = Rect::ltrb(r.left() + (o.search ? 26 : 8), r.top() + 1, r.right() - 8, r.bottom() - 1);
    gui::FontId font = o.mono ? mono_font(ui, 12) : body_font(ui, 13);
    gui::Id id = ui.make_persistent_id(salt);
    gui::UiBuilder b;
    b.max_rect = tr;
    gui::Ui child = ui.new_child(b);
    gui::TextEdit te = gui::TextEdit::singleline(text);
    // The editor has no frame or margin of its own, since the well already supplies both the
    // border and the insets.
    te.id(id)
        .font(font)
        .text_color(t.text)
        .desired_width(tr.width())
        .frame(false)
        .margin({})
        .vertical_align(gui::Align::Center);
    te.password(o.password);
    if (!o.hint.empty()) {
        te.hint_text(o.hint).hint_color(t.text_muted);
    }
    gui::Response resp = te.ui(child);
    // The editor above runs even when the well is out of view; just the painting is skipped, and
    // the placeholder then stays unset.
    if (visible) {
        ControlState s;
        auto hp = ui.input().hover_pos();
        // The rectangle test makes the padding and the magnifier area count as hovered too,
        // although the editor covers just the inner part.
        s.hovered = resp.hovered() || (hp && r.contains(*hp));
        s.focused = resp.has_focus();
        ui.painter().set(well, faderly::form::well_shape(d, r, s, 4));
        if (o.search) {
            // The handle starts 2.9 points right and down of the centre, about where a circle of
            // radius 4 crosses the diagonal (4 / 1.414 = 2.83), so it joins the rim. It ends at
            // left + 19, short of the text at left + 26.
            Vec2 c{r.left() + 13, r.center().y - 1};
            Color g = s.focused ? t.text : t.text_muted;
            ui.painter().circle_stroke(c, 4, {1.3f, g});
            ui.painter().line_segment(c + Vec2{2.9f, 2.9f}, c + Vec2{6, 6}, {1.6f, g});
        }
    }
    return resp;
}

// Works like text_well but puts a multiline monospace editor inside a vertical scroll area, so
// text taller than the box scrolls while the well keeps the requested size.
gui::Response text_area_well(gui::Ui& ui, const theme::Theme& t, gui::Id salt, std::string& text, std::string_view hint,
                             Vec2 size) {
    auto d = daw::daw_theme(t);
    Rect r;
    ui.allocate_exact_size(size, gui::Sense::hover(), &r);
    gui::ShapeIdx well = ui.painter().add_placeholder();
    Rect inner = Rect::ltrb(r.left() + 8, r.top() + 5, r.right() - 8, r.bottom() - 5);
    gui::Id id = ui.make_persistent_id(salt);
    gui::UiBuilder b;
    b.max_rect = inner;
    gui::Ui child = ui.new_child(b);
    // Changed on the child's visuals, so widgets the caller adds to the parent ui afterwards keep
    // their own weak text colour.
    child.visuals_mut().weak_text_color = scaled(t.text_muted, 0.55f);
    // Declared outside the scroll closure so the editor's response survives it; hover and focus
    // for the well are read from it below.
    gui::Response resp;
    // The scroll area's id is derived from the editor's id, which ties its scroll state to the
    // same salt and keeps the two ids distinct.
    gui::ScrollArea::vertical()
        .max_height(inner.height())
        .id_salt(id.with("text_area_scroll"))
        .show(child, [&](gui::Ui& s) {
            // The editor is 8 points narrower than the inner rectangle: a 300-point box gives 300
            // - 16 = 284 inside and 276 for the text.
            gui::TextEdit te = gui::TextEdit::multiline(text);
            te.id(id)
                .font(mono_font(ui, 12))
                .text_color(t.text)
                .desired_width(inner.width() - 8)
                .frame(false)
                .margin({})
                .code_editor();
            if (!hint.empty()) {
                te.hint_job(
                    gui::LayoutJob::single_section(std::string(hint), gui::TextFormat::simple(mono_font(ui, 12), {})));
            }
            resp = te.ui(s);
        });
    if (ui.is_rect_visible(r)) {
        ControlState s;
        auto hp = ui.input().hover_pos();
        s.hovered = resp.hovered() || (hp && r.contains(*hp));
        s.focused = resp.has_focus();
        ui.painter().set(well, faderly::form::well_shape(d, r, s, 4));
    }
    return resp;
}

// The widget info carries the full text even when the painted text is cut short, so accessibility
// output does not depend on the width.
gui::Response lcd_readout_ex(gui::Ui& ui, const theme::Theme& t, std::string_view text, bool dim, float width) {
    Rect r;
    gui::Response resp = ui.allocate_exact_size({width, 24}, gui::Sense::hover(), &r);
    resp.widget_info(gui::WidgetInfo::labeled(gui::WidgetRole::Label, true, std::string(text)));
    if (ui.is_rect_visible(r)) {
        auto d = daw::daw_theme(t);
        ui.painter().add(faderly::form::lcd_slab_shape(d, r, {}));
        Color ink = faderly::form::lcd_ink(d);
        // Dimming touches the ink alone; the slab looks the same either way.
        if (dim) {
            ink = fade(ink, 0.62f);
        }
        // The 12 points held back become at least 6 on each side once the text is centred. A
        // 100-point readout truncates at 88.
        auto l = faderly::form::truncated_galley(ui.painter(), text, mono_font(ui, 12), ink, width - 12);
        if (!l->is_empty()) {
            ui.painter().galley(r.center() - l->size() * 0.5f, l, ink);
        }
    }
    return resp;
}

gui::Response lcd_readout(gui::Ui& ui, const theme::Theme& t, std::string_view text, float width) {
    return lcd_readout_ex(ui, t, text, false, width);
}

// Edits the caller's value through a drag-or-type field laid over an LCD slab. The field fills the
// whole rectangle, so the slab needs no hover test of its own as the text wells do.
gui::Response lcd_value(gui::Ui& ui, const theme::Theme& t, double& value, std::pair<double, double> range,
                        const LcdValueSpec& spec, float width) {
    auto d = daw::daw_theme(t);
    Rect r;
    ui.allocate_exact_size({width, 24}, gui::Sense::hover(), &r);
    // Reserved ahead of the field for the same reason as in text_well: the slab's look depends on
    // the field's response but must lie beneath its digits.
    gui::ShapeIdx slab = ui.painter().add_placeholder();
    Color ink = faderly::form::lcd_ink(d);
    gui::UiBuilder b;
    b.max_rect = r;
    b.layout = gui::Layout::centered_and_justified(gui::Direction::LeftToRight);
    gui::Ui child = ui.new_child(b);
    // These overrides live on the child ui. The transparent background matters during typing, when
    // an opaque one would hide the slab.
    gui::Visuals& v = child.visuals_mut();
    v.selection = {fade(t.accent, 0.35f), {1, t.text}};
    v.text_cursor.stroke = {1.5f, ink};
    v.extreme_bg_color = Color::transparent();
    // Caps the padding at 4 without raising a smaller value, leaving more of a narrow slab for the
    // digits.
    child.spacing_mut().button_padding.x = std::min(child.spacing().button_padding.x, 4.0f);
    gui::DragValue dv(value);
    dv.range(range.first, range.second).speed(spec.speed).fixed_decimals(int(spec.decimals)).prefix(spec.prefix);
    dv.frameless(true).font(mono_font(ui, 12)).text_color(ink);
    gui::Response resp = child.add(dv);
    if (ui.is_rect_visible(r)) {
        ControlState s;
        s.hovered = resp.hovered();
        // Dragging counts as focus, so the slab stays highlighted for the whole drag even though
        // no text cursor is in the field.
        s.focused = resp.has_focus() || resp.dragged();
        ui.painter().set(slab, faderly::form::lcd_slab_shape(d, r, s));
    }
    return resp;
}

// Does not flip the state itself: `on` is what gets painted and announced, and the caller toggles
// its own flag when the response reports a click.
gui::Response toggle_key(gui::Ui& ui, const theme::Theme& t, std::string_view label, bool on, float min_width) {
    auto d = daw::daw_theme(t);
    // Measured before allocation because the label sets the width. The colour is left at its
    // default here, since the final one depends on the response and is given when the text is
    // painted.
    auto l = ui.fonts().layout_no_wrap(std::string(label), body_font(ui, 12.5f), Color{});
    Rect r;
    // A 60-point label needs 60 + 14 = 74 points, so a min_width of 80 wins and one of 70 does
    // not.
    gui::Response resp = ui.allocate_exact_size({std::max(l->size().x + 14, min_width), 24}, gui::Sense::click(), &r);
    if (resp.hovered()) {
        ui.ctx().set_cursor_icon(gui::CursorIcon::PointingHand);
    }
    resp.widget_info(
        gui::WidgetInfo::selected_labeled(gui::WidgetRole::Checkbox, resp.enabled, on, std::string(label)));
    if (ui.is_rect_visible(r)) {
        ControlState s = ControlState::of(resp);
        // A key that is on keeps the pushed-in cap, and one being held down shows it at once,
        // before the click completes. The accent tint below depends on `on` alone, so a held key
        // that is off sinks without lighting.
        bool lit = on || s.pressed;
        ControlState cs = s;
        cs.pressed = lit;
        faderly::form::paint_cap(ui.painter(), d, r, cs, 4);
        Color lamp = s.disabled ? fade(t.accent, 0.5f) : t.accent;
        if (on) {
            ui.painter().rect_filled(r.shrink(1), gui::CornerRadius::same(4), scaled(lamp, 0.3f));
            ui.painter().rect_stroke(r.shrink(0.5f), gui::CornerRadius::same(4), {1, scaled(lamp, 0.75f)});
        }
        // Disabled is tested first, so a disabled key that is on gets muted text over its weakened
        // lamp tint.
        Color tc = s.disabled ? fade(t.text_muted, 0.6f) : on ? lerp_color(t.text, lamp, 0.35f) : t.text;
        // The x position is rounded to a whole point, while the label drops half a point with the
        // sunken cap.
        ui.painter().galley(
            {std::round(r.center().x - l->size().x / 2), r.center().y - l->size().y / 2 + (lit ? 0.5f : 0)}, l, tc);
    }
    return resp;
}

// Up and Down go through the shared chevron painter; Left and Right are drawn here as a
// three-point line. The key carries no visible text, so its accessible name comes from the label
// table.
gui::Response chevron_key_dir(gui::Ui& ui, const theme::Theme& t, ChevronDir dir) {
    // Indexed by the numeric value of ChevronDir, so the order must follow the enum: Left (2)
    // reads "Previous" and Right (3) reads "Next". A new direction needs an entry here as well.
    static constexpr const char* kLabels[] = {"Move up", "Move down", "Previous", "Next"};
    Rect r;
    gui::Response resp = ui.allocate_exact_size({24, 24}, gui::Sense::click(), &r);
    if (resp.hovered()) {
        ui.ctx().set_cursor_icon(gui::CursorIcon::PointingHand);
    }
    resp.widget_info(gui::WidgetInfo::labeled(gui::WidgetRole::Button, resp.enabled, kLabels[int(dir)]));
    if (ui.is_rect_visible(r)) {
        ControlState s = ControlState::of(resp);
        faderly::form::paint_cap(ui.painter(), daw::daw_theme(t), r, s, 4);
        Color ink = s.disabled ? fade(t.text_muted, 0.6f) : t.text;
        Vec2 c = r.center() + Vec2{0, s.pressed ? 0.5f : 0};
        if (dir == ChevronDir::Up || dir == ChevronDir::Down) {
            faderly::form::paint_chevron(ui.painter(), ink, dir == ChevronDir::Down, c, 3.5f);
        } else {
            // The sign mirrors the shape around the centre. For Right the tip lies at c.x + 1.925
            // and both ends at c.x - 1.925; for Left these swap.
            float sx = dir == ChevronDir::Right ? 1 : -1;
            ui.painter().line(
                {{c.x - sx * 1.925f, c.y - 3.5f}, {c.x + sx * 1.925f, c.y}, {c.x - sx * 1.925f, c.y + 3.5f}},
                {1.5f, ink});
        }
    }
    return resp;
}

gui::Response chevron_key(gui::Ui& ui, const theme::Theme& t, bool up) {
    return chevron_key_dir(ui, t, up ? ChevronDir::Up : ChevronDir::Down);
}

std::pair<gui::Response, bool> menu_key(gui::Ui& ui, const theme::Theme& t, std::string_view label,
                                        const std::function<void(gui::Ui&)>& body) {
    // The key is widened for its chevron: trailing spaces would be dropped when the label is measured.
    constexpr float kChevronRoom = 16;
    // Added to the measured text along with the chevron room: a 50.4-point label gives 50.4 + 28 +
    // 16 = 94.4, rounded up to 95, and the key's own min_width still applies if larger.
    constexpr float kKeyPadding = 28;
    const float label_width =
        ui.fonts().layout_no_wrap(std::string(label), gui::FontId::proportional(13), Color{})->size().x;
    faderly::form::ActionKey key(label);
    key.min_width = std::max(key.min_width, std::ceil(label_width + kKeyPadding + kChevronRoom));
    key.theme = daw::daw_theme(t);
    gui::Response r = key.ui(ui);
    // Painted after the key has drawn itself, so the chevron lands on top of the cap in the space
    // reserved at the right.
    if (ui.is_rect_visible(r.rect)) {
        Color c = r.enabled ? t.text_muted : fade(t.text_muted, 0.6f);
        faderly::form::paint_chevron(ui.painter(), c, true, {r.rect.right() - 14, r.rect.center().y + 0.5f}, 3);
    }
    // Turns true only after `body` has returned, so the caller can tell a call in which the menu
    // rows were run from one in which they were not.
    bool ran = false;
    auto run = [&](gui::Ui& m) {
        body(m);
        ran = true;
    };
    // Within an open menu the key acts as a submenu entry; elsewhere it opens a popup beneath
    // itself. Both routes use the same wrapper, so `ran` means the same in each.
    if (ui.is_inside_menu()) {
        gui::submenu_behavior(ui, r, run);
    } else {
        gui::menu_popup_below(r, run);
    }
    return {r, ran};
}

// Measures the labels first to size the well, then walks the segments from left to right, handling
// interaction and painting for one at a time. If `selected` lies past the last label, no segment
// is drawn as selected and a click on any of them is reported.
std::optional<std::size_t> segmented_well(gui::Ui& ui, const theme::Theme& t, std::string_view id_salt,
                                          std::span<const std::string_view> labels, std::size_t selected,
                                          float min_width) {
    auto d = daw::daw_theme(t);
    std::vector<std::shared_ptr<const gui::TextLayout>> ls;
    std::vector<float> widths;
    float total = 0;
    for (auto l : labels) {
        ls.push_back(ui.fonts().layout_no_wrap(std::string(l), body_font(ui, 12.5f), Color{}));
        widths.push_back(std::ceil(ls.back()->size().x + 24));
        total += widths.back();
    }
    // Spare width is shared equally. Segments of 60, 70 and 80 total 210, so a min_width of 240
    // adds 10 to each, giving 70, 80 and 90. The empty check prevents a division by zero.
    if (!labels.empty() && min_width > total) {
        float extra = (min_width - total) / float(labels.size());
        total = 0;
        for (auto& w : widths) {
            total += (w += extra);
        }
    }
    Rect r;
    ui.allocate_exact_size({total, 24}, gui::Sense::hover(), &r);
    bool visible = ui.is_rect_visible(r);
    if (visible) {
        faderly::form::paint_well(ui.painter(), d, r, {});
    }
    Color hover_base = shade::panel_is_light(t) ? t.chrome.highlight : t.text;
    std::optional<std::size_t> result;
    float x = r.left();
    // Segment ids combine this base with the index, so they do not depend on the label text and
    // two equal labels still get separate ids.
    gui::Id base = ui.make_persistent_id(id_salt);
    for (std::size_t k = 0; k < labels.size(); ++k) {
        Rect sr = Rect::ltrb(x, r.top(), x + widths[k], r.bottom());
        // Interaction happens whether or not the well is visible; the geometry it needs is kept up
        // to date by the advance of x at the end of the loop.
        gui::Response s = ui.interact(sr, base.with(k), gui::Sense::click());
        if (s.hovered()) {
            ui.ctx().set_cursor_icon(gui::CursorIcon::PointingHand);
        }
        s.widget_info(gui::WidgetInfo::selected_labeled(gui::WidgetRole::SelectableLabel, s.enabled, k == selected,
                                                        std::string(labels[k])));
        if (visible) {
            Rect in = sr.shrink(2);
            if (k == selected) {
                ControlState cs;
                cs.hovered = s.hovered();
                cs.pressed = s.is_pointer_button_down_on();
                faderly::form::paint_cap(ui.painter(), d, in, cs, 3);
            } else if (s.hovered()) {
                ui.painter().rect_filled(in, gui::CornerRadius::same(3), fade(hover_base, 0.05f));
            }
            // A divider is drawn only between two unselected neighbours, since the raised cap
            // already separates the selected one. With four labels and selected = 1, the single
            // divider falls between segments 2 and 3.
            if (k + 1 < labels.size() && k != selected && k + 1 != selected) {
                float lx = std::round(x + widths[k]) - 0.5f;
                ui.painter().vline(lx, r.top() + 6, r.bottom() - 6, {1, fade(t.chrome.edge, 0.9f)});
            }
            Color tc = k == selected ? t.text
                       : s.hovered() ? theme::lerp_color(t.text_muted, t.text, 0.5f)
                                     : t.text_muted;
            ui.painter().galley({std::round(sr.center().x - ls[k]->size().x / 2),
                                 r.center().y - ls[k]->size().y / 2 + (s.is_pointer_button_down_on() ? 0.5f : 0)},
                                ls[k], tc);
        }
        // Clicking the segment that is already selected yields no result, so the caller can treat
        // a value as a real change.
        if (s.clicked() && k != selected) {
            result = k;
        }
        x += widths[k];
    }
    return result;
}

// The fraction is clamped to 0..1 before use, so both the announced percentage and the fill stay
// within range: 0.426 is announced as "43%" and 1.7 as "100%".
gui::Response progress_groove(gui::Ui& ui, const theme::Theme& t, float fraction, float width) {
    auto d = daw::daw_theme(t);
    Rect r;
    gui::Response resp = ui.allocate_exact_size({width, 24}, gui::Sense::hover(), &r);
    float f = std::clamp(fraction, 0.0f, 1.0f);
    resp.widget_info(gui::WidgetInfo::labeled(gui::WidgetRole::ProgressIndicator, true,
                                              std::to_string(int(std::round(f * 100))) + "%"));
    if (ui.is_rect_visible(r)) {
        float c = r.center().y;
        Rect g = Rect::ltrb(r.left() + 1, c - 2.5f, r.right() - 1, c + 2.5f);
        ui.painter().add(faderly::form::well_shape(d, g, {}, 2.5f));
        Rect fill = g.shrink(1);
        // The fill runs inside a one-point border. For a width of 104 the groove is 102 wide and a
        // full bar 100, so a fraction of 0.5 gives 50 points.
        fill.max.x = g.left() + 1 + f * (g.width() - 2);
        // A fill of one point or less is dropped, so a fraction near zero shows an empty groove.
        if (fill.width() > 1) {
            Color top = lerp_color(t.accent, shade::panel_is_light(t) ? t.chrome.highlight : t.text, 0.18f);
            ui.painter().add(faderly::paint::gradient_rect_shape(fill, std::uint8_t(2), top,
                                                                 lerp_color(t.accent, t.chrome.shadow, 0.25f)));
        }
        // Five ticks below the groove split its width, less 5 points at each end, into quarters; a
        // groove 110 wide has them at 5, 30, 55, 80 and 105. The middle one is a point longer.
        for (int k = 0; k <= 4; ++k) {
            float x = g.left() + 5 + (g.width() - 10) * float(k) / 4;
            ui.painter().vline(x, c + 5.5f, c + 5.5f + (k == 2 ? 3.5f : 2.5f), {1, fade(t.text_muted, 0.35f)});
        }
    }
    return resp;
}

// Takes the full available width, so the whole row is clickable and not just its label. Selection
// outranks hover for the background, and a hovered row keeps its muted text until it is selected.
gui::Response nav_row(gui::Ui& ui, const theme::Theme& t, std::string_view label, bool selected) {
    Rect r;
    gui::Response resp = ui.allocate_exact_size({ui.available_width(), 28}, gui::Sense::click(), &r);
    if (resp.hovered()) {
        ui.ctx().set_cursor_icon(gui::CursorIcon::PointingHand);
    }
    resp.widget_info(gui::WidgetInfo::selected_labeled(gui::WidgetRole::SelectableLabel, resp.enabled, selected,
                                                       std::string(label)));
    if (ui.is_rect_visible(r)) {
        if (selected) {
            ui.painter().rect_filled(r, gui::CornerRadius::same(4), fade(t.text, 0.09f));
        } else if (resp.hovered()) {
            ui.painter().rect_filled(r, gui::CornerRadius::same(4), fade(t.text, 0.05f));
        }
        Color tc = selected ? t.text : t.text_muted;
        auto l = ui.fonts().layout_no_wrap(std::string(label), body_font(ui, 13), tc);
        ui.painter().galley({r.left() + 16, r.center().y - l->size().y / 2}, l, tc);
    }
    return resp;
}

// Paints from the back forward: dark socket, halo, lens, then a small glint up and to the left. An
// empty lamp stops after the unlit lens, so it has neither halo nor glint. Light panels get a
// fainter socket and a stronger halo.
void paint_led_lens(gui::Painter& p, const theme::Theme& t, std::optional<Color> lamp, float x, float y) {
    bool light = shade::panel_is_light(t);
    p.circle_filled({x, y}, 4.5f, fade(t.chrome.shadow, light ? 0.25f : 0.7f));
    if (!lamp) {
        p.circle_filled({x, y}, 3, faderly::form::led_unlit(daw::daw_theme(t)));
        return;
    }
    p.circle_filled({x, y}, 6.5f, fade(*lamp, light ? 0.3f : 0.14f));
    p.circle_filled({x, y}, 3.2f, light ? *lamp : lerp_color(*lamp, t.text, 0.2f));
    p.circle_filled({x - 0.8f, y - 0.8f}, 1, light ? fade(t.chrome.highlight, 0.55f) : fade(t.text, 0.55f));
}

// Maps the status to a lamp colour; Off leaves the optional empty, which paint_led_lens draws as
// an unlit lens.
void paint_status_lens(gui::Painter& p, const theme::Theme& t, LensStatus s, float x, float y) {
    std::optional<Color> lamp;
    switch (s) {
        case LensStatus::Ok:
            lamp = t.chrome.led_green;
            break;
        case LensStatus::Off:
            break;
        case LensStatus::Warn:
            lamp = t.chrome.led_amber;
            break;
        // Fault and values outside the enum end up here, so an unexpected status shows as red
        // instead of looking switched off.
        default:
            lamp = t.chrome.led_red;
            break;
    }
    if (std::uint8_t(s) > 3) {
        lamp = t.chrome.led_red;
    }
    paint_led_lens(p, t, lamp, x, y);
}

gui::Response status_lens(gui::Ui& ui, const theme::Theme& t, LensStatus s, float height) {
    Rect r;
    gui::Response resp = ui.allocate_exact_size({10, height}, gui::Sense::hover(), &r);
    if (ui.is_rect_visible(r)) {
        paint_status_lens(ui.painter(), t, s, r.center().x, r.center().y);
    }
    return resp;
}

// Shows the given colour unmixed and without a halo, which keeps it a faithful sample of that
// colour. The glint is white on light and dark panels alike.
void paint_color_lamp(gui::Painter& p, const theme::Theme& t, Color color, float x, float y) {
    p.circle_filled({x, y}, 4.5f, fade(t.chrome.shadow, shade::panel_is_light(t) ? 0.25f : 0.7f));
    p.circle_filled({x, y}, 3.2f, color);
    p.circle_filled({x - 0.9f, y - 0.9f}, 1, fade(Color::white(), 0.45f));
}

void etched_hline(gui::Painter& p, const theme::Theme& t, float left, float right, float y) {
    faderly::form::paint_etched_hline(p, daw::daw_theme(t), left, right, y - 1);
}

// Two touching one-point strokes, dark then light, make the groove. Rounding x first puts their
// centres on half points: 100.3 gives 99.5 and 100.5.
void etched_vline(gui::Painter& p, const theme::Theme& t, float top, float bottom, float x) {
    bool light = shade::panel_is_light(t);
    float rx = std::round(x);
    p.vline(rx - 0.5f, top, bottom, {1, fade(t.chrome.shadow, light ? 0.28f : 0.75f)});
    p.vline(rx + 0.5f, top, bottom, {1, light ? fade(t.chrome.highlight, 0.8f) : fade(t.text, 0.06f)});
}

gui::Response caption_row(gui::Ui& ui, const theme::Theme& t, std::string_view caption, bool monospace, float indent) {
    return ui
        .horizontal([&](gui::Ui& row) {
            // Zero spacing keeps the caption exactly at the snapped indent, with no gap added
            // between the spacer and the label.
            row.spacing_mut().item_spacing.x = 0;
            row.add_space(layout_grid::snapped(indent));
            gui::FontId f = monospace ? mono_font(row, 11) : body_font(row, 11.5f);
            row.add(gui::Label(caption).font(f).color(t.text_muted).truncate());
        })
        .response;
}

gui::Response menu_item(gui::Ui& ui, const theme::Theme& t, std::string_view text) {
    return menu::item(ui, t, text);
}
gui::Response menu_note(gui::Ui& ui, const theme::Theme& t, std::string_view text) {
    return menu::note(ui, t, text);
}

}  // namespace quova_ui::widgets::form_parts
