// Definitions of the pane tree templates; included by tree.h.
#pragma once

#include <algorithm>
#include <cmath>

#include "gui/area.h"
#include "gui/frame.h"
#include "gui/widgets.h"

namespace gui {

namespace tiles_detail {
inline std::vector<TileId>* children_mut(Container& c) {
    if (auto t = std::get_if<Tabs>(&c)) {
        return &t->children;
    }
    if (auto l = std::get_if<Linear>(&c)) {
        return &l->children;
    }
    return nullptr;
}
/// The tile the pointer is dragging, per tree.
struct DraggedTile {
    TileId tile = 0;
};
}  // namespace tiles_detail

// ---- Tiles

template <class Pane>
TileId Tiles<Pane>::insert_new(Tile<Pane> tile) {
    TileId id = next_tile_id;
    while (tiles.contains(id)) {
        ++id;
    }
    next_tile_id = id + 1;
    tiles.emplace(id, std::move(tile));
    return id;
}

template <class Pane>
TileId Tiles<Pane>::insert_tab_tile(std::vector<TileId> children) {
    Tabs t;
    if (!children.empty()) {
        t.active = children.front();
    }
    t.children = std::move(children);
    return insert_container(std::move(t));
}

template <class Pane>
TileId Tiles<Pane>::insert_horizontal_tile(std::vector<TileId> children) {
    return insert_container(Linear{std::move(children), LinearDir::Horizontal, {}});
}

template <class Pane>
TileId Tiles<Pane>::insert_vertical_tile(std::vector<TileId> children) {
    return insert_container(Linear{std::move(children), LinearDir::Vertical, {}});
}

template <class Pane>
const Tile<Pane>* Tiles<Pane>::get(TileId id) const {
    auto it = tiles.find(id);
    return it == tiles.end() ? nullptr : &it->second;
}

template <class Pane>
Tile<Pane>* Tiles<Pane>::get_mut(TileId id) {
    auto it = tiles.find(id);
    return it == tiles.end() ? nullptr : &it->second;
}

template <class Pane>
void Tiles<Pane>::set_visible(TileId id, bool visible) {
    if (visible) {
        invisible.erase(id);
    } else {
        invisible.insert(id);
    }
}

template <class Pane>
std::optional<TileId> Tiles<Pane>::parent_of(TileId id) const {
    for (const auto& [pid, tile] : tiles) {
        if (const Container* c = tile.container()) {
            for (TileId child : container_children(*c)) {
                if (child == id) {
                    return pid;
                }
            }
        }
    }
    return std::nullopt;
}

template <class Pane>
std::optional<Rect> Tiles<Pane>::rect(TileId id) const {
    auto it = rects.find(id);
    if (it == rects.end()) {
        return std::nullopt;
    }
    return it->second;
}

template <class Pane>
std::optional<TileId> Tiles<Pane>::find_pane(const std::function<bool(const Pane&)>& pred) const {
    for (const auto& [id, tile] : tiles) {
        if (const Pane* p = tile.pane(); p && pred(*p)) {
            return id;
        }
    }
    return std::nullopt;
}

template <class Pane>
std::vector<std::pair<TileId, Tile<Pane>>> Tiles<Pane>::remove_recursively(TileId id) {
    std::vector<std::pair<TileId, Tile<Pane>>> out;
    auto it = tiles.find(id);
    if (it == tiles.end()) {
        return out;
    }
    Tile<Pane> t = std::move(it->second);
    tiles.erase(it);
    invisible.erase(id);
    if (const Container* c = t.container()) {
        for (TileId child : container_children(*c)) {
            for (auto& r : remove_recursively(child)) {
                out.push_back(std::move(r));
            }
        }
    }
    out.emplace_back(id, std::move(t));
    return out;
}

template <class Pane>
void Tiles<Pane>::move_tile_to_container(TileId moved, TileId container, std::size_t index) {
    if (moved == container) {
        return;
    }
    if (auto parent = parent_of(moved)) {
        Container* pc = get_mut(*parent)->container();
        if (auto* kids = tiles_detail::children_mut(*pc)) {
            auto pos = std::find(kids->begin(), kids->end(), moved);
            std::size_t at = std::size_t(pos - kids->begin());
            kids->erase(pos);
            if (*parent == container && at < index) {
                --index;
            }
        }
        if (auto* t = std::get_if<Tabs>(pc); t && t->active == moved) {
            t->active = t->children.empty() ? std::nullopt : std::optional(t->children.front());
        }
        if (auto* g = std::get_if<Grid>(pc)) {
            for (auto& cell : g->children) {
                if (cell == moved) {
                    cell.reset();
                }
            }
        }
    }
    Tile<Pane>* target = get_mut(container);
    if (!target || !target->container()) {
        return;
    }
    Container& c = *target->container();
    if (auto* t = std::get_if<Tabs>(&c)) {
        index = std::min(index, t->children.size());
        t->children.insert(t->children.begin() + std::ptrdiff_t(index), moved);
        t->active = moved;
    } else if (auto* l = std::get_if<Linear>(&c)) {
        index = std::min(index, l->children.size());
        float sum = 0;
        for (TileId ch : l->children) {
            sum += l->shares.get(ch);
        }
        float share = l->children.empty() ? 1.0f : sum / float(l->children.size());
        l->children.insert(l->children.begin() + std::ptrdiff_t(index), moved);
        l->shares.set(moved, share);
    } else if (auto* g = std::get_if<Grid>(&c)) {
        index = std::min(index, g->children.size());
        g->children.insert(g->children.begin() + std::ptrdiff_t(index), moved);
    }
}

template <class Pane>
bool Tiles<Pane>::is_visible_in_layout(TileId id) const {
    if (invisible.contains(id)) {
        return false;
    }
    const Tile<Pane>* t = get(id);
    if (!t) {
        return false;
    }
    if (const Container* c = t->container()) {
        for (TileId child : container_children(*c)) {
            if (is_visible_in_layout(child)) {
                return true;
            }
        }
        return false;
    }
    return true;
}

// ---- Behavior defaults

template <class Pane>
std::string Behavior<Pane>::tab_title_for_tile(const Tiles<Pane>& tiles, TileId tile) {
    const Tile<Pane>* t = tiles.get(tile);
    if (!t) {
        return "MISSING TILE";
    }
    if (const Pane* p = t->pane()) {
        return tab_title_for_pane(*p);
    }
    return container_kind_name(*t->container());
}

template <class Pane>
Color Behavior<Pane>::tab_bg_color(const Visuals& v, const Tiles<Pane>&, TileId, const TabInfo& state) {
    return state.active ? v.panel_fill : v.extreme_bg_color;
}

template <class Pane>
Color Behavior<Pane>::tab_text_color(const Visuals& v, const Tiles<Pane>&, TileId, const TabInfo& state) {
    return state.active ? v.widgets.active.fg_stroke.color : v.widgets.noninteractive.fg_stroke.color;
}

template <class Pane>
Stroke Behavior<Pane>::resize_stroke(const Style& s, ResizeState state) {
    switch (state) {
        case ResizeState::Idle:
            return s.visuals.widgets.noninteractive.bg_stroke;
        case ResizeState::Hovering:
            return s.visuals.widgets.hovered.fg_stroke;
        case ResizeState::Dragging:
            return s.visuals.widgets.active.fg_stroke;
    }
    return {};
}

template <class Pane>
std::size_t Behavior<Pane>::grid_auto_column_count(std::size_t num_visible, Rect rect, float gap) {
    if (num_visible == 0) {
        return 1;
    }
    // The column count whose cells come closest to the ideal aspect ratio.
    float best = 1e30f;
    std::size_t best_cols = 1;
    for (std::size_t cols = 1; cols <= num_visible; ++cols) {
        std::size_t rows = (num_visible + cols - 1) / cols;
        float w = (rect.width() - gap * float(cols - 1)) / float(cols);
        float h = (rect.height() - gap * float(rows - 1)) / float(rows);
        float err = std::abs(std::log(std::max(w / std::max(h, 1.0f), 1e-3f) / ideal_tile_aspect_ratio()));
        if (err < best) {
            best = err;
            best_cols = cols;
        }
    }
    return best_cols;
}

template <class Pane>
Response Behavior<Pane>::tab_ui(Tiles<Pane>& tiles, Ui& ui, Id id, TileId tile, const TabInfo& state) {
    std::string title = tab_title_for_tile(tiles, tile);
    FontId font = ui.style().font(TextStyle::Button);
    auto galley = ui.fonts().layout_no_wrap(title, font, Color{});
    float pad = tab_title_spacing(ui.visuals());
    Vec2 size{galley->size().x + 2 * pad, ui.available_height()};
    Rect rect = ui.allocate_space(size);
    Response r = ui.interact(rect, id, Sense::click_and_drag());
    if (r.hovered()) {
        ui.ctx().set_cursor_icon(tab_hover_cursor_icon());
    }
    if (ui.is_rect_visible(rect) && !state.is_being_dragged) {
        ui.painter().rect(rect.shrink(0.5f), CornerRadius{2, 2, 0, 0}, tab_bg_color(ui.visuals(), tiles, tile, state),
                          tab_outline_stroke(ui.visuals(), tiles, tile, state));
        ui.painter().galley({rect.left() + pad, rect.center().y - galley->size().y / 2}, galley,
                            tab_text_color(ui.visuals(), tiles, tile, state));
    }
    WidgetInfo info = WidgetInfo::selected_labeled(WidgetRole::Tab, r.enabled, state.active, title);
    r.widget_info(info);
    return r;
}

template <class Pane>
void Behavior<Pane>::drag_ui(const Tiles<Pane>& tiles, Ui& ui, TileId tile) {
    Frame f = Frame::popup(ui.style());
    f.fill = f.fill.gamma_multiply(0.5f);
    std::string title = tab_title_for_tile(const_cast<Tiles<Pane>&>(tiles), tile);
    f.show(ui, [&](Ui& inner) { inner.add(Label(title).extend().selectable(false)); });
}

template <class Pane>
void Behavior<Pane>::paint_drag_preview(const Visuals& v, Painter& painter, std::optional<Rect> parent_rect,
                                        Rect preview_rect) {
    Stroke s = drag_preview_stroke(v);
    if (parent_rect) {
        painter.rect_stroke(*parent_rect, CornerRadius::same(1), s);
    }
    painter.rect(preview_rect, CornerRadius::same(1), drag_preview_color(v), s);
}

// ---- Tree

template <class Pane>
bool Tree<Pane>::make_active(const std::function<bool(TileId, const Tile<Pane>&)>& pred) {
    std::function<bool(TileId)> visit = [&](TileId id) -> bool {
        Tile<Pane>* t = tiles.get_mut(id);
        if (!t) {
            return false;
        }
        if (pred(id, *t)) {
            return true;
        }
        Container* c = t->container();
        if (!c) {
            return false;
        }
        for (TileId child : container_children(*c)) {
            if (visit(child)) {
                if (auto* tabs = std::get_if<Tabs>(tiles.get_mut(id)->container())) {
                    tabs->active = child;
                }
                return true;
            }
        }
        return false;
    };
    return root && visit(*root);
}

template <class Pane>
std::vector<TileId> Tree<Pane>::active_tiles() const {
    std::vector<TileId> out;
    std::function<void(TileId)> visit = [&](TileId id) {
        const Tile<Pane>* t = tiles.get(id);
        if (!t) {
            return;
        }
        out.push_back(id);
        if (const Container* c = t->container()) {
            if (auto* tabs = std::get_if<Tabs>(c)) {
                if (tabs->active) {
                    visit(*tabs->active);
                }
            } else {
                for (TileId child : container_children(*c)) {
                    visit(child);
                }
            }
        }
    };
    if (root) {
        visit(*root);
    }
    return out;
}

template <class Pane>
std::optional<TileId> Tree<Pane>::dragged_id(const Context& ctx) const {
    auto d = ctx.memory().data.get_temp<tiles_detail::DraggedTile>(id);
    if (!d) {
        return std::nullopt;
    }
    return d->tile;
}

template <class Pane>
void Tree<Pane>::simplify_children(TileId id, const SimplificationOptions& o) {
    Tile<Pane>* t = tiles.get_mut(id);
    Container& c = *t->container();
    const bool is_tabs = std::holds_alternative<Tabs>(c);
    // A grid keeps its cells, emptied where a child went away.
    if (auto* grid = std::get_if<Grid>(&c)) {
        std::vector<std::optional<TileId>> cells = grid->children;
        for (auto& cell : cells) {
            if (cell) {
                cell = simplify_tile(*cell, o, false);
            }
        }
        std::get<Grid>(*tiles.get_mut(id)->container()).children = std::move(cells);
        return;
    }
    auto* kids = tiles_detail::children_mut(c);
    if (!kids) {
        return;
    }
    // A child that was replaced hands its share and its place as the active tab to what replaced it.
    std::vector<TileId> next;
    for (TileId child : *kids) {
        auto r = simplify_tile(child, o, is_tabs);
        t = tiles.get_mut(id);
        if (!r) {
            continue;
        }
        if (*r != child) {
            if (auto* l = std::get_if<Linear>(t->container())) {
                l->shares.set(*r, l->shares.get(child));
                l->shares.shares.erase(child);
            }
            if (auto* tb = std::get_if<Tabs>(t->container()); tb && tb->active == child) {
                tb->active = r;
            }
        }
        next.push_back(*r);
    }
    Container& cc = *tiles.get_mut(id)->container();
    *tiles_detail::children_mut(cc) = next;
    if (auto* tb = std::get_if<Tabs>(&cc)) {
        if (!tb->active || std::find(next.begin(), next.end(), *tb->active) == next.end()) {
            tb->active = next.empty() ? std::nullopt : std::optional(next.front());
        }
    }
    if (o.join_nested_linear_containers) {
        join_nested_linear(id);
    }
}

template <class Pane>
void Tree<Pane>::join_nested_linear(TileId id) {
    auto* l = std::get_if<Linear>(tiles.get_mut(id)->container());
    if (!l) {
        return;
    }
    std::vector<TileId> joined;
    Shares shares;
    for (TileId child : l->children) {
        Tile<Pane>* ct = tiles.get_mut(child);
        Linear* inner = ct && ct->container() ? std::get_if<Linear>(ct->container()) : nullptr;
        if (inner && inner->dir == l->dir && !inner->children.empty()) {
            float total = 0;
            for (TileId g : inner->children) {
                total += inner->shares.get(g);
            }
            float own = l->shares.get(child);
            std::vector<TileId> grand = inner->children;
            Shares inner_shares = inner->shares;
            for (TileId g : grand) {
                joined.push_back(g);
                shares.set(g, total > 0 ? own * inner_shares.get(g) / total : own);
            }
            tiles.tiles.erase(child);
            l = std::get_if<Linear>(tiles.get_mut(id)->container());
        } else {
            joined.push_back(child);
            shares.set(child, l->shares.get(child));
        }
    }
    l->children = joined;
    l->shares = shares;
}

template <class Pane>
void Tree<Pane>::give_panes_tabs(TileId id) {
    for (TileId child : container_children(*tiles.get_mut(id)->container())) {
        if (!tiles.get(child) || !tiles.get(child)->pane()) {
            continue;
        }
        TileId tabs = tiles.insert_tab_tile({child});
        Container& again = *tiles.get_mut(id)->container();
        if (auto* l = std::get_if<Linear>(&again)) {
            l->shares.set(tabs, l->shares.get(child));
            l->shares.shares.erase(child);
            std::replace(l->children.begin(), l->children.end(), child, tabs);
        } else if (auto* g = std::get_if<Grid>(&again)) {
            for (auto& cell : g->children) {
                if (cell == child) {
                    cell = tabs;
                }
            }
        }
    }
}

template <class Pane>
std::optional<TileId> Tree<Pane>::simplify_tile(TileId id, const SimplificationOptions& o, bool parent_is_tabs) {
    Tile<Pane>* t = tiles.get_mut(id);
    if (!t) {
        return std::nullopt;
    }
    if (t->pane()) {
        return id;
    }
    simplify_children(id, o);
    t = tiles.get_mut(id);
    Container& c2 = *t->container();
    std::vector<TileId> kids = container_children(c2);
    if (kids.empty()) {
        bool prune = std::holds_alternative<Tabs>(c2) ? o.prune_empty_tabs : o.prune_empty_containers;
        if (prune) {
            tiles.tiles.erase(id);
            tiles.invisible.erase(id);
            return std::nullopt;
        }
        return id;
    }
    if (kids.size() == 1) {
        TileId only = kids.front();
        bool child_is_pane = tiles.get(only) && tiles.get(only)->pane();
        if (std::holds_alternative<Tabs>(c2)) {
            if (o.prune_single_child_tabs && !(o.all_panes_must_have_tabs && child_is_pane && !parent_is_tabs)) {
                tiles.tiles.erase(id);
                tiles.invisible.erase(id);
                return only;
            }
        } else if (o.prune_single_child_containers) {
            tiles.tiles.erase(id);
            tiles.invisible.erase(id);
            return only;
        }
    }
    // Every pane keeps a tab group of its own.
    if (o.all_panes_must_have_tabs && !std::holds_alternative<Tabs>(c2)) {
        give_panes_tabs(id);
    }
    return id;
}

template <class Pane>
void Tree<Pane>::simplify(const SimplificationOptions& options) {
    if (!root) {
        return;
    }
    for (int pass = 0; pass < 4; ++pass) {
        auto before = tiles.tiles.size();
        root = simplify_tile(*root, options, false);
        if (root && options.all_panes_must_have_tabs && tiles.get(*root) && tiles.get(*root)->pane()) {
            root = tiles.insert_tab_tile({*root});
        }
        if (!root || tiles.tiles.size() == before) {
            break;
        }
    }
}

template <class Pane>
void Tree<Pane>::pane_drop_targets(TileId tid, Rect rect, std::vector<DropTarget>& targets) const {
    auto parent = tiles.parent_of(tid);
    const Tile<Pane>* pt = parent ? tiles.get(*parent) : nullptr;
    // The centre joins the pane's tab group (or makes one); the four edges split the pane.
    if (pt && std::holds_alternative<Tabs>(*pt->container())) {
        const auto& tabs = std::get<Tabs>(*pt->container());
        targets.push_back(
            {{*parent, InsertionPoint::Kind::Tabs, tabs.children.size()}, rect.shrink(rect.width() * 0.25f), false});
    } else {
        targets.push_back({{tid, InsertionPoint::Kind::Tabs, 1}, rect.shrink(rect.width() * 0.25f), true});
    }
    TileId split_target = pt && std::holds_alternative<Tabs>(*pt->container()) ? *parent : tid;
    float w = rect.width(), h = rect.height();
    targets.push_back(
        {{split_target, InsertionPoint::Kind::Horizontal, 0}, Rect::from_min_size(rect.min, {w / 2, h}), true});
    targets.push_back({{split_target, InsertionPoint::Kind::Horizontal, 1},
                       Rect::from_min_size({rect.center().x, rect.top()}, {w / 2, h}),
                       true});
    targets.push_back(
        {{split_target, InsertionPoint::Kind::Vertical, 0}, Rect::from_min_size(rect.min, {w, h / 2}), true});
    targets.push_back({{split_target, InsertionPoint::Kind::Vertical, 1},
                       Rect::from_min_size({rect.left(), rect.center().y}, {w, h / 2}),
                       true});
}

template <class Pane>
void Tree<Pane>::apply_drop(TileId moved, const DropTarget& target) {
    TileId dest = target.insertion.parent;
    // Never into itself or one of its own descendants.
    for (std::optional<TileId> p = dest; p; p = tiles.parent_of(*p)) {
        if (*p == moved) {
            return;
        }
    }
    if (!target.wrap_target) {
        tiles.move_tile_to_container(moved, dest, target.insertion.index);
        return;
    }
    // Take the tile out, then wrap the destination in a new container with the moved tile beside it.
    if (auto parent = tiles.parent_of(moved)) {
        Container& pc = *tiles.get_mut(*parent)->container();
        if (auto* kids = tiles_detail::children_mut(pc)) {
            std::erase(*kids, moved);
        }
        if (auto* tb = std::get_if<Tabs>(&pc); tb && tb->active == moved) {
            tb->active = tb->children.empty() ? std::nullopt : std::optional(tb->children.front());
        }
    }
    if (dest == moved) {
        return;
    }
    std::vector<TileId> kids =
        target.insertion.index == 0 ? std::vector<TileId>{moved, dest} : std::vector<TileId>{dest, moved};
    TileId wrapper = 0;
    switch (target.insertion.kind) {
        case InsertionPoint::Kind::Tabs:
            wrapper = tiles.insert_tab_tile(kids);
            break;
        case InsertionPoint::Kind::Horizontal:
            wrapper = tiles.insert_horizontal_tile(kids);
            break;
        case InsertionPoint::Kind::Vertical:
            wrapper = tiles.insert_vertical_tile(kids);
            break;
        case InsertionPoint::Kind::Grid:
            wrapper = tiles.insert_container(Grid{{kids[0], kids[1]}, {}, {}, {}});
            break;
    }
    if (auto* tb = std::get_if<Tabs>(tiles.get_mut(wrapper)->container())) {
        tb->active = moved;
    }
    if (auto dp = tiles.parent_of(dest); dp && *dp != wrapper) {
        Container& pc = *tiles.get_mut(*dp)->container();
        if (auto* l = std::get_if<Linear>(&pc)) {
            l->shares.set(wrapper, l->shares.get(dest));
            l->shares.shares.erase(dest);
        }
        if (auto* k = tiles_detail::children_mut(pc)) {
            std::replace(k->begin(), k->end(), dest, wrapper);
        }
        if (auto* tb = std::get_if<Tabs>(&pc); tb && tb->active == dest) {
            tb->active = wrapper;
        }
        if (auto* g = std::get_if<Grid>(&pc)) {
            for (auto& cell : g->children) {
                if (cell == dest) {
                    cell = wrapper;
                }
            }
        }
    } else if (root == dest) {
        root = wrapper;
    }
}

template <class Pane>
void Tree<Pane>::tile_ui(Behavior<Pane>& b, Ui& ui, TileId tid, Rect rect, std::vector<DropTarget>& targets) {
    if (!tiles.is_visible(tid)) {
        return;
    }
    Tile<Pane>* t = tiles.get_mut(tid);
    if (!t) {
        return;
    }
    tiles.rects[tid] = rect;
    if (Pane* pane = t->pane()) {
        UiBuilder ub;
        ub.max_rect = rect;
        ub.global_id = id.with(std::tuple{"pane", tid});
        Ui child = ui.new_child(ub);
        child.set_clip_rect(ui.clip_rect().intersect(rect));
        PaneResponse pr = b.pane_ui(child, tid, *pane);
        if (pr == PaneResponse::DragStarted && b.is_tile_draggable(tiles, tid)) {
            ui.ctx().data().insert_temp(id, tiles_detail::DraggedTile{tid});
        }
        b.paint_on_top_of_tile(ui.painter(), ui.style(), tid, rect);
        pane_drop_targets(tid, rect, targets);
        return;
    }
    Container& c = *t->container();
    if (std::holds_alternative<Tabs>(c)) {
        tabs_ui(b, ui, tid, rect, targets);
    } else if (std::holds_alternative<Linear>(c)) {
        linear_ui(b, ui, tid, rect, targets);
    } else {
        grid_ui(b, ui, tid, rect, targets);
    }
}

template <class Pane>
void Tree<Pane>::tabs_ui(Behavior<Pane>& b, Ui& ui, TileId tid, Rect rect, std::vector<DropTarget>& targets) {
    Context& ctx = ui.ctx();
    std::vector<TileId> visible;
    for (TileId child : std::get<Tabs>(*tiles.get_mut(tid)->container()).children) {
        if (tiles.is_visible(child) && tiles.get(child)) {
            visible.push_back(child);
        }
    }
    {
        Tabs& tabs = std::get<Tabs>(*tiles.get_mut(tid)->container());
        if (!tabs.active || std::find(visible.begin(), visible.end(), *tabs.active) == visible.end()) {
            tabs.active = visible.empty() ? std::nullopt : std::optional(visible.front());
        }
    }
    float bar_h = b.tab_bar_height(ui.style());
    Rect bar = Rect::from_min_size(rect.min, {rect.width(), bar_h});
    Rect content = Rect::ltrb(rect.left(), rect.top() + bar_h, rect.right(), rect.bottom());
    ui.painter().with_clip_rect(rect).rect_filled(bar, {}, b.tab_bar_color(ui.visuals()));
    std::optional<TileId> dragged = dragged_id(ctx);
    // The keys at the right end are laid out first, so that a crowded bar clips its tabs short of them
    // rather than painting tabs under them.
    float tabs_right = bar.right();
    {
        UiBuilder rb;
        rb.max_rect = bar;
        rb.layout = Layout::right_to_left(Align::Center);
        rb.global_id = id.with(std::tuple{"tab_bar_right", tid});
        Ui right = ui.new_child(rb);
        right.set_clip_rect(ui.clip_rect().intersect(bar));
        b.top_bar_right_ui(tiles, right, tid, std::get<Tabs>(*tiles.get_mut(tid)->container()));
        if (right.min_rect().width() > 0) {
            tabs_right = std::max(bar.left(), right.min_rect().left());
        }
    }
    UiBuilder ub;
    ub.max_rect = bar;
    ub.layout = Layout::left_to_right(Align::Center);
    ub.global_id = id.with(std::tuple{"tab_bar", tid});
    Ui bar_ui = ui.new_child(ub);
    bar_ui.set_clip_rect(ui.clip_rect().intersect(Rect::ltrb(bar.left(), bar.top(), tabs_right, bar.bottom())));
    bar_ui.spacing_mut().item_spacing.x = 0;
    b.tab_bar_left_ui(tiles, bar_ui, tid);
    std::vector<float> tab_edges;
    for (TileId child : visible) {
        TabInfo info;
        info.active = std::get<Tabs>(*tiles.get_mut(tid)->container()).active == child;
        info.is_being_dragged = dragged == child;
        info.closable = b.is_tab_closable(tiles, child);
        Response r = b.tab_ui(tiles, bar_ui, id.with(std::tuple{"tab", child}), child, info);
        r = b.on_tab_button(tiles, child, r);
        tab_edges.push_back(r.rect.left());
        if (r.clicked() && !info.active) {
            std::get<Tabs>(*tiles.get_mut(tid)->container()).active = child;
            b.on_edit(Behavior<Pane>::EditAction::TabSelected);
        }
        if (r.drag_started() && b.is_tile_draggable(tiles, child)) {
            ctx.data().insert_temp(id, tiles_detail::DraggedTile{child});
            b.on_edit(Behavior<Pane>::EditAction::TileDragged);
        }
    }
    Stroke hl = b.tab_bar_hline_stroke(ui.visuals());
    ui.painter().with_clip_rect(rect).hline(bar.left(), bar.right(), bar.bottom() - 0.5f, hl);
    // Dropping on the tab bar inserts among the tabs.
    for (std::size_t i = 0; i <= visible.size(); ++i) {
        float x0 = i < tab_edges.size() ? tab_edges[i] : (tab_edges.empty() ? bar.left() : bar_ui.cursor().min.x);
        float x1 = i + 1 < tab_edges.size() ? tab_edges[i + 1] : bar.right();
        if (i == visible.size()) {
            x1 = bar.right();
        }
        targets.push_back({{tid, InsertionPoint::Kind::Tabs, i},
                           Rect::ltrb(x0 - 2, bar.top(), std::max(x0 + 4, x1), bar.bottom()),
                           false});
    }
    auto active = std::get<Tabs>(*tiles.get_mut(tid)->container()).active;
    if (active) {
        tile_ui(b, ui, *active, content, targets);
    }
}

template <class Pane>
void Tree<Pane>::linear_ui(Behavior<Pane>& b, Ui& ui, TileId tid, Rect rect, std::vector<DropTarget>& targets) {
    Linear lin = std::get<Linear>(*tiles.get_mut(tid)->container());
    std::vector<TileId> visible;
    for (TileId child : lin.children) {
        if (tiles.is_visible_in_layout(child)) {
            visible.push_back(child);
        }
    }
    if (visible.empty()) {
        return;
    }
    bool horizontal = lin.dir == LinearDir::Horizontal;
    float gap = b.gap_width(ui.style());
    float extent = (horizontal ? rect.width() : rect.height()) - gap * float(visible.size() - 1);
    float total = 0;
    for (TileId c : visible) {
        total += lin.shares.get(c);
    }
    if (total <= 0) {
        total = 1;
    }
    std::vector<Rect> rects;
    float pos = horizontal ? rect.left() : rect.top();
    for (TileId c : visible) {
        float size = extent * lin.shares.get(c) / total;
        Rect r = horizontal ? Rect::ltrb(pos, rect.top(), pos + size, rect.bottom())
                            : Rect::ltrb(rect.left(), pos, rect.right(), pos + size);
        rects.push_back(r);
        pos += size + gap;
    }
    for (std::size_t i = 0; i < visible.size(); ++i) {
        tile_ui(b, ui, visible[i], rects[i], targets);
    }
    // Dividers: dragging one moves share from one neighbour to the other.
    bool resizable = b.is_container_resizable(tiles, tid);
    for (std::size_t i = 0; i + 1 < visible.size(); ++i) {
        float edge = horizontal ? rects[i].right() + gap / 2 : rects[i].bottom() + gap / 2;
        Rect handle = horizontal ? Rect::ltrb(edge - 3, rect.top(), edge + 3, rect.bottom())
                                 : Rect::ltrb(rect.left(), edge - 3, rect.right(), edge + 3);
        ResizeState state = ResizeState::Idle;
        if (resizable) {
            Response r = ui.interact(handle, id.with(std::tuple{"resize", tid, visible[i]}), Sense::drag());
            if (r.hovered()) {
                state = ResizeState::Hovering;
            }
            if (r.dragged()) {
                state = ResizeState::Dragging;
            }
            if (state != ResizeState::Idle) {
                ui.ctx().set_cursor_icon(horizontal ? CursorIcon::ResizeHorizontal : CursorIcon::ResizeVertical);
            }
            if (r.dragged()) {
                float d = horizontal ? r.drag_delta().x : r.drag_delta().y;
                float a = lin.shares.get(visible[i]), c = lin.shares.get(visible[i + 1]);
                float per_point = total / std::max(extent, 1.0f);
                float min_share = b.min_size() * per_point;
                float na = std::clamp(a + d * per_point, min_share, a + c - min_share);
                if (a + c > 2 * min_share) {
                    Linear& live = std::get<Linear>(*tiles.get_mut(tid)->container());
                    live.shares.set(visible[i], na);
                    live.shares.set(visible[i + 1], a + c - na);
                    b.on_edit(Behavior<Pane>::EditAction::TileResized);
                }
            }
        }
        Stroke s = b.resize_stroke(ui.style(), state);
        Painter p = ui.painter().with_clip_rect(rect);
        if (horizontal) {
            p.vline(edge, rect.top(), rect.bottom(), s);
        } else {
            p.hline(rect.left(), rect.right(), edge, s);
        }
    }
}

template <class Pane>
void Tree<Pane>::grid_ui(Behavior<Pane>& b, Ui& ui, TileId tid, Rect rect, std::vector<DropTarget>& targets) {
    Grid grid = std::get<Grid>(*tiles.get_mut(tid)->container());
    std::vector<TileId> visible;
    for (const auto& cell : grid.children) {
        if (cell && tiles.is_visible_in_layout(*cell)) {
            visible.push_back(*cell);
        }
    }
    if (visible.empty()) {
        return;
    }
    float gap = b.gap_width(ui.style());
    std::size_t cols = grid.layout.columns.value_or(b.grid_auto_column_count(visible.size(), rect, gap));
    cols = std::max<std::size_t>(cols, 1);
    std::size_t rows = (visible.size() + cols - 1) / cols;
    float cw = (rect.width() - gap * float(cols - 1)) / float(cols);
    float rh = (rect.height() - gap * float(rows - 1)) / float(rows);
    for (std::size_t i = 0; i < visible.size(); ++i) {
        std::size_t c = i % cols, r = i / cols;
        Rect cell =
            Rect::from_min_size({rect.left() + float(c) * (cw + gap), rect.top() + float(r) * (rh + gap)}, {cw, rh});
        tile_ui(b, ui, visible[i], cell, targets);
    }
}

template <class Pane>
void Tree<Pane>::ui(Behavior<Pane>& b, Ui& ui) {
    Context& ctx = ui.ctx();
    simplify(b.simplification_options());
    Rect rect = ui.available_rect_before_wrap();
    width = rect.width();
    height = rect.height();
    tiles.rects.clear();
    std::vector<DropTarget> targets;
    if (root) {
        tile_ui(b, ui, *root, rect, targets);
    }
    ui.allocate_rect(rect, Sense::hover());

    // A tile dragged by its tab follows the pointer and drops where it is released.
    auto dragged = dragged_id(ctx);
    if (!dragged) {
        return;
    }
    auto pointer = ctx.input().hover_pos();
    std::optional<DropTarget> best;
    if (pointer) {
        float best_area = std::numeric_limits<float>::infinity();
        for (const auto& t : targets) {
            if (!t.preview_rect.contains(*pointer)) {
                continue;
            }
            float area = t.preview_rect.width() * t.preview_rect.height();
            if (area < best_area) {
                best_area = area;
                best = t;
            }
        }
    }
    if (ctx.input().primary_down()) {
        ctx.set_cursor_icon(CursorIcon::Grabbing);
        Painter overlay = ctx.layer_painter({Order::Foreground, id.with("drag_preview")});
        if (auto r = tiles.rect(*dragged)) {
            overlay.rect_filled(*r, {}, b.dragged_overlay_color(ui.visuals()));
        }
        if (best) {
            std::optional<Rect> parent_rect = tiles.rect(best->insertion.parent);
            b.paint_drag_preview(ui.visuals(), overlay, best->wrap_target ? std::nullopt : parent_rect,
                                 best->preview_rect);
        }
        if (pointer) {
            Area(id.with("drag_ui"))
                .order(Order::Tooltip)
                .fixed_pos(*pointer + Vec2{8, 8})
                .interactable(false)
                .show(ctx, [&](Ui& a) { b.drag_ui(tiles, a, *dragged); });
        }
        ctx.request_repaint();
        return;
    }
    // Released: move the tile, then tidy the tree.
    ctx.data().remove<tiles_detail::DraggedTile>(id);
    if (best) {
        apply_drop(*dragged, *best);
        simplify(b.simplification_options());
        b.on_edit(Behavior<Pane>::EditAction::TileDropped);
    }
    ctx.request_repaint();
}

}  // namespace gui
