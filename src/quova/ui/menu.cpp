/*
 * Lays out and paints menu rows and the pieces between them: headings, notes, rules, rows with a
 * delete key and rows that open a submenu. A row first measures its parts to claim space, then
 * paints from the right edge inwards and gives the label what is left. The measuring and painting
 * halves repeat the same gaps, so a spacing changed in one must be changed in the other. The
 * menu's sizing pass gets natural widths, and later passes stretch rows to the column. The
 * composite rows set fields on a row before running it, then adjust its response.
 */
#include "quova/ui/menu.h"

#include <cmath>

#include "base/text_case.h"
#include "faderly/form.h"
#include "faderly/menu.h"
#include "gui/menu.h"
#include "quova/ui/chrome.h"
#include "quova/ui/daw.h"

namespace quova_ui::menu {

using faderly::theme::fade;
using faderly::theme::lerp_color;
using gui::Color;
using gui::Rect;

// Stores the theme already converted to the kit's palette, which ui() and row_with_delete() read
// their colours from. Returns the row itself so that calls can be chained.
MenuRow& MenuRow::with_theme(const theme::Theme& t) {
    theme = daw::daw_theme(t);
    return *this;
}

// Label and suffix form one job, so they are measured and truncated as a single line. ui() calls
// this once in white just to measure and again with the real colours.
gui::LayoutJob MenuRow::label_job(const gui::FontId& fallback, Color label_color, Color suffix_color) const {
    gui::FontId font = label_font.value_or(gui::FontId{13, fallback.family});
    gui::LayoutJob job;
    job.append(label, 0, gui::TextFormat::simple(font, label_color));
    if (!suffix.empty()) {
        job.append(suffix, 0, gui::TextFormat::simple(font, suffix_color));
    }
    return job;
}

float keycap_width(gui::Painter& p, const gui::FontId& fallback, std::string_view legend) {
    auto l = p.layout_no_wrap(std::string(legend), gui::FontId{10.5f, fallback.family}, Color::white());
    // Eight points of padding around the legend, but no less than 16, the height of a cap, so a
    // narrow letter gets a square one.
    return std::max(l->size().x + 8, 16.0f);
}

void paint_keycap(gui::Painter& p, const faderly::theme::DawTheme& t, const gui::FontId& fallback, const Rect& k,
                  std::string_view legend) {
    bool light = t.is_light();
    Color top = light ? lerp_color(t.panel, t.highlight, 0.4f) : lerp_color(t.panel, t.text, 0.07f);
    Color bottom = light ? lerp_color(t.panel, t.shadow, 0.08f) : lerp_color(t.panel, t.shadow, 0.25f);
    chrome::draw_vertical_gradient_rounded(p, k, top, bottom, 8, 3, 3);
    p.rect_stroke(k, gui::CornerRadius::same(3),
                  {1, light ? lerp_color(t.edge, t.shadow, 0.2f) : lerp_color(t.edge, t.text_secondary, 0.18f)});
    p.hline(k.left() + 3, k.right() - 3, k.bottom() - 1.5f, {1, fade(t.shadow, light ? 0.3f : 0.7f)});
    // An empty legend leaves a bare cap, on which row_with_delete() draws its cross.
    if (!legend.empty()) {
        p.text(k.center() - gui::Vec2{0, 0.5f}, gui::Align2::CenterCenter, std::string(legend),
               gui::FontId{10.5f, fallback.family}, t.text_secondary);
    }
}

// Returns the row's response whether or not it is painted; a row out of view still takes its
// space.
gui::Response MenuRow::ui(gui::Ui& ui) const {
    const faderly::theme::DawTheme& t = theme;
    gui::FontId body = ui.style().font(gui::TextStyle::Body);
    gui::Painter& p = ui.painter();
    auto label_l = p.layout_job(label_job(body, Color::white(), Color::white()));
    float w_hint = 0;
    if (!hint.empty()) {
        w_hint = p.layout_no_wrap(hint, gui::FontId{11, body.family}, Color::white())->size().x + 10;
    }
    float w_keys = 0;
    for (const auto& k : keys) {
        w_keys += keycap_width(p, body, k) + 3;
    }
    // The loop adds a 3-point gap after each cap and the last one is taken back: two 16-point caps
    // need 35.
    if (!keys.empty()) {
        w_keys -= 3;
    }
    float chevron = submenu ? 12 : 0;
    float gap = submenu && std::max(w_hint, w_keys) > 0 ? 6 : 0;
    // The label starts 28 points in, past the icon column; 18 separate it from what follows and 8
    // are the right margin. A label 60.4 wide with nothing else gives 114.4, rounded up to 115.
    float width = std::ceil(label_l->size().x + 28 + 18 + w_hint + w_keys + trailing_space + chevron + gap + 8);
    // A row spans its column once the menu has measured itself, so that it answers the pointer along its whole
    // width.
    if (!ui.is_sizing_pass()) {
        width = std::max(width, ui.available_width());
    }
    // Applied last, so the limit wins over the natural width; the label is then cut to fit further
    // down.
    if (shrink) {
        width = std::min(width, ui.available_width());
    }
    Rect r;
    gui::Response resp = ui.allocate_exact_size({width, 24}, enabled ? gui::Sense::click() : gui::Sense::hover(), &r);
    gui::WidgetInfo info = gui::WidgetInfo::labeled(
        check_state ? (radio ? gui::WidgetRole::RadioButton : gui::WidgetRole::Checkbox) : gui::WidgetRole::Button,
        enabled && resp.enabled, label + suffix);
    info.selected = check_state;
    resp.widget_info(info);
    // A disabled row senses only hover, yet both click flags are cleared as well, so neither
    // reaches the caller.
    if (!enabled) {
        resp.clicked_[0] = resp.fake_primary_click = false;
    }
    if (!ui.is_rect_visible(r)) {
        return resp;
    }
    float cy = r.center().y;
    // A row can be lit without the pointer: submenu_row() sets highlighted while its submenu is
    // open.
    bool hot = enabled && (resp.hovered() || highlighted);
    if (hot) {
        faderly::menu::paint_row_highlight(p, t, r, resp.is_pointer_button_down_on());
    }
    Color label_color;
    if (!enabled) {
        label_color = ui.is_enabled() ? fade(t.text_secondary, 0.7f) : lerp_color(t.text_secondary, t.text, 0.25f);
    } else if (danger) {
        label_color = t.danger;
    } else {
        label_color = hot || !secondary ? t.text : t.text_secondary;
    }
    Color suffix_color =
        !enabled ? label_color : (t.is_light() ? lerp_color(t.text_secondary, t.panel, 0.3f) : t.text_secondary);
    // The indicator and the icon share the left column, so a check state takes precedence over an
    // icon.
    if (check_state) {
        faderly::menu::paint_row_indicator(p, t, {r.left() + 15, cy}, *check_state, enabled);
    } else if (icon) {
        Color ic = hot || !enabled ? label_color : lerp_color(t.text_secondary, label_color, 0.45f);
        icons::paint_icon(p, Rect::from_center_size({r.left() + 14, cy}, {16, 16}), *icon, ic);
    }
    // From here x is the right end of the free space and moves left past the chevron, the trailing
    // space, the caps and the hint. The chevron's step of 12 or 18 matches the chevron and gap
    // added to the width above.
    float x = r.right() - 8;
    if (submenu) {
        faderly::menu::paint_chevron_right(p, hot ? t.text : t.text_secondary, x - 1.925f - 0.75f, cy, 3.5f);
        x -= keys.empty() ? (hint.empty() ? 12 : 18) : 18;
    }
    x -= trailing_space;
    float kx = std::round(x), kcy = std::round(cy);
    // The caps are placed from the right, so the keys are walked backwards to read in their given
    // order.
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
        float w = keycap_width(p, body, *it);
        paint_keycap(p, t, body, Rect::ltrb(kx - w, kcy - 8, kx, kcy + 8), *it);
        kx -= w + 3;
    }
    if (!keys.empty()) {
        x = kx;  // the hint keeps the caps' own 3-point gap from the leftmost cap
    }
    if (!hint.empty()) {
        auto hl = p.layout_no_wrap(hint, gui::FontId{11, body.family}, t.text_secondary);
        p.galley(gui::Vec2{x - hl->size().x, cy - hl->size().y / 2}.round(), hl, t.text_secondary);
        x -= hl->size().x + 10;
    }
    gui::LayoutJob job = label_job(body, label_color, suffix_color);
    // The label ends 12 points before the nearest item on its right. The floor of 1 keeps the wrap
    // width positive when the row has no room.
    job.wrap = gui::TextWrapping::truncate_at(std::max(x - 12 - (r.left() + 28), 1.0f));
    auto l = p.layout_job(std::move(job));
    p.galley({r.left() + 28, cy - l->size().y / 2}, l, label_color);
    return resp;
}

gui::Response item(gui::Ui& ui, const theme::Theme& t, std::string_view label) {
    return MenuRow(std::string(label)).with_theme(t).ui(ui);
}

// A note is a disabled row, which gives it the dimmed text and keeps it from taking clicks.
gui::Response note(gui::Ui& ui, const theme::Theme& t, std::string_view text) {
    MenuRow row{std::string(text)};
    row.with_theme(t);
    row.enabled = false;
    return row.ui(ui);
}

gui::Response heading(gui::Ui& ui, const theme::Theme& t, std::string_view text) {
    // Headings are shown in capitals in every language: "Ratón y trackpad" reads RATÓN Y TRACKPAD.
    std::string upper = base::to_uppercase(text);
    gui::FontId font{10, ui.style().font(gui::TextStyle::Body).family};
    gui::TextFormat f = gui::TextFormat::simple(font, t.text_muted);
    f.extra_letter_spacing = 0.8f;
    auto l = ui.painter().layout_job(gui::LayoutJob::single_section(upper, f));
    float width = l->size().x + 28 + 8;
    if (!ui.layout().horizontal_justify() && !ui.is_sizing_pass()) {
        width = std::max(width, ui.available_width());
    }
    Rect r;
    gui::Response resp = ui.allocate_exact_size({width, 22}, gui::Sense::hover(), &r);
    if (ui.is_rect_visible(r)) {
        ui.painter().galley({r.left() + 28, r.center().y - l->size().y / 2 + 1}, l, t.text_muted);
    }
    // The accessible label keeps the text as given, not the capitals that are shown.
    resp.widget_info(gui::WidgetInfo::labeled(gui::WidgetRole::Label, true, std::string(text)));
    return resp;
}

gui::Response separator(gui::Ui& ui, const theme::Theme& t) {
    // While a menu measures itself the rule takes no width, so the menu is as wide as its rows; once drawn it
    // spans the column, justified or not.
    float w = ui.is_sizing_pass() ? 0 : ui.available_width();
    Rect r;
    gui::Response resp = ui.allocate_exact_size({w, 7}, gui::Sense::hover(), &r);
    if (ui.is_rect_visible(r) && r.width() > 12) {
        faderly::form::paint_etched_hline(ui.painter(), daw::daw_theme(t), r.left() + 6, r.right() - 6,
                                          r.center().y - 1);
    }
    return resp;
}

// With no vertical spacing, rows added afterwards touch, leaving no gap between them for the
// pointer to cross.
void tighten(gui::Ui& ui) {
    ui.spacing_mut().item_spacing.y = 0;
}

std::pair<gui::Response, gui::Response> row_with_delete(gui::Ui& ui, MenuRow row, std::string_view delete_label) {
    // Must be set before the row runs. The key covers 24 to 8 points from the right edge, and the
    // reserved space ends the row's own content 28 points from it, 4 clear of the key.
    row.trailing_space = 20;
    gui::Response rr = row.ui(ui);
    float X = std::round(rr.rect.right() - 16);
    Rect k = Rect::from_center_size({X, rr.rect.top() + 12}, {16, 16});
    gui::Response dr = ui.interact(k, rr.id.with("delete"), gui::Sense::click());
    dr.widget_info(gui::WidgetInfo::labeled(gui::WidgetRole::Button, dr.enabled, std::string(delete_label)));
    // A click on the key is not a click on the row.
    if (dr.clicked()) {
        rr.clicked_[0] = rr.fake_primary_click = false;
    }
    if (ui.is_rect_visible(k)) {
        paint_keycap(ui.painter(), row.theme, ui.style().font(gui::TextStyle::Body), k, "");
        float cx = k.center().x, cy = k.center().y - 0.5f;
        Color c = !dr.enabled    ? fade(row.theme.text_secondary, 0.6f)
                  : dr.hovered() ? row.theme.danger
                                 : row.theme.text_secondary;
        ui.painter().line_segment({cx - 2.75f, cy - 2.75f}, {cx + 2.75f, cy + 2.75f}, {1.25f, c});
        ui.painter().line_segment({cx - 2.75f, cy + 2.75f}, {cx + 2.75f, cy - 2.75f}, {1.25f, c});
    }
    return {rr, dr};
}

bool submenu_row(gui::Ui& ui, MenuRow row, const std::function<void(gui::Ui&)>& body) {
    row.submenu = true;
    // The id is taken before the row exists, because whether the submenu is open must be known
    // before the row is painted.
    gui::Id row_id = ui.next_auto_id();
    row.highlighted = gui::is_submenu_open(ui, row_id);
    // In a plain column the row takes the menu's width, so its chevron and its submenu stand at the menu's edge
    // rather than over the ends of longer rows.
    gui::Response r =
        ui.scope_builder(gui::UiBuilder{}.with_layout(gui::Layout::top_down(gui::Align::Min)), [&](gui::Ui& column) {
              return row.ui(column);
          }).inner;
    // The response gets the id reserved above in place of the one from inside the scope, so that
    // the open state is looked up and kept under the same id.
    r.id = row_id;
    return gui::submenu_behavior(ui, r, body);
}

}  // namespace quova_ui::menu
