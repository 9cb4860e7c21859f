/*
 * Draws and handles two click controls, a push button and a strip of segments. For the button, the
 * text is laid out first, its size fixes the key's size, the space is claimed, and one of two
 * painters draws the key and hands back the colour for the label on top. For the strip, widths are
 * measured per segment, one frame is claimed for their sum, and each segment then gets its own hit
 * area and look. Neither control stores a selection: it comes in as an argument and clicks go back
 * to the caller.
 */
#include "quova/ui/widgets/button.h"

#include <cmath>

#include "quova/ui/chrome.h"
#include "quova/ui/shade.h"

namespace quova_ui::widgets::button {

using gui::Color;

using shade::scaled;

namespace {

// Shared by both painters, so the flat and the beveled look keep the same outline when the style
// is switched.
constexpr float kKeyCornerRadius = 4;
// A selected beveled key shows its bar only when it is at least this tall, in points.
constexpr float kSelectionBarMinHeight = 24;

/// The key's state as its look follows it.
struct KeyState {
    // The flags are not exclusive: a held key normally has the pointer over it too. Both painters
    // therefore test `pressed` before `hovered`; the other order would hide the pressed look.
    bool pressed = false;
    bool hovered = false;
    bool selected = false;
};

/// A flat key: a fill and an outline by tone and state; the label's colour.
Color paint_flat_key(gui::Painter& p, const theme::Theme& t, const ButtonStyle& style, gui::Rect r, KeyState s) {
    const bool pressed = s.pressed, hovered = s.hovered, selected = s.selected;
    Color text;
    Color fill, outline;
    switch (style.tone) {
        case ButtonTone::Primary:
            // `scaled` multiplies alpha along with the colour, so an opaque accent pressed at 0.85
            // ends at alpha 217 and lets a little of the surface behind it through. At 1.1 a
            // channel of 200 becomes 220, and one of 240 is held at 255.
            fill = pressed ? scaled(t.accent, 0.85f) : hovered ? scaled(t.accent, 1.1f) : t.accent;
            outline = t.outline;
            text = t.on_accent;
            break;
        case ButtonTone::Normal:
            // In the flat look only this tone reacts to `selected`, and a selected key shows no
            // change when hovered or pressed.
            if (selected) {
                fill = t.accent, outline = t.outline, text = t.on_accent;
            } else {
                fill = pressed ? scaled(t.control_face_hi, 0.85f) : hovered ? t.control_face_hi : t.control_face;
                outline = pressed || hovered ? t.outline : t.border;
                text = t.text;
            }
            break;
        case ButtonTone::Danger:
            fill = pressed ? scaled(t.danger, 0.8f) : hovered ? t.danger : Color::rgb(110, 30, 30);
            outline = pressed || hovered ? t.danger : Color::rgb(150, 40, 40);
            text = pressed || hovered ? Color::white() : Color::rgb(255, 215, 215);
            break;
        case ButtonTone::Quiet:
            // At rest a quiet key has neither fill nor outline, just its muted label; the fill
            // comes with hover, the stronger outline with a press.
            fill = pressed ? scaled(t.control_face_hi, 0.85f) : hovered ? t.control_face_hi : Color{};
            outline = pressed ? t.outline : hovered ? t.border : Color{};
            text = pressed || hovered ? t.text : t.text_muted;
            break;
    }
    if (!fill.is_transparent()) {
        p.rect_filled(r, gui::CornerRadius::same(kKeyCornerRadius), fill);
    }
    if (!outline.is_transparent()) {
        p.rect_stroke(r, gui::CornerRadius::same(kKeyCornerRadius), {1, outline});
    }
    // The colour is returned instead of used here because the caller draws the label after the
    // fill, which would otherwise cover it.
    return text;
}

/// A beveled key: its face's top, bottom and edge by tone and state, with a bar under a selected one; the
/// label's colour.
Color paint_beveled_key(gui::Painter& p, const theme::Theme& t, const ButtonStyle& style, gui::Rect r, KeyState s) {
    const bool pressed = s.pressed, hovered = s.hovered, selected = s.selected;
    const auto& c = t.chrome;
    Color text;
    // Holds top, bottom and edge, in that order. It stays empty for just one case, a quiet key
    // that is neither hovered nor pressed, and then no body is drawn.
    std::optional<std::array<Color, 3>> face;
    switch (style.tone) {
        case ButtonTone::Primary:
            // Pressing swaps top and bottom, turning the gradient over. Hovering brightens both
            // ends by 1.12: with the dark set, the top's red, green and blue of 47, 111 and 178
            // become 53, 124 and 199.
            face = pressed   ? std::array{c.key_primary_bottom, c.key_primary_top, c.accent_edge}
                   : hovered ? std::array{scaled(c.key_primary_top, 1.12f), scaled(c.key_primary_bottom, 1.12f),
                                          c.accent_edge}
                             : std::array{c.key_primary_top, c.key_primary_bottom, c.accent_edge};
            text = Color::white();
            break;
        case ButtonTone::Normal:
            // Selection wins over pressed and hovered, and borrows the primary face while keeping
            // the normal text colour set below.
            if (selected) {
                face = std::array{c.key_primary_top, c.key_primary_bottom, c.accent_edge};
            } else if (pressed) {
                face = std::array{c.key_pressed_top, c.key_pressed_bottom, t.border};
            } else if (hovered) {
                face = std::array{c.key_hover_top, c.key_hover_bottom, t.border};
            } else {
                face = std::array{c.key_face_top, c.key_face_bottom, c.key_edge};
            }
            text = t.text;
            break;
        case ButtonTone::Danger:
            // These reds are fixed and do not follow the palette, except for the hovered edge. As
            // with the primary key, the pressed face is the resting one upside down.
            face = pressed   ? std::array{Color::rgb(95, 22, 22), Color::rgb(145, 38, 38), Color::rgb(180, 50, 50)}
                   : hovered ? std::array{Color::rgb(167, 44, 44), Color::rgb(109, 25, 25), t.danger}
                             : std::array{Color::rgb(145, 38, 38), Color::rgb(95, 22, 22), Color::rgb(180, 50, 50)};
            text = pressed || hovered ? Color::white() : Color::rgb(255, 220, 220);
            break;
        case ButtonTone::Quiet:
            if (pressed) {
                face = std::array{c.key_pressed_top, c.key_pressed_bottom, t.border};
            } else if (hovered) {
                face = std::array{c.key_hover_top, c.key_hover_bottom, c.key_edge};
            }
            text = pressed || hovered ? t.text : t.text_muted;
            break;
    }
    if (face) {
        // A quiet key gets no shadow even if the style asks for one.
        chrome::draw_beveled_control(p, c, r, (*face)[0], (*face)[1], (*face)[2],
                                     style.shadow && style.tone != ButtonTone::Quiet, kKeyCornerRadius);
    }
    // This test stands outside the switch, so the bar appears for a selected key of every tone,
    // even a quiet one at rest that has no face.
    if (selected && r.height() >= kSelectionBarMinHeight) {
        // Half the bar's width: 35 percent of the key, at most 20 points in full. A key 40 wide
        // gets a 14-point bar, so 7 to each side of the centre; from about 57 points on the cap
        // holds. The bar is 2 points tall and ends 2.5 above the key's bottom edge.
        float hw = std::min(r.width() * 0.35f, 20.0f) / 2;
        p.rect_filled(gui::Rect::ltrb(r.center().x - hw, r.bottom() - 4.5f, r.center().x + hw, r.bottom() - 2.5f),
                      gui::CornerRadius::same(1), c.accent_edge);
    }
    return text;
}

}  // namespace

// `label` serves only the widget information, while the visible text is the one already laid out
// in `galley`, so the caller must keep the two in step. `galley` must not be null, as it is
// dereferenced whenever the key is visible. `size` is used as given: a text larger than the key is
// not shrunk and does not widen it.
gui::Response paint_button(gui::Ui& ui, const theme::Theme& t, const ButtonStyle& style, std::string_view label,
                           const std::shared_ptr<const gui::TextLayout>& galley, bool selected, gui::Vec2 size) {
    gui::Rect r;
    // Space and click handling come before the visibility test, so a key scrolled out of view
    // still takes its place in the layout and only its painting is skipped.
    gui::Response resp = ui.allocate_exact_size(size, gui::Sense::click(), &r);
    resp.widget_info(gui::WidgetInfo::labeled(gui::WidgetRole::Button, resp.enabled, std::string(label)));
    if (ui.is_rect_visible(r)) {
        gui::Painter& p = ui.painter();
        const KeyState state{resp.is_pointer_button_down_on(), resp.hovered(), selected};
        const Color text =
            style.flat ? paint_flat_key(p, t, style, r, state) : paint_beveled_key(p, t, style, r, state);
        // Centres the text by stepping back half its size from the key's middle, in both
        // directions.
        p.galley(r.center() - galley->size() * 0.5f, galley, text);
    }
    if (resp.hovered()) {
        ui.ctx().set_cursor_icon(gui::CursorIcon::PointingHand);
    }
    return resp;
}

gui::Response button_ex(gui::Ui& ui, const theme::Theme& t, const ButtonStyle& style, std::string_view label,
                        const gui::FontId& font, bool selected, float min_width, float height) {
    // Laid out with an empty colour because the label's colour depends on hover and press, known
    // only once the key has been allocated. The 24 points leave 12 on each side: a text 50 wide
    // gives 74, and one 30 wide gives 54, raised to `min_width` if that is 72.
    auto g = ui.fonts().layout_no_wrap(std::string(label), font, Color{});
    return paint_button(ui, t, style, label, g, selected, {std::max(g->size().x + 24, min_width), height});
}

}  // namespace quova_ui::widgets::button

namespace quova_ui::widgets::segmented {

// No badge and a badge of zero read the same. "Mix" with 5 becomes "Mix  5", 99 is still written
// out, and from 100 on the number is replaced by "99+".
std::string segment_text(std::string_view label, std::optional<unsigned> badge) {
    std::string s(label);
    if (!badge || *badge == 0) {
        return s;
    }
    return s + "  " + (*badge >= 100 ? std::string("99+") : std::to_string(*badge));
}

float segmented_width(gui::Ui& ui, const gui::FontId& font, std::span<const Segment> segments) {
    float w = 0;
    for (const auto& s : segments) {
        // Measures with "99+" whatever the count is, even zero, so the strip does not change width
        // and shift its neighbours as the number moves.
        std::string text = s.badge ? std::string(s.label) + "  99+" : std::string(s.label);
        // Each segment is rounded up to a whole number after the 24 points of padding: a text 31.2
        // wide gives 55.2, hence 56. The sum for several segments is therefore the same as adding
        // up their single widths.
        w += std::ceil(ui.fonts().layout_no_wrap(text, font, gui::Color{})->size().x + 24);
    }
    return w;
}

std::optional<std::size_t> segmented(gui::Ui& ui, const theme::Theme& t, const bool& flat, const gui::FontId& font,
                                     std::string_view id_salt, std::span<const Segment> segments,
                                     std::optional<std::size_t> selected, bool enabled,
                                     std::optional<std::string_view> tip) {
    std::vector<float> widths;
    for (const auto& s : segments) {
        // Measures one segment at a time through a span of length one, which keeps `widths` in
        // step with the segment indices.
        widths.push_back(segmented_width(ui, font, std::span(&s, 1)));
    }
    return segmented_with_widths(ui, t, flat, font, id_salt, segments, selected, enabled, tip, widths);
}

// Returns the index clicked in this pass, or nothing. It may be the segment that is already
// selected, and `selected` itself is not changed, so the caller stores the answer and passes it in
// next time.
std::optional<std::size_t> segmented_with_widths(gui::Ui& ui, const theme::Theme& t, const bool& flat,
                                                 const gui::FontId& font, std::string_view id_salt,
                                                 std::span<const Segment> segments, std::optional<std::size_t> selected,
                                                 bool enabled, std::optional<std::string_view> tip,
                                                 std::span<const float> widths) {
    float total = 0;
    for (float w : widths) {
        total += w;
    }
    gui::Rect R;
    // The frame senses hover alone; clicks belong to the segments placed over it. Its height of 26
    // is also assumed by the 13-point text centre further down.
    ui.allocate_exact_size({total, 26}, gui::Sense::hover(), &R);
    const auto& c = t.chrome;
    // Gates painting only. The loop still runs for a hidden strip, so its segments keep their ids,
    // hit areas and widget information.
    bool visible = ui.is_rect_visible(R);
    gui::Color edge = flat ? t.border : c.key_edge;
    if (visible) {
        ui.painter().rect_filled(R, gui::CornerRadius::same(5), flat ? t.panel_raised : c.segment_well);
        ui.painter().rect_stroke(R, gui::CornerRadius::same(5), {1, edge});
    }
    std::optional<std::size_t> result;
    float x = R.left();
    // Segment ids are made from this base and the index, so two strips in the same parent need
    // different salts, or their segments would share ids.
    gui::Id base = ui.make_persistent_id(id_salt);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        // A segment without an entry in `widths` gets zero width instead of reading past the end;
        // surplus entries only lengthen the frame.
        float w = i < widths.size() ? widths[i] : 0;
        // Inset by one point on each side, which leaves two points between neighbouring hit areas.
        // The painted area below is inset by two, so it stays clear of the frame's outline.
        gui::Rect ir = gui::Rect::ltrb(x + 1, R.top() + 1, x + w - 1, R.bottom() - 1);
        // A disabled segment still senses hover, which the tooltip needs, but no click.
        gui::Response s = ui.interact(ir, base.with(i), enabled ? gui::Sense::click() : gui::Sense::hover());
        if (!enabled && tip) {
            s.on_hover_text_at_pointer(*tip);
        }
        std::string text = segment_text(segments[i].label, segments[i].badge);
        s.widget_info(
            gui::WidgetInfo::selected_labeled(gui::WidgetRole::SelectableLabel, enabled, selected == i, text));
        if (visible) {
            gui::Rect in = gui::Rect::ltrb(x + 2, R.top() + 2, x + w - 2, R.bottom() - 2);
            gui::Color tc;
            // An empty `selected` equals no index, so no segment is highlighted. A disabled strip
            // still shows its selection, with muted text and, in the beveled look, a fainter edge.
            if (selected == i) {
                if (flat) {
                    ui.painter().rect_filled(in, gui::CornerRadius::same(4), t.accent);
                    ui.painter().rect_stroke(in, gui::CornerRadius::same(4), {1, t.outline});
                    tc = enabled ? t.on_accent : t.text_muted;
                } else {
                    chrome::draw_vertical_gradient_rounded(ui.painter(), in, c.key_face_top, c.key_face_bottom, 10, 4,
                                                           4);
                    ui.painter().rect_stroke(in, gui::CornerRadius::same(4),
                                             {1, chrome::translucent(c.segment_selected_edge, enabled ? 210 : 90)});
                    tc = enabled ? t.text : t.text_muted;
                }
            } else if (enabled) {
                if (s.hovered()) {
                    ui.painter().rect_filled(in, gui::CornerRadius::same(4),
                                             flat ? t.control_face_hi : chrome::translucent(c.segment_hover, 120));
                }
                tc = c.key_label;
            } else {
                tc = t.text_muted;
            }
            auto l = ui.fonts().layout_no_wrap(text, font, tc);
            ui.painter().galley(gui::Vec2{x + w / 2, R.top() + 13} - l->size() * 0.5f, l, tc);
            // No divider after the last segment, where the frame's own outline closes the strip.
            if (i + 1 < segments.size()) {
                // Rounding down and adding a half centres the one-point line on a pixel column at
                // a scale of one. The next segment's fill starts two points in, so it does not
                // paint over the line.
                ui.painter().vline(std::floor(x + w) + 0.5f, R.top() + 5, R.bottom() - 5,
                                   {1, chrome::translucent(edge, flat ? 160 : 130)});
            }
        }
        if (enabled && s.clicked()) {
            result = i;
        }
        if (enabled && s.hovered()) {
            ui.ctx().set_cursor_icon(gui::CursorIcon::PointingHand);
        }
        // Must run for hidden strips too, since the next hit area starts from here.
        x += w;
    }
    return result;
}

}  // namespace quova_ui::widgets::segmented
