// The tiling pane tree: panes in tab groups and in rows and columns that divide space by shares; tabs can be
// dragged to another group or to a side of a pane, and the gaps between children dragged to resize them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "gui/context.h"
#include "gui/ui.h"

namespace gui {

using TileId = std::uint64_t;

enum class LinearDir : std::uint8_t { Horizontal, Vertical };

/// Children of a row or column share its extent in proportion to their shares (1 when unset).
struct Shares {
    std::map<TileId, float> shares;
    [[nodiscard]] float get(TileId id) const {
        auto it = shares.find(id);
        return it == shares.end() ? 1.0f : it->second;
    }
    void set(TileId id, float s) { shares[id] = s; }
    bool operator==(const Shares&) const = default;
};

struct Tabs {
    std::vector<TileId> children;
    std::optional<TileId> active;
    bool operator==(const Tabs&) const = default;
};

struct Linear {
    std::vector<TileId> children;
    LinearDir dir = LinearDir::Horizontal;
    Shares shares;
    bool operator==(const Linear&) const = default;
};

struct GridLayout {
    /// None: choose the number of columns from the tile count and the ideal aspect ratio.
    std::optional<std::size_t> columns;
    bool operator==(const GridLayout&) const = default;
};

struct Grid {
    /// Cells in row-major order; an empty cell is none.
    std::vector<std::optional<TileId>> children;
    GridLayout layout;
    std::vector<float> col_shares;
    std::vector<float> row_shares;
    bool operator==(const Grid&) const = default;
};

using Container = std::variant<Tabs, Linear, Grid>;

/// The kind name of a container: "Tabs", "Horizontal", "Vertical" or "Grid".
std::string container_kind_name(const Container& c);
/// The children of a container in order (a grid's occupied cells).
std::vector<TileId> container_children(const Container& c);

template <class Pane>
struct Tile {
    std::variant<Pane, Container> v;
    [[nodiscard]] const Pane* pane() const { return std::get_if<0>(&v); }
    [[nodiscard]] Pane* pane() { return std::get_if<0>(&v); }
    [[nodiscard]] const Container* container() const { return std::get_if<1>(&v); }
    [[nodiscard]] Container* container() { return std::get_if<1>(&v); }
    bool operator==(const Tile&) const = default;
};

/// All tiles of a tree by id, the hidden ones, the id counter and the rectangles of the last frame.
template <class Pane>
class Tiles {
  public:
    std::map<TileId, Tile<Pane>> tiles;
    std::set<TileId> invisible;
    TileId next_tile_id = 1;
    /// Rectangles each tile received in the last frame (not persisted).
    std::map<TileId, Rect> rects;

    /// Inserts a tile under the next free id, counting up from the counter.
    TileId insert_new(Tile<Pane> tile);
    TileId insert_pane(Pane pane) { return insert_new(Tile<Pane>{std::move(pane)}); }
    TileId insert_container(Container c) { return insert_new(Tile<Pane>{std::move(c)}); }
    TileId insert_tab_tile(std::vector<TileId> children);
    TileId insert_horizontal_tile(std::vector<TileId> children);
    TileId insert_vertical_tile(std::vector<TileId> children);

    [[nodiscard]] const Tile<Pane>* get(TileId id) const;
    [[nodiscard]] Tile<Pane>* get_mut(TileId id);
    [[nodiscard]] bool is_visible(TileId id) const { return !invisible.contains(id); }
    void set_visible(TileId id, bool visible);
    /// The container that lists the tile among its children (the first one found).
    [[nodiscard]] std::optional<TileId> parent_of(TileId id) const;
    /// The rectangle the tile received in the last frame.
    [[nodiscard]] std::optional<Rect> rect(TileId id) const;
    /// The first pane tile for which `pred` holds.
    [[nodiscard]] std::optional<TileId> find_pane(const std::function<bool(const Pane&)>& pred) const;
    /// Removes the tile and every descendant, answering the removed tiles.
    std::vector<std::pair<TileId, Tile<Pane>>> remove_recursively(TileId id);
    /// Takes the tile out of its parent and puts it into `container` at `index` (a tab group makes it
    /// active; a row or column gives it the average share).
    void move_tile_to_container(TileId moved, TileId container, std::size_t index);
    /// Visible and, for a container, holding at least one visible child (recursively).
    [[nodiscard]] bool is_visible_in_layout(TileId id) const;
};

/// Where a dragged tile would land.
struct InsertionPoint {
    enum class Kind : std::uint8_t { Tabs, Horizontal, Vertical, Grid };
    TileId parent = 0;
    Kind kind = Kind::Tabs;
    std::size_t index = 0;
    bool operator==(const InsertionPoint&) const = default;
};

/// What a drop would do: insert into a container, or split a tile into a new row or column.
struct DropTarget {
    InsertionPoint insertion;
    /// The rectangle to preview the drop with.
    Rect preview_rect;
    /// When set, `insertion.parent` is a pane or container that must first be wrapped in a new container.
    bool wrap_target = false;
};

enum class TabState : std::uint8_t { Inactive, Active, Dragged };
struct TabInfo {
    bool active = false;
    bool is_being_dragged = false;
    bool closable = false;
};
enum class ResizeState : std::uint8_t { Idle, Hovering, Dragging };
/// What a pane's drawing answers: nothing, or that the pane's own content starts dragging its tile.
enum class PaneResponse : std::uint8_t { None, DragStarted };

struct SimplificationOptions {
    bool prune_empty_tabs = true;
    bool prune_empty_containers = true;
    bool prune_single_child_tabs = true;
    bool prune_single_child_containers = true;
    /// Keep a tab group around every pane whose parent is not a tab group.
    bool all_panes_must_have_tabs = false;
    bool join_nested_linear_containers = true;
};

/// Answers the tree's questions about drawing and behaviour; the application implements it per frame.
template <class Pane>
class Behavior {
  public:
    virtual ~Behavior() = default;

    /// Draws a pane into its area.
    virtual PaneResponse pane_ui(Ui& ui, TileId tile, Pane& pane) = 0;
    virtual std::string tab_title_for_pane(const Pane& pane) = 0;
    virtual std::string tab_title_for_tile(const Tiles<Pane>& tiles, TileId tile);
    /// Draws one tab of a tab bar under the given id; the tree activates and drags tabs by its response.
    virtual Response tab_ui(Tiles<Pane>& tiles, Ui& ui, Id id, TileId tile, const TabInfo& state);
    /// Controls at the left and right ends of a tab bar.
    virtual void tab_bar_left_ui(Tiles<Pane>&, Ui&, TileId /*tab_group*/) {}
    virtual void top_bar_right_ui(Tiles<Pane>&, Ui&, TileId /*tab_group*/, const Tabs&) {}
    virtual bool is_container_resizable(const Tiles<Pane>&, TileId) { return true; }
    virtual float tab_bar_height(const Style&) { return 24; }
    virtual float gap_width(const Style&) { return 1; }
    virtual float min_size() { return 32; }
    virtual SimplificationOptions simplification_options() { return {}; }
    virtual Color tab_bar_color(const Visuals& v) { return v.panel_fill; }
    virtual Color tab_bg_color(const Visuals& v, const Tiles<Pane>&, TileId, const TabInfo& state);
    virtual Color tab_text_color(const Visuals& v, const Tiles<Pane>&, TileId, const TabInfo& state);
    virtual Stroke tab_outline_stroke(const Visuals& v, const Tiles<Pane>&, TileId, const TabInfo&) {
        return v.widgets.noninteractive.bg_stroke;
    }
    virtual Stroke tab_bar_hline_stroke(const Visuals& v) { return v.widgets.noninteractive.bg_stroke; }
    virtual Stroke resize_stroke(const Style& s, ResizeState state);
    virtual bool is_tab_closable(const Tiles<Pane>&, TileId) { return false; }
    /// Whether the tile may really close when its tab's close button is clicked.
    virtual bool on_tab_close(Tiles<Pane>&, TileId) { return true; }
    virtual bool is_tile_draggable(const Tiles<Pane>&, TileId) { return true; }
    /// Keeps a pane during simplification (false drops it).
    virtual bool retain_pane(const Pane&) { return true; }
    virtual CursorIcon tab_hover_cursor_icon() { return CursorIcon::Grab; }
    virtual float tab_title_spacing(const Visuals&) { return 8; }
    virtual float close_button_outer_size() { return 12; }
    virtual float close_button_inner_margin() { return 2; }
    virtual float ideal_tile_aspect_ratio() { return 4.0f / 3.0f; }
    virtual std::size_t grid_auto_column_count(std::size_t num_visible, Rect rect, float gap);
    /// Show the pane's content in the drag preview instead of only its title.
    virtual bool preview_dragged_panes() { return false; }
    /// Draws what follows the pointer while a tile is dragged.
    virtual void drag_ui(const Tiles<Pane>& tiles, Ui& ui, TileId tile);
    virtual Color dragged_overlay_color(const Visuals& v) { return v.panel_fill.gamma_multiply(0.5f); }
    virtual Stroke drag_preview_stroke(const Visuals& v) { return v.selection.stroke; }
    virtual Color drag_preview_color(const Visuals& v) { return v.selection.stroke.color.gamma_multiply(0.5f); }
    virtual void paint_drag_preview(const Visuals& v, Painter& painter, std::optional<Rect> parent_rect,
                                    Rect preview_rect);
    /// Passes a tab's response back (for tooltips or context menus on tabs).
    virtual Response on_tab_button(Tiles<Pane>&, TileId, Response r) { return r; }
    virtual void paint_on_top_of_tile(Painter&, const Style&, TileId, Rect) {}
    /// Told when the user changed the tree by dragging a tab or a divider.
    enum class EditAction : std::uint8_t { TileDropped, TileResized, TabSelected, TileDragged };
    virtual void on_edit(EditAction) {}
};

template <class Pane>
class Tree {
  public:
    Id id;
    std::optional<TileId> root;
    Tiles<Pane> tiles;
    /// The size of the tree's area in the last frame; +infinity before it was drawn.
    float height = std::numeric_limits<float>::infinity();
    float width = std::numeric_limits<float>::infinity();

    Tree() = default;
    Tree(Id id_, std::optional<TileId> root_, Tiles<Pane> tiles_) : id(id_), root(root_), tiles(std::move(tiles_)) {}

    /// Lays the tree out over the region's available rectangle, drawing panes, tab bars and dividers, and
    /// applies the user's drags.
    void ui(Behavior<Pane>& behavior, Ui& ui);

    /// Makes every tab group on the way to the first tile matching `pred` show that tile.
    bool make_active(const std::function<bool(TileId, const Tile<Pane>&)>& pred);
    /// The tiles shown from the root: every child of a row, column or grid, and the active child of a tab
    /// group, depth first.
    [[nodiscard]] std::vector<TileId> active_tiles() const;
    /// Applies the simplification rules until nothing changes.
    void simplify(const SimplificationOptions& options);
    /// The tile being dragged by its tab, if any.
    [[nodiscard]] std::optional<TileId> dragged_id(const Context& ctx) const;

  private:
    struct DragState;
    void tile_ui(Behavior<Pane>& b, Ui& ui, TileId id, Rect rect, std::vector<DropTarget>& targets);
    void tabs_ui(Behavior<Pane>& b, Ui& ui, TileId id, Rect rect, std::vector<DropTarget>& targets);
    void linear_ui(Behavior<Pane>& b, Ui& ui, TileId id, Rect rect, std::vector<DropTarget>& targets);
    void grid_ui(Behavior<Pane>& b, Ui& ui, TileId id, Rect rect, std::vector<DropTarget>& targets);
    void pane_drop_targets(TileId id, Rect rect, std::vector<DropTarget>& targets) const;
    void apply_drop(TileId moved, const DropTarget& target);
    /// Simplifies a tile's children first, then the tile itself; gives what takes its place, none once pruned.
    std::optional<TileId> simplify_tile(TileId id, const SimplificationOptions& o, bool parent_is_tabs);
    /// Simplifies every child of a container in place; a row inside a row (or a column inside a column) joins
    /// its parent when the options ask for it.
    void simplify_children(TileId id, const SimplificationOptions& o);
    /// Joins the rows of a row (the columns of a column) into it, keeping their proportions.
    void join_nested_linear(TileId id);
    /// Wraps each pane child of a container in a tab group of its own.
    void give_panes_tabs(TileId id);
};

}  // namespace gui

#include "gui/tiles/tree_impl.h"
