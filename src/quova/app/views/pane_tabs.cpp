/*
 * Draws the panes, tabs and tab bar keys of the pane tree and answers its questions about sizes,
 * colours and resizing. The class changes neither the tree nor the collapsed set: a click is
 * written into the shared shell action, and the set it reads stays as it is while the frame is
 * drawn. A collapsed pane is drawn as a clickable strip and its content callback is not run.
 * Colours come from the active palette at each call, so nothing here has to be refreshed when the
 * palette changes.
 */
#include "quova/app/views/pane_tabs.h"

#include <numbers>

#include "quova/app/support/chrome.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/ui_theme.h"
#include "quova/ui/icons.h"

namespace quova_app_views {

namespace chrome = quova_app_support::chrome;
namespace theme = quova_app_support::theme;
using gui::Color;
using gui::Rect;
using gui::Stroke;

namespace {

// The pane chrome's colour roles in palette words.
struct PaneColors {
    std::uint32_t pane_top, pane_bottom, tab_active, text_strong, text_muted, parts_top, parts_bottom, divider;
};
// Filled by position, and the eight members share one type, so a swapped pair still compiles and
// only shows as wrong colours. Keep this list in step with the member order of PaneColors.
PaneColors pane_colors() {
    const auto& p = theme::active_palette();
    return {p.panel, p.panel_deep, p.control_fill, p.text, p.text_secondary, p.spare_30, p.spare_29, p.divider};
}

// Finds the pane a tile shows: the tile's own pane, or the active tab's when the tile is a tab
// container. It looks one level down only, so a missing tile, a container of another kind or tabs
// with none active give nothing.
std::optional<PaneKind> front_pane(const gui::Tiles<PaneKind>& tiles, gui::TileId tile) {
    const auto* t = tiles.get(tile);
    if (!t) {
        return std::nullopt;
    }
    if (const PaneKind* p = t->pane()) {
        return *p;
    }
    if (const auto* tabs = std::get_if<gui::Tabs>(t->container()); tabs && tabs->active) {
        if (const auto* a = tiles.get(*tabs->active); a && a->pane()) {
            return *a->pane();
        }
    }
    return std::nullopt;
}

}  // namespace

// The titles are indexed by the enum's value, so they must follow the declared order of PaneKind,
// and a new kind needs a title here or the lookup reads past the array.
std::string tab_title(PaneKind kind) {
    static constexpr std::string_view kTitles[] = {"Parts",  "Page",  "Studio",  "Vovidar",
                                                   "Source", "Mixer", "Perform", "Properties"};
    return std::string(quova_app_support::i18n::tr(kTitles[std::size_t(kind)]));
}

gui::PaneResponse ShellBehavior::pane_ui(gui::Ui& ui, gui::TileId, PaneKind& pane) {
    PaneColors c = pane_colors();
    Rect area = ui.max_rect();
    ui.shrink_clip_rect(area);
    gui::Painter& p = ui.painter();
    if (collapsed_.contains(pane)) {
        chrome::draw_vertical_gradient_rounded(p, area, c.pane_top, c.pane_bottom, 16, 4, 4);
        chrome::draw_panel_borders(p, area, {});
        // Only a strip taller than it is wide gets the turned title.
        if (area.height() > area.width()) {
            auto galley =
                p.layout_no_wrap(tab_title(pane), ui.style().font(gui::TextStyle::Button), theme::color(c.text_muted));
            // The title turns a quarter clockwise about its top left corner, so its height then
            // reaches leftwards from the anchor. Half that height is added to centre it: in a
            // strip 24 wide with text 14 high the anchor is at 12 + 7 = 19 and the text covers 5
            // to 19.
            gui::Vec2 anchor{area.center().x + galley->size().y / 2, area.top() + 10};
            p.rotated_galley(anchor, galley, theme::color(c.text_muted), std::numbers::pi_v<float> / 2);
        }
        gui::Response strip = ui.interact(area, ui.id().with("strip"), gui::Sense::click());
        if (strip.hovered()) {
            ui.ctx().set_cursor_icon(gui::CursorIcon::PointingHand);
        }
        if (strip.clicked()) {
            // The flag is the wanted collapsed state, so false asks for the pane to be expanded.
            action_.panel_collapse = std::pair{pane, false};
        }
        return gui::PaneResponse::None;
    }
    bool parts = pane == PaneKind::Parts;
    chrome::draw_vertical_gradient_rounded(p, area, parts ? c.parts_top : c.pane_top,
                                           parts ? c.parts_bottom : c.pane_bottom, 16, 4, 4);
    chrome::draw_panel_borders(p, area, {});
    // A scope named by the pane, so that the pane's widgets keep their ids when its tile moves.
    gui::UiBuilder b;
    // The id comes from the pane kind alone, so two tiles showing the same kind in one frame would
    // share widget ids.
    b.global_id = gui::Id::of("quova-pane").with(std::uint8_t(pane));
    b.max_rect = area;
    ui.scope_builder(b, [&](gui::Ui& inner) {
        if (content_) {
            content_(inner, pane);
        }
    });
    return gui::PaneResponse::None;
}

// Takes its space and handles the pointer even when nothing is painted, so a tab being dragged
// keeps its slot in the bar and still returns its response.
gui::Response ShellBehavior::tab_ui(gui::Tiles<PaneKind>& tiles, gui::Ui& ui, gui::Id id, gui::TileId tile,
                                    const gui::TabInfo& state) {
    PaneColors c = pane_colors();
    std::string title = tab_title_for_tile(tiles, tile);
    gui::FontId font = ui.style().font(gui::TextStyle::Button);
    auto galley = ui.fonts().layout_no_wrap(title, font, Color{});
    // The 16 extra points are the 8 on either side that the inner rectangle takes off again: a
    // title 40 wide gives a tab 56 wide.
    Rect rect = ui.allocate_space({galley->size().x + 16, ui.available_height()});
    gui::Response r = ui.interact(rect, id, gui::Sense::click_and_drag());
    if (r.hovered()) {
        ui.ctx().set_cursor_icon(gui::CursorIcon::Grab);
    }
    if (ui.is_rect_visible(rect) && !state.is_being_dragged) {
        Color fill = theme::color(state.active ? c.tab_active : c.pane_bottom);
        chrome::draw_tab_chip(ui.painter(), rect.shrink(0.5f), state.active, fill, Stroke{1, theme::color(c.divider)});
        if (state.active) {
            // Drawn after the chip and in the tab's own fill, so it covers the chip's lower edge
            // and the active tab runs into the pane below.
            ui.painter().line_segment({rect.left(), rect.bottom()}, {rect.right(), rect.bottom()}, Stroke{2, fill});
        }
        Rect inner = rect.shrink(8);
        ui.painter().galley({inner.left(), rect.center().y - galley->size().y / 2}, galley,
                            theme::color(state.active ? c.text_strong : c.text_muted));
    }
    r.widget_info(gui::WidgetInfo::selected_labeled(gui::WidgetRole::Tab, r.enabled, state.active, title));
    return r;
}

void ShellBehavior::top_bar_right_ui(gui::Tiles<PaneKind>& tiles, gui::Ui& ui, gui::TileId, const gui::Tabs& tabs) {
    if (!tabs.active) {
        return;
    }
    const auto* active = tiles.get(*tabs.active);
    const PaneKind* pane = active ? active->pane() : nullptr;
    // These two panes get neither a hide nor a collapse key.
    if (!pane || *pane == PaneKind::ScorePage || *pane == PaneKind::DawTimeline) {
        return;
    }
    PaneKind kind = *pane;
    auto t = quova_app_support::ui_theme::active();
    // The row fills from the right, so the key added first, the hide key, stands outermost and the
    // collapse key to its left.
    ui.with_layout(gui::Layout::right_to_left(gui::Align::Center), [&](gui::Ui& row) {
        row.add_space(2);
        namespace icons = quova_ui::icons;
        if (icons::icon_key(row, t, icons::IconKind::Close, 20)
                .on_hover_text(quova_app_support::i18n::tr("Hide panel"))
                .clicked()) {
            action_.panel_toggle = kind;
        }
        // With two or more tabs in the bar only the hide key is offered.
        if (tabs.children.size() == 1) {
            if (collapsed_.contains(kind)) {
                if (icons::icon_key(row, t, icons::IconKind::ChevronUp, 20)
                        .on_hover_text(quova_app_support::i18n::tr("Expand panel"))
                        .clicked()) {
                    action_.panel_collapse = std::pair{kind, false};
                }
            } else if (icons::icon_key(row, t, icons::IconKind::ChevronDown, 20)
                           .on_hover_text(quova_app_support::i18n::tr("Collapse panel"))
                           .clicked()) {
                action_.panel_collapse = std::pair{kind, true};
            }
        }
    });
}

// One collapsed child is enough to lock the whole row or column, since a drag would otherwise
// change the size of its strip. Tiles that are not linear containers stay resizable.
bool ShellBehavior::is_container_resizable(const gui::Tiles<PaneKind>& tiles, gui::TileId tile) {
    const auto* t = tiles.get(tile);
    const auto* c = t ? t->container() : nullptr;
    const auto* l = c ? std::get_if<gui::Linear>(c) : nullptr;
    if (!l) {
        return true;
    }
    for (gui::TileId child : l->children) {
        if (auto k = front_pane(tiles, child); k && collapsed_.contains(*k)) {
            return false;
        }
    }
    return true;
}

gui::SimplificationOptions ShellBehavior::simplification_options() {
    gui::SimplificationOptions o;
    o.prune_empty_tabs = true;
    o.prune_empty_containers = true;
    o.prune_single_child_tabs = true;
    o.prune_single_child_containers = true;
    // The hide and collapse keys are drawn in a tab bar, so a pane standing alone needs tabs too;
    // that is the single child case of top_bar_right_ui.
    o.all_panes_must_have_tabs = true;
    o.join_nested_linear_containers = true;
    return o;
}

Color ShellBehavior::tab_bar_color(const gui::Visuals&) {
    return theme::color(pane_colors().pane_bottom);
}

// Follows the same choice of fill as tab_ui; change both together.
Color ShellBehavior::tab_bg_color(const gui::Visuals&, const gui::Tiles<PaneKind>&, gui::TileId,
                                  const gui::TabInfo& state) {
    PaneColors c = pane_colors();
    return theme::color(state.active ? c.tab_active : c.pane_bottom);
}

Color ShellBehavior::tab_text_color(const gui::Visuals&, const gui::Tiles<PaneKind>&, gui::TileId,
                                    const gui::TabInfo& state) {
    PaneColors c = pane_colors();
    return theme::color(state.active ? c.text_strong : c.text_muted);
}

Stroke ShellBehavior::tab_outline_stroke(const gui::Visuals&, const gui::Tiles<PaneKind>&, gui::TileId,
                                         const gui::TabInfo&) {
    return Stroke{1, theme::color(pane_colors().divider)};
}

Stroke ShellBehavior::resize_stroke(const gui::Style& s, gui::ResizeState state) {
    switch (state) {
        case gui::ResizeState::Idle:
            return Stroke{1, theme::color(pane_colors().divider)};
        case gui::ResizeState::Hovering:
            return s.visuals.widgets.hovered.fg_stroke;
        case gui::ResizeState::Dragging:
            return s.visuals.widgets.active.fg_stroke;
    }
    // Reached only by a value outside the enum; it gives every path a return.
    return {};
}

}  // namespace quova_app_views
