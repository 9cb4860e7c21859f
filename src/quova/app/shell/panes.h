// The pane tree of the main window: eight panes in tab groups and rows, the three zones around the centre that
// are hidden and shown as a whole, collapsing a pane to a strip, and the share corrections of every frame.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "gui/tiles/tree.h"

namespace quova_app_shell::panels {

/// The panes, in this order; the names are also their names in the layout file.
enum class PaneKind : std::uint8_t { Parts, ScorePage, DawTimeline, Vovidar, Source, Mixer, Perform, Inspector };
constexpr std::array<PaneKind, 8> kAllPanes = {PaneKind::Parts,   PaneKind::ScorePage, PaneKind::DawTimeline,
                                               PaneKind::Vovidar, PaneKind::Source,    PaneKind::Mixer,
                                               PaneKind::Perform, PaneKind::Inspector};
[[nodiscard]] std::string_view pane_name(PaneKind kind);
[[nodiscard]] std::optional<PaneKind> pane_from_name(std::string_view name);

using PaneTree = gui::Tree<PaneKind>;
using PaneTiles = gui::Tiles<PaneKind>;
using gui::TileId;

/// Which centre pane is in front.
enum class CenterView : std::uint8_t { Studio, Page };
enum class PanelZone : std::uint8_t { Left, Lower, Right };
[[nodiscard]] std::string_view zone_name(PanelZone zone);

/// Which panes are shown (the centre panes have no entry).
struct PanelVisibility {
    bool parts = false;
    bool vovidar = false;
    bool source = false;
    bool mixer = false;
    bool perform = false;
    bool inspector = false;
    bool operator==(const PanelVisibility&) const = default;
};

struct WindowRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const WindowRect&) const = default;
};

/// What is saved with the tree: collapsed panes with the share they had, and the detached assistant window.
struct PanelChrome {
    std::map<PaneKind, float> collapsed;
    bool vovidar_detached = false;
    std::optional<WindowRect> vovidar_window_rect;
    bool operator==(const PanelChrome&) const = default;
};

/// The identity every tree of this application carries.
[[nodiscard]] gui::Id tree_identity();
[[nodiscard]] PaneTree default_tree();
void front_studio(PaneTree& tree);

[[nodiscard]] std::optional<TileId> pane_tile(const PaneTree& tree, PaneKind kind);
[[nodiscard]] std::optional<TileId> zone_tile(const PaneTree& tree, PanelZone zone);
void collect_panes(const PaneTree& tree, TileId tile, std::vector<PaneKind>& out);
[[nodiscard]] std::optional<TileId> linear_share_tile(const PaneTree& tree, PaneKind kind);
[[nodiscard]] std::optional<TileId> shared_tile_for_pane(const PaneTree& tree, PaneKind kind);
void set_pane_share(PaneTree& tree, TileId tile, float share);
[[nodiscard]] PanelVisibility panel_visibility(const PaneTree& tree);
[[nodiscard]] std::optional<CenterView> visible_center_view(const PaneTree& tree);
void set_pane_visible(PaneTree& tree, PanelChrome& chrome, PaneKind kind, bool visible);
void sync_ancestor_visibility(PaneTree& tree, TileId tile);
void apply_panel_command(PaneTree& tree, PanelChrome& chrome, std::optional<PaneKind> toggle,
                         std::optional<std::pair<PaneKind, bool>> collapse);
void apply_zone_toggle(PaneTree& tree, PanelChrome& chrome, PanelZone zone);
[[nodiscard]] bool zone_toggle_is_inert(const PaneTree& tree, PanelZone zone);
void sync_left_zone_to_view(PaneTree& tree, PanelChrome& chrome, bool page);
bool relocate_inspector_to_left_zone(PaneTree& tree);
void pin_collapsed_shares(PaneTree& tree, PanelChrome& chrome);
void enforce_mixer_min_height(PaneTree& tree, PanelChrome& chrome);
void set_review_fraction(PaneTree& tree, PaneKind kind, gui::LinearDir dir, float fraction);
/// Makes the pane's tab the front one of every tab group on its way.
void make_pane_active(PaneTree& tree, PaneKind kind);

}  // namespace quova_app_shell::panels
