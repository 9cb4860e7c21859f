/*
 * Builds, queries and changes the pane tree of the main window. Panes and zones are found afresh
 * in the tree on each call, zones by their position under the root, so no tile ids are held
 * between calls. A user command passes through the view locks and then changes visibility, after
 * which the flags of the containers above are brought into line. Collapsing spans two steps: the
 * command records a pane's share in the chrome, and a later pass, which needs the rectangles of a
 * finished layout, shrinks the tile.
 */
#include "quova/app/shell/panes.h"

#include <algorithm>
#include <limits>

namespace quova_app_shell::panels {

using gui::Container;
using gui::Linear;
using gui::LinearDir;
using gui::Tabs;

namespace {

constexpr float kEpsilon = std::numeric_limits<float>::epsilon();
// Indexed by the numeric value of PaneKind, so the order here must follow the enumerators.
constexpr std::string_view kPaneNames[] = {"Parts",  "ScorePage", "DawTimeline", "Vovidar",
                                           "Source", "Mixer",     "Perform",     "Inspector"};

// The small lookups below give null for a missing tile and for one of another type, so callers
// need a single test.
const Container* container_of(const PaneTree& tree, TileId id) {
    const auto* t = tree.tiles.get(id);
    return t ? t->container() : nullptr;
}

const Linear* linear_of(const PaneTree& tree, TileId id) {
    const Container* c = container_of(tree, id);
    return c ? std::get_if<Linear>(c) : nullptr;
}

Linear* linear_mut(PaneTree& tree, TileId id) {
    auto* t = tree.tiles.get_mut(id);
    Container* c = t ? t->container() : nullptr;
    return c ? std::get_if<Linear>(c) : nullptr;
}

const Tabs* tabs_of(const PaneTree& tree, TileId id) {
    const Container* c = container_of(tree, id);
    return c ? std::get_if<Tabs>(c) : nullptr;
}

bool is_center(PaneKind k) {
    return k == PaneKind::ScorePage || k == PaneKind::DawTimeline;
}

// Gives a tile the fraction x of its linear parent: its share against the visible shares of the others.
void give_fraction(PaneTree& tree, TileId tile, float x) {
    // Shares are relative weights, so the share s must satisfy s / (s + others) = x, which gives s
    // = x * others / (1 - x). With others = 0.8 and x = 0.2 the result is 0.2. x must stay below
    // 1; the callers cap it at 0.5 or 0.95. Invisible siblings are left out of the sum.
    auto parent = tree.tiles.parent_of(tile);
    Linear* l = parent ? linear_mut(tree, *parent) : nullptr;
    if (!l) {
        return;
    }
    float others = 0;
    for (const auto& [child, share] : l->shares.shares) {
        if (child != tile && !tree.tiles.invisible.contains(child)) {
            others += share;
        }
    }
    // The lower bound keeps the share above zero when no other visible sibling has one.
    l->shares.set(tile, std::max(x * others / (1 - x), kEpsilon));
}

void make_tile_active(PaneTree& tree, TileId target) {
    tree.make_active([target](TileId id, const auto&) { return id == target; });
}

}  // namespace

std::string_view pane_name(PaneKind kind) {
    return kPaneNames[std::size_t(kind)];
}

// The inverse of pane_name; the match is exact, and an unknown name gives none.
std::optional<PaneKind> pane_from_name(std::string_view name) {
    for (PaneKind k : kAllPanes) {
        if (pane_name(k) == name) {
            return k;
        }
    }
    return std::nullopt;
}

std::string_view zone_name(PanelZone zone) {
    switch (zone) {
        case PanelZone::Left:
            return "Left";
        case PanelZone::Lower:
            return "Lower";
        case PanelZone::Right:
            return "Right";
    }
    // Reached only by a value outside the enumeration.
    return "";
}

gui::Id tree_identity() {
    return gui::Id::of("quova_panel_tree");
}

// The root is a column of two children, the row of left, centre and right on top and the lower
// tabs beneath. zone_tile relies on this order, so a change to the nesting has to be made in both
// places.
PaneTree default_tree() {
    PaneTiles tiles;
    TileId inspector = tiles.insert_pane(PaneKind::Inspector);
    TileId parts = tiles.insert_pane(PaneKind::Parts);
    TileId left = tiles.insert_tab_tile({inspector, parts});
    TileId page = tiles.insert_pane(PaneKind::ScorePage);
    TileId studio = tiles.insert_pane(PaneKind::DawTimeline);
    TileId center = tiles.insert_tab_tile({page, studio});
    TileId vovidar = tiles.insert_pane(PaneKind::Vovidar);
    TileId right = tiles.insert_tab_tile({vovidar});
    TileId top = tiles.insert_horizontal_tile({left, center, right});
    TileId source = tiles.insert_pane(PaneKind::Source);
    TileId mixer = tiles.insert_pane(PaneKind::Mixer);
    TileId perform = tiles.insert_pane(PaneKind::Perform);
    TileId lower = tiles.insert_tab_tile({mixer, perform, source});
    TileId root = tiles.insert_vertical_tile({top, lower});
    auto& row = std::get<Linear>(*tiles.get_mut(top)->container());
    // The row's shares add up to 1, as do the column's, so each number can be read directly as a
    // fraction.
    row.shares.set(left, 0.2f);
    row.shares.set(center, 0.53f);
    row.shares.set(right, 0.27f);
    auto& column = std::get<Linear>(*tiles.get_mut(root)->container());
    column.shares.set(top, 0.78f);
    column.shares.set(lower, 0.22f);
    // Parts starts hidden and Inspector shown, the same state sync_left_zone_to_view sets for the
    // page view.
    tiles.invisible.insert(parts);
    // Fourteen tiles are inserted above, so this number has to be reconsidered when a tile is
    // added to the default.
    tiles.next_tile_id = 15;
    return PaneTree(tree_identity(), root, std::move(tiles));
}

void make_pane_active(PaneTree& tree, PaneKind kind) {
    if (auto t = pane_tile(tree, kind)) {
        make_tile_active(tree, *t);
    }
}

void front_studio(PaneTree& tree) {
    make_pane_active(tree, PaneKind::DawTimeline);
}

std::optional<TileId> pane_tile(const PaneTree& tree, PaneKind kind) {
    return tree.tiles.find_pane([kind](PaneKind k) { return k == kind; });
}

// Goes by position alone: Lower is the root's last child, Left and Right are the ends of the
// root's first child. A root with fewer than two children, or a row with fewer than three, gives
// none, because the ends could then no longer be told from the centre.
std::optional<TileId> zone_tile(const PaneTree& tree, PanelZone zone) {
    if (!tree.root) {
        return std::nullopt;
    }
    const Linear* root = linear_of(tree, *tree.root);
    if (!root || root->children.size() < 2) {
        return std::nullopt;
    }
    if (zone == PanelZone::Lower) {
        return root->children.back();
    }
    const Linear* row = linear_of(tree, root->children.front());
    if (!row || row->children.size() < 3) {
        return std::nullopt;
    }
    return zone == PanelZone::Left ? row->children.front() : row->children.back();
}

// Walks depth first in child order, so the first pane found is the leftmost tab of a tab group.
// Hidden panes are included and a missing tile adds nothing. The recursion has no bound of its own
// and needs a tree without cycles.
void collect_panes(const PaneTree& tree, TileId tile, std::vector<PaneKind>& out) {
    const auto* t = tree.tiles.get(tile);
    if (!t) {
        return;
    }
    if (const PaneKind* p = t->pane()) {
        out.push_back(*p);
        return;
    }
    for (TileId child : gui::container_children(*t->container())) {
        collect_panes(tree, child, out);
    }
}

// Finds the tile whose share decides the pane's size: the pane itself directly under a linear
// container, or its tab group when that group sits in one. In the default tree Mixer gives the
// whole lower tab group. Deeper nesting gives none.
std::optional<TileId> linear_share_tile(const PaneTree& tree, PaneKind kind) {
    auto pane = pane_tile(tree, kind);
    if (!pane) {
        return std::nullopt;
    }
    auto parent = tree.tiles.parent_of(*pane);
    if (!parent) {
        return std::nullopt;
    }
    if (linear_of(tree, *parent)) {
        return pane;
    }
    if (tabs_of(tree, *parent)) {
        auto grand = tree.tiles.parent_of(*parent);
        if (grand && linear_of(tree, *grand)) {
            return parent;
        }
    }
    return std::nullopt;
}

// Narrows linear_share_tile to tiles the pane has to itself, since resizing a group of several
// tabs would resize the other panes too. In the default tree Vovidar qualifies, alone in its tabs,
// while Mixer, one of three, does not.
std::optional<TileId> shared_tile_for_pane(const PaneTree& tree, PaneKind kind) {
    auto t = linear_share_tile(tree, kind);
    if (!t) {
        return std::nullopt;
    }
    if (const Tabs* tabs = tabs_of(tree, *t); tabs && tabs->children.size() != 1) {
        return std::nullopt;
    }
    return t;
}

void set_pane_share(PaneTree& tree, TileId tile, float share) {
    auto parent = tree.tiles.parent_of(tile);
    if (Linear* l = parent ? linear_mut(tree, *parent) : nullptr) {
        l->shares.set(tile, share);
    }
}

// Reports each pane's own flag only: a pane behind another tab still counts as shown. The values
// are listed in the order of the PanelVisibility fields.
PanelVisibility panel_visibility(const PaneTree& tree) {
    auto shown = [&](PaneKind k) {
        auto t = pane_tile(tree, k);
        return t && !tree.tiles.invisible.contains(*t);
    };
    return {shown(PaneKind::Parts), shown(PaneKind::Vovidar), shown(PaneKind::Source),
            shown(PaneKind::Mixer), shown(PaneKind::Perform), shown(PaneKind::Inspector)};
}

// The first centre pane among the active tiles decides, so a page and a studio placed side by side
// give whichever is listed first.
std::optional<CenterView> visible_center_view(const PaneTree& tree) {
    for (TileId id : tree.active_tiles()) {
        const auto* t = tree.tiles.get(id);
        const PaneKind* p = t ? t->pane() : nullptr;
        if (p && *p == PaneKind::ScorePage) {
            return CenterView::Page;
        }
        if (p && *p == PaneKind::DawTimeline) {
            return CenterView::Studio;
        }
    }
    return std::nullopt;
}

void set_pane_visible(PaneTree& tree, PanelChrome& chrome, PaneKind kind, bool visible) {
    // The centre panes have no hidden state to switch; a request for one is ignored.
    if (is_center(kind)) {
        return;
    }
    auto tile = pane_tile(tree, kind);
    if (!tile) {
        return;
    }
    bool hidden = tree.tiles.invisible.contains(*tile);
    if (hidden && visible) {
        // The pane's own flag has to change before the ancestors are synchronised, because they
        // are computed from it.
        tree.tiles.invisible.erase(*tile);
        sync_ancestor_visibility(tree, *tile);
        make_tile_active(tree, *tile);
        // Showing a collapsed pane also expands it: the record is dropped, and the saved share
        // returns if the pane still has a tile to itself. Hiding leaves the record in place.
        if (auto it = chrome.collapsed.find(kind); it != chrome.collapsed.end()) {
            float saved = it->second;
            chrome.collapsed.erase(it);
            if (auto share_tile = shared_tile_for_pane(tree, kind)) {
                set_pane_share(tree, *share_tile, saved);
            }
        }
    } else if (!hidden && !visible) {
        tree.tiles.invisible.insert(*tile);
        sync_ancestor_visibility(tree, *tile);
    }
}

void sync_ancestor_visibility(PaneTree& tree, TileId tile) {
    // A well-formed tree has no cycles (the layout reader refuses them); the bound keeps a damaged one finite.
    std::size_t steps = tree.tiles.tiles.size();
    // Works upwards, since each container's new flag is an input for the one above. Hiding Vovidar
    // in the default tree hides its tab group, which has no other child, while the row above stays
    // visible through its left and centre groups.
    for (auto parent = tree.tiles.parent_of(tile); parent && steps > 0;
         parent = tree.tiles.parent_of(*parent), --steps) {
        const Container* c = container_of(tree, *parent);
        bool any_shown = false;
        for (TileId child : gui::container_children(*c)) {
            any_shown = any_shown || !tree.tiles.invisible.contains(child);
        }
        tree.tiles.set_visible(*parent, any_shown);
    }
}

// Runs the toggle before the collapse; either may be absent. Toggles obey the locks of the current
// centre view, which set_pane_visible itself does not check.
void apply_panel_command(PaneTree& tree, PanelChrome& chrome, std::optional<PaneKind> toggle,
                         std::optional<std::pair<PaneKind, bool>> collapse) {
    if (toggle) {
        if (auto tile = pane_tile(tree, *toggle)) {
            bool hidden = tree.tiles.invisible.contains(*tile);
            auto view = visible_center_view(tree);
            // In the studio view Inspector cannot be shown and Parts cannot be hidden; in the page
            // view Parts cannot be shown. zone_toggle_is_inert repeats these conditions and must
            // change with them.
            bool locked = (*toggle == PaneKind::Inspector && hidden && view == CenterView::Studio) ||
                          (*toggle == PaneKind::Parts && !hidden && view == CenterView::Studio) ||
                          (*toggle == PaneKind::Parts && hidden && view == CenterView::Page);
            if (!locked) {
                set_pane_visible(tree, chrome, *toggle, hidden);
            }
        }
    }
    if (collapse) {
        auto [kind, collapsing] = *collapse;
        if (!collapsing) {
            if (auto it = chrome.collapsed.find(kind); it != chrome.collapsed.end()) {
                float saved = it->second;
                chrome.collapsed.erase(it);
                if (auto t = shared_tile_for_pane(tree, kind)) {
                    auto parent = tree.tiles.parent_of(*t);
                    if (Linear* l = parent ? linear_mut(tree, *parent) : nullptr) {
                        l->shares.set(*t, saved);
                    }
                }
            }
        } else if (!chrome.collapsed.contains(kind) && !is_center(kind)) {
            if (auto t = shared_tile_for_pane(tree, kind)) {
                auto parent = tree.tiles.parent_of(*t);
                const Linear* l = parent ? linear_of(tree, *parent) : nullptr;
                if (l) {
                    if (auto it = l->shares.shares.find(*t); it != l->shares.shares.end()) {
                        // Only the share is noted here; the tile keeps its size until
                        // pin_collapsed_shares runs.
                        chrome.collapsed[kind] = it->second;
                    }
                }
            }
        }
    }
}

namespace {
struct ZonePanes {
    std::vector<PaneKind> panes;
    bool any_visible = false;
};
// Lists a zone's panes, hidden ones included, and whether at least one is shown. Centre panes
// count as shown without a look at their flags.
ZonePanes zone_panes(const PaneTree& tree, TileId zone) {
    ZonePanes z;
    collect_panes(tree, zone, z.panes);
    PanelVisibility v = panel_visibility(tree);
    for (PaneKind k : z.panes) {
        bool shown = false;
        switch (k) {
            case PaneKind::ScorePage:
            case PaneKind::DawTimeline:
                shown = true;
                break;
            case PaneKind::Parts:
                shown = v.parts;
                break;
            case PaneKind::Vovidar:
                shown = v.vovidar;
                break;
            case PaneKind::Source:
                shown = v.source;
                break;
            case PaneKind::Mixer:
                shown = v.mixer;
                break;
            case PaneKind::Perform:
                shown = v.perform;
                break;
            case PaneKind::Inspector:
                shown = v.inspector;
                break;
        }
        z.any_visible = z.any_visible || shown;
    }
    return z;
}
}  // namespace

void apply_zone_toggle(PaneTree& tree, PanelChrome& chrome, PanelZone zone) {
    auto z = zone_tile(tree, zone);
    if (!z) {
        return;
    }
    // Taken once before the loop, so the direction, hide or show, stays the same while the panes
    // change one by one.
    ZonePanes zp = zone_panes(tree, *z);
    for (PaneKind k : zp.panes) {
        auto tile = pane_tile(tree, k);
        if (!tile) {
            continue;
        }
        bool hidden = tree.tiles.invisible.contains(*tile);
        // With something visible, the shown panes are toggled off; with nothing visible, the
        // hidden ones are toggled on. Panes already in the wanted state are skipped, as a toggle
        // would reverse them.
        if (zp.any_visible != hidden) {
            apply_panel_command(tree, chrome, k, std::nullopt);
        }
    }
    // Each pane that is shown comes to the front, which would leave the last one there. For the
    // default lower zone that is Source, and this call brings Mixer forward instead.
    if (!zp.any_visible && !zp.panes.empty()) {
        make_pane_active(tree, zp.panes.front());
    }
}

// Tells whether apply_zone_toggle would be stopped by the view locks, using the same direction
// rule without changing the tree. In the studio view a left zone with Parts shown and Inspector
// hidden is inert: Parts is locked and Inspector is already hidden. A zone that cannot be found is
// inert too.
bool zone_toggle_is_inert(const PaneTree& tree, PanelZone zone) {
    auto z = zone_tile(tree, zone);
    if (!z) {
        return true;
    }
    ZonePanes zp = zone_panes(tree, *z);
    auto view = visible_center_view(tree);
    for (PaneKind k : zp.panes) {
        auto tile = pane_tile(tree, k);
        if (!tile) {
            continue;
        }
        bool hidden = tree.tiles.invisible.contains(*tile);
        if (zp.any_visible && !hidden && !(k == PaneKind::Parts && view == CenterView::Studio)) {
            return false;
        }
        if (!zp.any_visible && hidden && !(k == PaneKind::Parts && view == CenterView::Page) &&
            !(k == PaneKind::Inspector && view == CenterView::Studio)) {
            return false;
        }
    }
    return true;
}

void sync_left_zone_to_view(PaneTree& tree, PanelChrome& chrome, bool page) {
    // Calls set_pane_visible directly, because the locks in apply_panel_command could refuse the
    // very changes that follow a switch of view.
    set_pane_visible(tree, chrome, PaneKind::Parts, !page);
    PaneKind target = page ? PaneKind::Inspector : PaneKind::Parts;
    if (auto left = zone_tile(tree, PanelZone::Left)) {
        std::vector<PaneKind> panes;
        collect_panes(tree, *left, panes);
        // Inspector follows the view only while it sits in the left zone; placed elsewhere it
        // keeps its visibility.
        if (std::find(panes.begin(), panes.end(), PaneKind::Inspector) != panes.end()) {
            set_pane_visible(tree, chrome, PaneKind::Inspector, target == PaneKind::Inspector);
        }
    }
    make_pane_active(tree, target);
}

// Moves Inspector to the first place in the left zone and returns true only if it did. It stays
// put when it is the only pane on the right, since the move would leave that zone without panes.
bool relocate_inspector_to_left_zone(PaneTree& tree) {
    auto inspector = pane_tile(tree, PaneKind::Inspector);
    auto left = zone_tile(tree, PanelZone::Left);
    auto right = zone_tile(tree, PanelZone::Right);
    if (!inspector || !left || !right) {
        return false;
    }
    std::vector<PaneKind> panes;
    collect_panes(tree, *right, panes);
    if (std::find(panes.begin(), panes.end(), PaneKind::Inspector) == panes.end() || panes.size() <= 1) {
        return false;
    }
    if (!container_of(tree, *left)) {
        return false;
    }
    tree.tiles.move_tile_to_container(*inspector, *left, 0);
    return true;
}

void pin_collapsed_shares(PaneTree& tree, PanelChrome& chrome) {
    // The kinds are copied first because the loop erases from the map it would otherwise be
    // iterating.
    std::vector<PaneKind> kinds;
    kinds.reserve(chrome.collapsed.size());
    for (const auto& [k, _] : chrome.collapsed) {
        kinds.push_back(k);
    }
    for (PaneKind kind : kinds) {
        auto t = shared_tile_for_pane(tree, kind);
        // The pane no longer has a tile to itself, for example after another tab joined its group.
        // The collapse ends here, and the saved share goes to the group so that it does not stay
        // shrunken.
        if (!t) {
            float saved = chrome.collapsed[kind];
            chrome.collapsed.erase(kind);
            if (auto lt = linear_share_tile(tree, kind)) {
                auto parent = tree.tiles.parent_of(*lt);
                if (Linear* l = parent ? linear_mut(tree, *parent) : nullptr) {
                    l->shares.set(*lt, saved);
                }
            }
            continue;
        }
        auto parent = tree.tiles.parent_of(*t);
        if (!parent || !tree.tiles.is_visible_in_layout(*parent)) {
            continue;
        }
        // Rectangles come from an earlier layout pass; without one the extent is unknown and the
        // record waits for a later call.
        auto rect = tree.tiles.rect(*parent);
        const Linear* l = linear_of(tree, *parent);
        if (!rect || !l) {
            continue;
        }
        float extent = l->dir == LinearDir::Horizontal ? rect->width() : rect->height();
        // Aims at 28 units along the parent's direction: an extent of 1400 gives 0.02. Extents of
        // 56 or less give 0.5, and those beyond 2800 are held at 0.01. As the result depends on
        // the extent, it has to be worked out again when the parent is resized.
        float fraction = std::min(std::max(28.0f / std::max(extent, 56.0f), 0.01f), 0.5f);
        give_fraction(tree, *t, fraction);
    }
}

void enforce_mixer_min_height(PaneTree& tree, PanelChrome& chrome) {
    // A collapsed mixer is left alone, since raising its height would work against
    // pin_collapsed_shares.
    if (chrome.collapsed.contains(PaneKind::Mixer)) {
        return;
    }
    auto mixer = pane_tile(tree, PaneKind::Mixer);
    if (!mixer || tree.tiles.invisible.contains(*mixer)) {
        return;
    }
    auto t = linear_share_tile(tree, PaneKind::Mixer);
    if (!t) {
        return;
    }
    auto parent = tree.tiles.parent_of(*t);
    if (!parent || !tree.tiles.is_visible_in_layout(*parent) || !tree.tiles.is_visible_in_layout(*t)) {
        return;
    }
    auto prect = tree.tiles.rect(*parent);
    // This is the height of the tile that carries the share, so in the default tree the whole
    // lower tab group is measured and enlarged, even with another tab in front.
    auto trect = tree.tiles.rect(*t);
    const Linear* l = linear_of(tree, *parent);
    if (!prect || !trect || !l || l->dir != LinearDir::Vertical) {
        return;
    }
    constexpr float kMixerMinHeight = 396;
    if (trect->height() >= kMixerMinHeight) {
        return;
    }
    const float parent_height = std::max(prect->height(), 1.0f);
    // A parent 1000 high gives 0.396. One 600 high would need 0.66 and is capped at 0.5, so the
    // mixer gets about 300 rather than the full minimum.
    const float fraction = std::min(kMixerMinHeight / parent_height, 0.5f);
    // On a short window the cap may lie below what the mixer has already; a minimum never takes height away.
    if (fraction <= trect->height() / parent_height) {
        return;
    }
    give_fraction(tree, *t, fraction);
}

// Acts only when the container holding the pane's share runs in the given direction, so a width
// request for a pane stacked vertically changes nothing.
void set_review_fraction(PaneTree& tree, PaneKind kind, LinearDir dir, float fraction) {
    auto t = linear_share_tile(tree, kind);
    if (!t) {
        return;
    }
    auto parent = tree.tiles.parent_of(*t);
    const Linear* l = parent ? linear_of(tree, *parent) : nullptr;
    if (!l || l->dir != dir) {
        return;
    }
    // The upper limit keeps the divisor 1 - x in give_fraction away from zero, and both limits
    // leave room for the pane and its siblings.
    give_fraction(tree, *t, std::clamp(fraction, 0.05f, 0.95f));
}

}  // namespace quova_app_shell::panels
