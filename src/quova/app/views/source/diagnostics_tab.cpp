/*
 * Draws the list of compile diagnostics, or a single line when there are none. Each row shows a
 * dot in the severity's colour, the place in the source and the message, and a click on it brings
 * the Editor tab to the front.
 */
#include "gui/scroll_area.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/palettes.h"
#include "quova/app/views/shell_window.h"
#include "quova/app/views/source/source_pane.h"

namespace quova_app_views_source {

namespace i18n = quova_app_support::i18n;
namespace theme = quova_app_support::theme;

namespace {

constexpr float kRowHeight = 22;

std::string location(const quova_app_shell::SourcePanelDiagnostic& d) {
    if (d.line && d.column) {
        return std::to_string(*d.line) + ":" + std::to_string(*d.column);
    }
    if (d.line) {
        return std::to_string(*d.line);
    }
    return "\xE2\x80\x94";  // an em dash
}

}  // namespace

void diagnostics_body(gui::Ui& ui, float height, const std::vector<quova_app_shell::SourcePanelDiagnostic>& diagnostics,
                      ShellState& shell) {
    SourceColours c = source_colours();
    ui.set_min_height(height);
    if (diagnostics.empty()) {
        quova_app_views::caption_label(ui, i18n::tr("No diagnostics — source is clean."), c.secondary_text);
        return;
    }
    gui::FontId mono = ui.style().font(gui::TextStyle::Monospace);
    gui::ScrollArea::vertical().auto_shrink(false, false).show(ui, [&](gui::Ui& list) {
        for (std::size_t i = 0; i < diagnostics.size(); ++i) {
            const auto& d = diagnostics[i];
            gui::Rect row;
            gui::Response r = list.allocate_exact_size({list.available_width(), kRowHeight}, gui::Sense::click(), &row);
            auto& p = list.painter();
            if (r.hovered()) {
                p.rect_filled(
                    row, gui::CornerRadius::same(4),
                    gui::Color::unmultiplied(std::uint8_t(c.hover_fill >> 16), std::uint8_t(c.hover_fill >> 8),
                                             std::uint8_t(c.hover_fill), 140));
                list.ctx().set_cursor_icon(gui::CursorIcon::PointingHand);
            }
            float mid = row.center().y;
            p.circle_filled({row.left() + 6, mid}, 3, theme::color(severity_colour(d.severity, c)));
            // The message is drawn on one line and cut at the row's edge, within the visible part
            // of the list, so the full text is offered on hover.
            gui::Painter clipped = p.with_clip_rect(row.intersect(list.clip_rect()));
            clipped.text({row.left() + 18, mid}, gui::Align2{gui::Align::Min, gui::Align::Center},
                         location(d) + "  " + d.message, mono, theme::color(c.primary_text));
            r.on_hover_text(d.message);
            // The shell is marked changed only when the tab really switches.
            if (r.clicked() && shell.source_tab != quova_app_shell::SourceTab::Editor) {
                shell.source_tab = quova_app_shell::SourceTab::Editor;
                shell.changed = true;
            }
        }
    });
}

}  // namespace quova_app_views_source
