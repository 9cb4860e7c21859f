/*
 * Measures, places, paints and reports the basic widgets, one call per widget and frame. A typical
 * ui() lays out its text, takes space from the region, picks colours from the response and paints
 * only when its rectangle is visible. The space has to be taken before painting, because the
 * response decides the look. Text selection, the drag accumulator and half-typed numbers outlive
 * the call in the context's data store under ids, so a widget whose id changes between frames
 * loses them. Checkbox, DragValue and Slider write straight into the caller's value and mark the
 * response as changed.
 */
#include "gui/widgets.h"

#include <cmath>
#include <cstdio>
#include <numbers>

#include "gui/frame_state.h"
#include "gui/text_edit.h"

namespace gui {

std::string format_fixed(double v, int decimals) {
    decimals = std::clamp(decimals, 0, 300);
    // Non-finite values get fixed spellings here, because the C library's own text for them
    // differs between platforms.
    if (!std::isfinite(v)) {
        return v != v ? "NaN" : (v > 0 ? "inf" : "-inf");
    }
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    std::string s = buf;
    // Rounding can leave a minus sign on zero: -0.004 with 2 decimals prints "-0.00" and is
    // returned as "0.00". "-0.01" keeps its sign, because the search from index 1 finds the digit
    // 1.
    if (s == "-0" || (s.starts_with("-0.") && s.find_first_not_of("0.", 1) == std::string::npos)) {
        s.erase(0, 1);
    }
    return s;
}

namespace {
// Picks the look by priority: a press or drag beats open, open beats hover, highlight or focus,
// and inactive is what remains. The order matters because a pressed widget is usually hovered too.
const WidgetVisuals& visuals_for(const Ui& ui, const Response& r, bool open = false) {
    const Widgets& w = ui.visuals().widgets;
    // A widget that can neither be interacted with nor focused keeps one look, whatever the
    // pointer does.
    if (!r.sense.interactive() && !r.sense.focusable) {
        return w.noninteractive;
    }
    if (r.is_pointer_button_down_on() || r.dragged()) {
        return w.active;
    }
    if (open) {
        return w.open;
    }
    if (r.hovered() || r.highlighted || r.has_focus()) {
        return w.hovered;
    }
    return w.inactive;
}

/// A selection of text within one label, shared by all labels of the window (only one holds it).
struct LabelSelection {
    // The label that owns the selection; the other labels compare their own id with it and draw
    // nothing when it differs.
    Id id;
    // Positions in the owner's text. A press sets both ends to one point, then dragging moves only
    // the primary end.
    CCursorRange range;
};
}  // namespace

// ---- Label

std::pair<Vec2, std::shared_ptr<const TextLayout>> Label::layout_in_ui(Ui& ui) const {
    FontId font = font_ ? *font_ : ui.style().font(text_style_.value_or(TextStyle::Body));
    // An explicit colour wins, then strong, then weak. Color{} stands for no choice made here;
    // Label::ui hands the painter a fallback colour along with the layout.
    Color color = color_ ? *color_ : (weak_ ? ui.visuals().weak_text() : Color{});
    if (strong_ && !color_) {
        color = ui.visuals().widgets.active.fg_stroke.color;
    }
    // Without an explicit mode, text wraps only if the style allows it and the region is not a
    // plain horizontal row. In such a row the label extends instead, taking its natural width.
    TextWrapMode mode = wrap_mode_.value_or(
        (ui.layout().is_horizontal() && !ui.layout().main_wrap) || !ui.style().wrap_labels ? TextWrapMode::Extend
                                                                                           : TextWrapMode::Wrap);
    LayoutJob job;
    if (job_) {
        // A ready-made job brings its own sections, so the font, colour and letter spacing worked
        // out above do not enter it.
        job = *job_;
    } else {
        TextFormat f = TextFormat::simple(font, color);
        f.extra_letter_spacing = letter_spacing_;
        job = LayoutJob::single_section(text_, f);
    }
    float avail = ui.available_width();
    if (mode == TextWrapMode::Wrap) {
        // A job that already has a finite wrap width keeps it. Otherwise the free width is used,
        // at least 1 point, so a full region still gives a positive width.
        if (!job_ || !std::isfinite(job.wrap.max_width)) {
            job.wrap.max_width = std::max(avail, 1.0f);
        }
    } else if (mode == TextWrapMode::Truncate) {
        // Replaces all wrap settings, including those of a ready-made job.
        job.wrap = TextWrapping::truncate_at(std::max(avail, 1.0f));
    }
    job.halign = halign_;
    auto layout = ui.fonts().layout_job(std::move(job));
    return {layout->size(), layout};
}

Response Label::ui(Ui& ui) {
    auto [size, layout] = layout_in_ui(ui);
    bool selectable = selectable_.value_or(ui.style().interaction.selectable_labels);
    Sense sense = sense_.value_or(selectable ? Sense::click_and_drag() : Sense::hover());
    // A caller's own sense may lack dragging, which selecting text depends on, so it is added.
    if (sense_ && selectable) {
        sense = sense | Sense::drag();
    }
    // Being selectable does not make a label focusable; only a sense given by the caller can.
    sense.focusable = sense_ ? sense_->focusable : false;
    Rect rect;
    Response r = ui.allocate_exact_size(size, sense, &rect);
    Vec2 pos = rect.min;
    if (halign_ != Align::Min) {
        // With centre or end alignment the layout's left edge need not be at x = 0. Subtracting it
        // puts the text back at the left of the rectangle: an edge at -40 moves the origin 40 to
        // the right.
        pos.x -= layout->rect.min.x;
    }
    if (ui.is_rect_visible(rect)) {
        // Selection of a selectable label: dragging over the text picks characters, Ctrl+C copies them.
        if (selectable) {
            // One entry under a fixed id serves all labels, so starting a selection in one label
            // replaces that of another.
            auto& sel = ui.ctx().data().get_temp_mut_or_insert<LabelSelection>(Id::of("label_selection"), {});
            // The anchor is where the button went down, not where the pointer is now, so
            // characters passed before the drag was recognised are still included.
            if (auto o = ui.input().pointer.press_origin;
                o && (r.drag_started() || (r.is_pointer_button_down_on() && ui.input().primary_pressed()))) {
                CCursor c = layout->cursor_from_pos(*o - pos);
                sel = {r.id, CCursorRange::one(c)};
            }
            // The id check keeps a drag from altering a selection that belongs to another label.
            if (auto p = r.interact_pointer_pos(); p && r.dragged() && sel.id == r.id) {
                sel.range.primary = layout->cursor_from_pos(*p - pos);
            }
            // The background is painted before the text further down, so the glyphs stay on top of
            // it.
            if (sel.id == r.id && !sel.range.is_empty()) {
                Color bg = ui.visuals().selection.bg_fill;
                for (const Row& row : layout->rows) {
                    for (const Glyph& g : row.glyphs) {
                        // The end is exclusive: a range from 2 to 5 marks glyphs 2, 3 and 4.
                        if (g.char_index >= sel.range.begin() && g.char_index < sel.range.end()) {
                            // Uses the row's full height rather than the glyph's, so the marking
                            // forms an even band.
                            Rect gr =
                                Rect::from_min_size({g.pos.x, row.rect.top()}, {g.advance_width, row.rect.height()});
                            ui.painter().rect_filled(gr.translate(pos), {}, bg);
                        }
                    }
                }
                // Copying depends on holding the selection, not on focus, and happens only in
                // frames where the label is visible.
                for (const auto& e : ui.input().events) {
                    if (std::holds_alternative<event::Copy>(e)) {
                        ui.ctx().copy_text(text_ops::selected_text(layout->text(), sel.range));
                    }
                }
            }
            if (r.hovered()) {
                ui.ctx().set_cursor_icon(CursorIcon::Text);
            }
        }
        // A disabled label is faded by the painter, so it starts from the same colour.
        Color fallback = ui.visuals().text_color();
        if (color_) {
            fallback = *color_;
        }
        ui.painter().galley(pos, layout, fallback);
    }
    // Text that was cut short can still be read in full in the hover text.
    if (layout->elided) {
        r.on_hover_text(layout->text());
    }
    r.widget_info(WidgetInfo::labeled(WidgetRole::Label, r.enabled, layout->text()));
    return r;
}

// ---- Button

Response Button::ui(Ui& ui) {
    FontId font = ui.style().font(small_ ? TextStyle::Small : TextStyle::Button);
    // Laid out without a colour, since the colour depends on the response, which exists only after
    // the size is known.
    auto text = ui.fonts().layout_no_wrap(text_, font, Color{});
    std::shared_ptr<const TextLayout> shortcut;
    if (!shortcut_.empty()) {
        shortcut = ui.fonts().layout_no_wrap(shortcut_, font, Color{});
    }
    // A small button drops the vertical padding and, below, the minimum interaction height, so
    // that it fits in a line of text.
    Vec2 pad = small_ ? Vec2{ui.spacing().button_padding.x, 0} : ui.spacing().button_padding;
    Vec2 size = text->size() + pad * 2;
    if (shortcut) {
        // For example, text 60 wide, padding 8, item spacing 6 and a shortcut 30 wide give 60 + 16
        // + 6 + 30 = 112.
        size.x += ui.spacing().item_spacing.x + shortcut->size().x;
    }
    if (!small_) {
        size.y = std::max(size.y, ui.spacing().interact_size.y);
    }
    size = size.max(min_size_);
    Rect rect;
    Response r = ui.allocate_exact_size(size, sense_, &rect);
    r.widget_info(WidgetInfo::labeled(WidgetRole::Button, r.enabled, text_));
    if (ui.is_rect_visible(rect)) {
        const WidgetVisuals& v = visuals_for(ui, r);
        // A frameless button still gets a background while hovered or selected. Selection colours
        // override the caller's fill and stroke, which in turn override the style's.
        if (frame_ || selected_ || r.hovered()) {
            Color fill =
                selected_ ? ui.visuals().selection.bg_fill : fill_.value_or(frame_ ? v.bg_fill : v.weak_bg_fill);
            Stroke stroke = selected_ ? ui.visuals().selection.stroke : stroke_.value_or(v.bg_stroke);
            // The expansion only enlarges what is painted; the space taken and the area that
            // reacts stay the same.
            ui.painter().rect(rect.expand(v.expansion), corner_radius_.value_or(v.corner_radius), fill, stroke);
        }
        Vec2 tp{rect.left() + pad.x, rect.center().y - text->size().y / 2};
        // With a shortcut the text sits at the left and the shortcut at the right edge; without
        // one the text is centred, which matters when the button is wider than its content.
        if (!shortcut) {
            tp.x = rect.center().x - text->size().x / 2;
        }
        Color tc = selected_ ? ui.visuals().selection.stroke.color : v.text_color();
        ui.painter().galley(ui.painter().round_pos_to_pixels(tp), text, tc);
        if (shortcut) {
            Vec2 sp{rect.right() - pad.x - shortcut->size().x, rect.center().y - shortcut->size().y / 2};
            ui.painter().galley(sp, shortcut, ui.visuals().weak_text());
        }
    }
    if (r.hovered()) {
        ui.ctx().set_cursor_icon(CursorIcon::PointingHand);
    }
    return r;
}

// ---- Checkbox and radio button

namespace {
// Shared body of checkbox and radio button. It draws the state it is given and never changes it;
// acting on a click is left to the caller.
Response check_like(Ui& ui, const std::string& text, bool selected, bool radio, WidgetRole role) {
    FontId font = ui.style().font(TextStyle::Body);
    auto galley = ui.fonts().layout_no_wrap(text, font, Color{});
    float icon = ui.spacing().icon_width;
    // Without text there is no gap either, so the widget is exactly as wide as its icon.
    float gap = text.empty() ? 0 : ui.spacing().icon_spacing;
    Vec2 size{icon + gap + galley->size().x, std::max(ui.spacing().interact_size.y, galley->size().y)};
    Rect rect;
    Response r = ui.allocate_exact_size(size, Sense::click(), &rect);
    r.widget_info(WidgetInfo::selected_labeled(role, r.enabled, selected, text));
    if (ui.is_rect_visible(rect)) {
        const WidgetVisuals& v = visuals_for(ui, r);
        Rect box = Rect::from_min_size({rect.left(), rect.center().y - icon / 2}, {icon, icon});
        if (radio) {
            ui.painter().add(shape::Circle{box.center(), icon / 2, v.bg_fill, v.bg_stroke});
            if (selected) {
                ui.painter().circle_filled(box.center(), icon / 4, v.fg_stroke.color);
            }
        } else {
            ui.painter().rect(box, v.corner_radius, v.bg_fill, v.bg_stroke);
            if (selected) {
                Rect in = box.shrink(icon * 0.2f);
                // The tick runs from the middle of the left side down to the bottom centre and up
                // to the top right corner of the shrunken box.
                ui.painter().line({{in.left(), in.center().y}, {in.center().x, in.bottom()}, {in.right(), in.top()}},
                                  v.fg_stroke);
            }
        }
        ui.painter().galley({box.right() + gap, rect.center().y - galley->size().y / 2}, galley, v.text_color());
    }
    if (r.hovered()) {
        ui.ctx().set_cursor_icon(CursorIcon::PointingHand);
    }
    return r;
}
}  // namespace

Response Checkbox::ui(Ui& ui) {
    bool before = *checked_;
    // The response of this frame decides the new value; report it with the value after the click.
    Response r = check_like(ui, text_, before, false, WidgetRole::Checkbox);
    // The box has already been painted with the old value, so the new mark appears in the next
    // frame, while the response and the widget info carry the new value at once.
    if (r.clicked()) {
        *checked_ = !*checked_;
        r.mark_changed();
        r.widget_info(WidgetInfo::selected_labeled(WidgetRole::Checkbox, r.enabled, *checked_, text_));
    }
    return r;
}

// The selected state comes from the caller, who must react to the click and pass the new state in
// the next frame.
Response RadioButton::ui(Ui& ui) {
    return check_like(ui, text_, selected_, true, WidgetRole::RadioButton);
}

Response SelectableLabel::ui(Ui& ui) {
    FontId font = ui.style().font(TextStyle::Button);
    auto galley = ui.fonts().layout_no_wrap(text_, font, Color{});
    Vec2 pad = ui.spacing().button_padding;
    Vec2 size = galley->size() + pad * 2;
    size.y = std::max(size.y, ui.spacing().interact_size.y);
    Rect rect;
    Response r = ui.allocate_exact_size(size, Sense::click(), &rect);
    r.widget_info(WidgetInfo::selected_labeled(WidgetRole::SelectableLabel, r.enabled, selected_, text_));
    if (ui.is_rect_visible(rect)) {
        const WidgetVisuals& v = visuals_for(ui, r);
        // Only a selected or hovered label gets a background; otherwise the text stands alone,
        // though padding is always reserved so nothing shifts.
        if (selected_) {
            ui.painter().rect(rect, v.corner_radius, ui.visuals().selection.bg_fill, ui.visuals().selection.stroke);
        } else if (r.hovered()) {
            ui.painter().rect(rect, v.corner_radius, v.weak_bg_fill, v.bg_stroke);
        }
        Color tc = selected_ ? ui.visuals().selection.stroke.color : v.text_color();
        ui.painter().galley({rect.left() + pad.x, rect.center().y - galley->size().y / 2}, galley, tc);
    }
    return r;
}

// ---- Separator

Response Separator::ui(Ui& ui) {
    // Unless told otherwise, the line runs across the layout: vertical in a row, horizontal in a
    // column. If both flags are set, vertical wins.
    bool vertical = vertical_ || (!horizontal_ && ui.layout().is_horizontal());
    Vec2 size = vertical ? Vec2{spacing_, ui.available_size().y} : Vec2{ui.available_width(), spacing_};
    // The free space can be unbounded. An infinite length would spoil the region's used size, so
    // it becomes 0.
    if (!std::isfinite(size.x)) {
        size.x = 0;
    }
    if (!std::isfinite(size.y)) {
        size.y = 0;
    }
    Rect rect;
    Response r = ui.allocate_exact_size(size, Sense::hover(), &rect);
    if (ui.is_rect_visible(rect)) {
        Stroke s = ui.visuals().noninteractive_stroke();
        Painter& p = ui.painter();
        if (vertical) {
            // Half a physical pixel moves the line's centre from a pixel edge to the middle of a
            // pixel, which keeps a thin line sharp. At 2 pixels per point the shift is 0.25
            // points.
            p.vline(p.round_to_pixel(rect.center().x) + 0.5f / p.pixels_per_point(), rect.top(), rect.bottom(), s);
        } else {
            p.hline(rect.left(), rect.right(), p.round_to_pixel(rect.center().y) + 0.5f / p.pixels_per_point(), s);
        }
    }
    return r;
}

// ---- Spinner

Response Spinner::ui(Ui& ui) {
    float size = size_.value_or(ui.style().font(TextStyle::Body).size);
    Rect rect;
    Response r = ui.allocate_exact_size({size, size}, Sense::hover(), &rect);
    if (ui.is_rect_visible(rect)) {
        // Each visible frame asks for the next one, which keeps the animation running; out of
        // view, the spinner asks for none.
        ui.ctx().request_repaint();
        Color c = color_.value_or(ui.visuals().text_color());
        float t = float(ui.input().time);
        float start = t * 4.2f;
        // The arc's length swings around 3 radians by half of 240 degrees, about 2.09, so it stays
        // between roughly 0.91 and 5.09 radians and never closes into a full circle.
        float end = start + 240.0f * std::numbers::pi_v<float> / 180.0f * std::sin(t * 1.3f) * 0.5f + 3.0f;
        std::vector<Vec2> pts;
        // One point of margin holds the outer half of the 1.5 point stroke, 0.75, inside the
        // rectangle.
        float radius = size / 2 - 1;
        for (int i = 0; i <= 24; ++i) {
            float a = start + (end - start) * float(i) / 24;
            pts.push_back(rect.center() + Vec2{std::cos(a), std::sin(a)} * radius);
        }
        ui.painter().line(std::move(pts), {1.5f, c});
    }
    return r;
}

// ---- Hyperlink

Response Hyperlink::ui(Ui& ui) {
    FontId font = ui.style().font(TextStyle::Body);
    auto galley = ui.fonts().layout_no_wrap(text_, font, Color{});
    Rect rect;
    Response r = ui.allocate_exact_size(galley->size(), Sense::click(), &rect);
    r.widget_info(WidgetInfo::labeled(WidgetRole::Link, r.enabled, text_));
    if (ui.is_rect_visible(rect)) {
        Color c = ui.visuals().hyperlink_color;
        ui.painter().galley(rect.min, galley, c);
        if (r.hovered()) {
            ui.painter().hline(rect.left(), rect.right(), rect.bottom() - 1, {1, c});
        }
    }
    if (r.hovered()) {
        ui.ctx().set_cursor_icon(CursorIcon::PointingHand);
    }
    if (r.clicked()) {
        ui.ctx().open_url(url_);
    }
    // The text can differ from the target, so hovering shows where the link leads.
    r.on_hover_text(url_);
    return r;
}

// ---- Image

Response Image::ui(Ui& ui) {
    Rect rect;
    Response r = ui.allocate_exact_size(size_, sense_, &rect);
    if (ui.is_rect_visible(rect)) {
        ui.painter().image(texture_, rect, uv_, tint_);
    }
    // An image has no text of its own, so it is reported with an empty label.
    r.widget_info(WidgetInfo::labeled(WidgetRole::Image, r.enabled, ""));
    return r;
}

// ---- DragValue

std::string DragValue::format_value(double v) const {
    int decimals = min_decimals_;
    if (max_decimals_ > min_decimals_) {
        // The fewest decimals (within the limits) that show the value exactly enough.
        for (int d = min_decimals_; d <= max_decimals_; ++d) {
            decimals = d;
            double scale = std::pow(10.0, d);
            // The tolerance grows with values above 1. With limits 0 and 3, 0.25 fails at 0
            // decimals (0) and at 1 (0.3) and passes at 2, giving "0.25". If nothing passes, the
            // maximum stays: one third gives "0.333".
            if (std::abs(std::round(v * scale) / scale - v) < 1e-9 * std::max(1.0, std::abs(v))) {
                break;
            }
        }
    }
    return prefix_ + format_fixed(v, decimals) + suffix_;
}

namespace {
// The narrowest a drag value is drawn, in points.
constexpr float kDragValueMinWidth = 20;
// A dragged value is rounded to its decimals up to this many; a double holds no more.
constexpr int kMostRoundedDecimals = 15;
// Typing starts from the value with at most this many decimals, unless its decimals are fixed.
constexpr int kMostEditedDecimals = 6;

// The text being typed, kept under the edit id from the click until focus is lost. The caller's
// value stays untouched meanwhile.
struct DragValueEdit {
    std::string text;
};

// Reads a number out of free text: "$ 1,250.5 kg" loses its spaces and commas, the "$" is skipped
// and strtod stops at the "k", giving 1250.5.
std::optional<double> parse_number(std::string_view s) {
    std::string t;
    for (char c : s) {
        if (c != ' ' && c != ',') {
            // A zero character would end the C string early for strtod, so it is turned into a
            // space.
            t.push_back(c == 0 ? ' ' : c);
        }
    }
    // Keep the leading number: sign, digits, a decimal point, an exponent.
    std::size_t i = 0;
    while (i < t.size() && !(std::isdigit((unsigned char)t[i]) || t[i] == '-' || t[i] == '+' || t[i] == '.')) {
        ++i;
    }
    t = t.substr(i);
    if (t.empty()) {
        return std::nullopt;
    }
    char* end = nullptr;
    double v = std::strtod(t.c_str(), &end);
    // Nothing was consumed, as with a lone "-" or ".", so there is no number and the caller keeps
    // the old value.
    if (end == t.c_str()) {
        return std::nullopt;
    }
    return v;
}
}  // namespace

Response DragValue::ui(Ui& ui) {
    Id id = id_.value_or(ui.next_auto_id());
    FontId font = font_.value_or(ui.style().font(TextStyle::Button));
    // Used only for display; an out-of-range value is not written back just by being shown.
    // std::clamp requires that min_ is not above max_.
    double clamped = std::clamp(*value_, min_, max_);
    auto& edits = ui.ctx().data();
    // The text field has an id of its own, and focus on that id is what switches the widget
    // between dragging and typing.
    Id edit_id = id.with("drag_value_edit");
    bool editing = ui.ctx().memory().has_focus(edit_id);
    Vec2 size{std::max(ui.spacing().interact_size.x, kDragValueMinWidth), ui.spacing().interact_size.y};
    Response r;
    if (editing) {
        // Normally the click has already stored the starting text; this default serves when focus
        // arrived another way.
        DragValueEdit& e = edits.get_temp_mut_or_insert<DragValueEdit>(edit_id, {format_fixed(*value_, max_decimals_)});
        bool cancel = ui.input().key_pressed(Key::Escape);
        TextEdit te = TextEdit::singleline(e.text);
        te.id(edit_id).font(font).frame(!frameless_).horizontal_align(Align::Center).vertical_align(Align::Center);
        te.desired_width(ui.available_width());
        if (text_color_) {
            te.text_color(*text_color_);
        }
        Response tr = std::move(te).ui(ui);
        r = tr;
        // The text is applied once, when focus leaves, not at each key. Escape in that frame
        // discards it, and text without a number leaves the value alone.
        if (tr.lost_focus() || !ui.ctx().memory().has_focus(edit_id)) {
            if (!cancel) {
                if (auto v = parse_number(e.text)) {
                    double nv = std::clamp(*v, min_, max_);
                    if (nv != *value_) {
                        *value_ = nv;
                        r.mark_changed();
                    }
                }
            }
            // Must come after the last use of e, which refers into this store. Removing the entry
            // lets the next edit start from the current value.
            edits.remove<DragValueEdit>(edit_id);
        }

    } else {
        std::string text = format_value(clamped);
        auto galley = ui.fonts().layout_no_wrap(text, font, Color{});
        Vec2 want = galley->size() + ui.spacing().button_padding * 2;
        size = size.max(want);
        if (ui.layout().horizontal_justify()) {
            size.x = std::max(size.x, ui.available_width());
        }
        if (ui.layout().vertical_justify()) {
            size.y = std::max(size.y, ui.available_height());
        }
        // Space and interaction are separate steps so that an id set by the caller is used;
        // allocate_exact_size would take the next auto id.
        const Rect rect = ui.allocate_space(size);
        r = ui.interact(rect, id, Sense::click_and_drag());
        if (r.hovered() || r.dragged()) {
            ui.ctx().set_cursor_icon(CursorIcon::ResizeHorizontal);
        }
        if (r.dragged()) {
            // Unrounded value kept during the drag so that slow drags still move.
            Id acc_id = id.with("drag_accumulator");
            double& acc = edits.get_temp_mut_or_insert<double>(acc_id, *value_);
            // An entry left from an earlier drag would make the value jump, so each drag restarts
            // from the current value.
            if (r.drag_started()) {
                acc = *value_;
            }
            // With speed 0.1, no decimals and value 5, moving 3 points per frame gives 5.3, shown
            // as 5, then 5.6, shown as 6. Adding to the rounded value instead would stay at 5.
            acc += double(r.drag_delta().x) * speed_;
            double nv = std::clamp(acc, min_, max_);
            double scale = std::pow(10.0, max_decimals_);
            if (max_decimals_ < kMostRoundedDecimals) {
                nv = std::round(nv * scale) / scale;
            }
            // Rounding can step over a limit: with a maximum of 2.5 and no decimals, 2.5 rounds to
            // 3 and is brought back to 2.5.
            nv = std::clamp(nv, min_, max_);
            if (nv != *value_) {
                *value_ = nv;
                r.mark_changed();
            }
        }
        // This frame still shows the plain value; the text field takes over in the next one, hence
        // the repaint request.
        if (r.clicked() && !r.dragged()) {
            ui.ctx().memory().request_focus(edit_id);
            edits.insert_temp<DragValueEdit>(
                edit_id,
                {format_fixed(*value_, max_decimals_ == min_decimals_ ? max_decimals_
                                                                      : std::min(max_decimals_, kMostEditedDecimals))});
            ui.ctx().request_repaint();
        }
        // The arrow keys act while the value itself has focus, not the text field, and move it by
        // one speed_ per frame with a press.
        if (r.has_focus() && (ui.input().key_pressed(Key::ArrowUp) || ui.input().key_pressed(Key::ArrowRight))) {
            *value_ = std::clamp(*value_ + speed_, min_, max_);
            r.mark_changed();
        }
        if (r.has_focus() && (ui.input().key_pressed(Key::ArrowDown) || ui.input().key_pressed(Key::ArrowLeft))) {
            *value_ = std::clamp(*value_ - speed_, min_, max_);
            r.mark_changed();
        }
        if (ui.is_rect_visible(rect)) {
            const WidgetVisuals& v = visuals_for(ui, r);
            if (!frameless_) {
                ui.painter().rect(rect.expand(v.expansion), v.corner_radius, v.bg_fill, v.bg_stroke);
            }
            Color tc = text_color_.value_or(v.text_color());
            // Formatted again because a drag or key may have changed the value after the size was
            // measured.
            std::string shown = format_value(std::clamp(*value_, min_, max_));
            auto g2 = ui.fonts().layout_no_wrap(shown, font, Color{});
            ui.painter().galley(ui.painter().round_pos_to_pixels(rect.center() - g2->size() * 0.5f), g2, tc);
        }
    }
    WidgetInfo info = WidgetInfo::labeled(WidgetRole::DragValue, r.enabled, format_value(*value_));
    info.value = *value_;
    r.widget_info(info);
    return r;
}

// ---- Slider

Response Slider::ui(Ui& ui) {
    float w = ui.spacing().slider_width;
    float h = ui.spacing().interact_size.y;
    Rect rect;
    Response r = ui.allocate_exact_size({w, h}, Sense::click_and_drag(), &rect);
    double span = max_ - min_;
    float handle = h * 0.5f;
    // The handle's centre travels between these two points, inset from the rail's ends so that the
    // circle, 0.8 of the inset in radius, stays within the rectangle.
    float x0 = rect.left() + handle, x1 = rect.right() - handle;
    if (auto p = r.interact_pointer_pos(); p && (r.dragged() || r.clicked()) && span > 0) {
        // The divisor is at least 1, so a very narrow slider cannot divide by zero.
        double t = std::clamp(double((p->x - x0) / std::max(x1 - x0, 1.0f)), 0.0, 1.0);
        double v = min_ + t * span;
        if (step_ > 0) {
            // Steps count from min_, not from zero: from 1 to 10 in steps of 4, the middle gives
            // 5.5, which snaps to 1 + 4 = 5.
            v = min_ + std::round((v - min_) / step_) * step_;
        }
        // Snapping can pass the end: from 0 to 10 in steps of 4, the right end snaps to 12 and is
        // cut to 10.
        v = std::clamp(v, min_, max_);
        if (v != *value_) {
            *value_ = v;
            r.mark_changed();
        }
    }
    if (ui.is_rect_visible(rect)) {
        const WidgetVisuals& v = visuals_for(ui, r);
        float cy = rect.center().y;
        Rect rail = Rect::ltrb(rect.left(), cy - 2, rect.right(), cy + 2);
        ui.painter().rect_filled(rail, CornerRadius::same(2), ui.visuals().extreme_bg_color);
        // Taken from the value after this frame's change, so the handle follows at once. A value
        // outside the range rests at the nearer end, and an empty range at the left.
        double t = span > 0 ? std::clamp((*value_ - min_) / span, 0.0, 1.0) : 0.0;
        float x = x0 + float(t) * (x1 - x0);
        ui.painter().add(shape::Circle{{x, cy}, handle * 0.8f, v.bg_fill, v.fg_stroke});
    }
    WidgetInfo info = WidgetInfo::labeled(WidgetRole::Slider, r.enabled, text_);
    info.value = *value_;
    r.widget_info(info);
    if (!text_.empty()) {
        // The text is a separate label placed after the slider; the returned response covers the
        // slider alone.
        ui.label(text_);
    }
    return r;
}

}  // namespace gui
