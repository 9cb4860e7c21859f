/*
 * Builds the surroundings of a dialog: the outer frame, a header with an optional close key, and
 * two kinds of footer. Both square keys share one helper that handles allocation, cap painting and
 * pointer feedback and leaves the glyph to a callback. The close action travels by value from
 * dialog_header_ex into header_row, which runs it at most once, and the click comes back up
 * through a bool reference. Header and footers use the same etched rule to separate themselves
 * from the dialog's content.
 */
#include "quova/ui/widgets/frames.h"

#include "faderly/form.h"
#include "faderly/theme.h"
#include "gui/widgets.h"
#include "quova/ui/daw.h"
#include "quova/ui/widgets/field.h"

namespace quova_ui::widgets::frames {

using gui::Rect;
using gui::Vec2;

namespace {
// A quarter of the way from the edge colour to the shadow colour, so the outline follows the
// theme.
gui::Color outline_mix(const theme::Theme& t) {
    return faderly::theme::lerp_color(t.chrome.edge, t.chrome.shadow, 0.25f);
}
}  // namespace

gui::Frame dialog_frame(const theme::Theme& t) {
    gui::Frame f;
    f.inner_margin = gui::Margin::same(16);
    f.corner_radius = gui::CornerRadius::same(10);
    f.fill = t.panel;
    f.stroke = {1, outline_mix(t)};
    f.shadow = {{0, 8}, 24, 0, gui::Color::black_alpha(130)};
    return f;
}

namespace {
// Shared body of the square keys. The glyph callback receives the rectangle already shifted by the
// press offset and the colour already chosen for hover, so it just draws.
gui::Response cap_key(gui::Ui& ui, const theme::Theme& t, float side, bool info,
                      const std::function<void(gui::Painter&, Rect, gui::Color)>& glyph) {
    Rect r;
    gui::Response resp = ui.allocate_exact_size({side, side}, gui::Sense::click(), &r);
    // The accessible name is fixed to "Close", so the flag may be set only for the close key;
    // icon_cap_key passes false and attaches no name here.
    if (info) {
        resp.widget_info(gui::WidgetInfo::labeled(gui::WidgetRole::Button, ui.is_enabled(), "Close"));
    }
    if (ui.is_rect_visible(r)) {
        auto s = faderly::form::ControlState::of(resp);
        faderly::form::paint_cap(ui.painter(), daw::daw_theme(t), r, s, 4);
        // Moves the glyph down half a point with the pressed cap.
        Rect g = r.translate({0, s.pressed ? 0.5f : 0});
        glyph(ui.painter(), g, resp.hovered() ? t.text : t.text_muted);
    }
    if (resp.hovered()) {
        ui.ctx().set_cursor_icon(gui::CursorIcon::PointingHand);
    }
    return resp;
}
}  // namespace

gui::Response close_button(gui::Ui& ui, const theme::Theme& t) {
    return cap_key(ui, t, 24, true, [](gui::Painter& p, Rect r, gui::Color c) {
        Vec2 m = r.center();
        p.line_segment({m.x - 4, m.y - 4}, {m.x + 4, m.y + 4}, {1.25f, c});
        p.line_segment({m.x - 4, m.y + 4}, {m.x + 4, m.y - 4}, {1.25f, c});
    });
}

gui::Response icon_cap_key(gui::Ui& ui, const theme::Theme& t, icons::IconKind icon, float side) {
    return cap_key(ui, t, side, false, [icon, side](gui::Painter& p, Rect r, gui::Color c) {
        // The icon takes half the key's side, centred: a 24-point key holds a 12-point icon.
        icons::paint_icon(p, Rect::from_center_size(r.center(), Vec2::splat(side / 2)), icon, c);
    });
}

void header_row(gui::Ui& ui, const theme::Theme& t, std::string_view title, std::optional<std::string_view> subtitle,
                CloseAction close, bool& closed) {
    // Right to left, so the close key claims the right edge first and the title column gets what
    // is left. Were the title placed first, its truncation would not take the key's width into
    // account.
    ui.with_layout(gui::Layout::right_to_left(gui::Align::Min), [&](gui::Ui& row) {
        if (close) {
            gui::Response r = close_button(row, t);
            r.on_hover_text("Close");
            if (r.clicked()) {
                closed = true;
                // The action is moved out and the optional cleared before the call, so it cannot
                // run a second time from here and stays alive in a local while it executes.
                // `closed` is already true by then; it is never set to false here, so the caller
                // must initialise it.
                auto action = std::move(*close);
                close.reset();
                action();
            }
        }
        row.with_layout(gui::Layout::top_down(gui::Align::Min), [&](gui::Ui& col) {
            col.spacing_mut().item_spacing.y = 2;
            // A title standing alone still gets a column 24 points high, matching the close key.
            if (!subtitle) {
                col.set_min_height(24);
            }
            gui::FontId body = col.style().font(gui::TextStyle::Body);
            gui::Response tr =
                col.add(gui::Label(title).font({15, body.family}).color(t.text).truncate().selectable(false));
            // Gives access to the full title when the label has been truncated.
            tr.on_hover_text(title);
            if (subtitle) {
                col.add(
                    gui::Label(*subtitle).font({11.5f, body.family}).color(t.text_muted).truncate().selectable(false));
            }
        });
    });
}

bool dialog_header_ex(gui::Ui& ui, const theme::Theme& t, std::string_view title,
                      std::optional<std::string_view> subtitle, CloseAction close) {
    bool closed = false;
    // Runs the row at once, so by the time `closed` is returned any close action has already
    // finished.
    ui.horizontal([&](gui::Ui& row) { header_row(row, t, title, subtitle, std::move(close), closed); });
    ui.add_space(6);
    field::etched_rule(ui, t);
    return closed;
}

// The key row spans the available width and is one interaction height tall, with the keys centred
// vertically.
gui::Response dialog_footer(gui::Ui& ui, const theme::Theme& t, const std::function<void(gui::Ui&)>& keys) {
    ui.add_space(6);
    field::etched_rule(ui, t);
    ui.add_space(4);
    return ui
        .allocate_ui_with_layout({ui.available_width(), ui.spacing().interact_size.y},
                                 gui::Layout::right_to_left(gui::Align::Center), keys)
        .response;
}

// The spacing of 10 is set on the row's own ui, so it does not spread to widgets placed after the
// footer.
gui::Response footer_row(gui::Ui& ui, const theme::Theme& t, const std::function<void(gui::Ui&)>& content) {
    ui.add_space(6);
    field::etched_rule(ui, t);
    ui.add_space(4);
    return ui
        .horizontal([&](gui::Ui& row) {
            row.spacing_mut().item_spacing.x = 10;
            content(row);
        })
        .response;
}

}  // namespace quova_ui::widgets::frames
