/*
 * Turns the pane tree and the panel chrome into JSON text and back, and keeps that text in a file.
 * Reading runs through a bounded parse, typed readers that throw Refused at the first misfit, a
 * check of the tree's shape, the upgrade of older layouts, a completeness check and a last
 * clean-up. Refused is caught in read_document, so callers see an empty optional, and the loaders
 * answer that with the default tree. Writers and readers share the key names, so a change to one
 * side needs the same change on the other.
 */
#include "quova/app/shell/layout_file.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>

#include "base/json.h"
#include "base/json_bounded.h"
#include "base/utf8.h"
#include "quova/app/support/config_paths.h"

namespace quova_app_shell::panels {

using base::JsonArray;
using base::JsonObject;
using base::JsonValue;
using gui::Container;
using gui::Grid;
using gui::Linear;
using gui::LinearDir;
using gui::Tabs;

namespace {

// A lower number marks a layout as old and has its inspector relocated. A higher one is still read
// by the rules below.
constexpr std::uint32_t kLayoutVersion = 3;
// A layout holds about fifteen tiles; far more is no layout of this program, and every frame scans the tiles.
constexpr std::size_t kMaxTiles = 4096;
// layout.json is a few kilobytes; a larger file is not read.
constexpr std::uintmax_t kMaxLayoutFileBytes = 4 << 20;
// The most tiles with their shares and chrome come to well under this many JSON values. A session's layout row
// has no size of its own, and reading it whole could otherwise take gigabytes.
constexpr std::uint32_t kMaxLayoutJsonValues = 1 << 18;

// ---- writing

JsonValue float_value(float f) {
    // JSON has no infinity or NaN, so these become null. The tree's height and width read null
    // back as infinity.
    return std::isfinite(f) ? JsonValue(f) : JsonValue(nullptr);
}

// The order of the ids is kept, since it is the order of the children.
JsonValue ids_value(const std::vector<TileId>& ids) {
    JsonArray a;
    for (TileId id : ids) {
        a.emplace_back(id);
    }
    return a;
}

// The container is wrapped in an object with one key that names its kind. read_tile relies on
// finding exactly one of the three.
JsonValue container_value(const Container& c) {
    if (const auto* t = std::get_if<Tabs>(&c)) {
        JsonObject o;
        o.set("children", ids_value(t->children));
        o.set("active", t->active ? JsonValue(*t->active) : JsonValue(nullptr));
        return JsonObject{{"Tabs", o}};
    }
    if (const auto* l = std::get_if<Linear>(&c)) {
        JsonObject shares;
        for (const auto& [id, s] : l->shares.shares) {
            // JSON keys are strings, so the id is written in decimal. tile_key turns it back.
            shares.set(std::to_string(id), float_value(s));
        }
        JsonObject o;
        o.set("children", ids_value(l->children));
        o.set("dir", l->dir == LinearDir::Horizontal ? "Horizontal" : "Vertical");
        // The doubled "shares" is part of the format: read_tile steps through both levels.
        o.set("shares", JsonObject{{"shares", shares}});
        return JsonObject{{"Linear", o}};
    }
    const auto& g = std::get<Grid>(c);
    JsonArray cells;
    for (const auto& cell : g.children) {
        // An empty cell is written as null so that later cells keep their places: 4, none, 7
        // becomes [4, null, 7].
        cells.push_back(cell ? JsonValue(*cell) : JsonValue(nullptr));
    }
    JsonArray cols, rows;
    for (float f : g.col_shares) {
        cols.push_back(float_value(f));
    }
    for (float f : g.row_shares) {
        rows.push_back(float_value(f));
    }
    JsonObject o;
    o.set("children", std::move(cells));
    // Three columns are written as {"Columns": 3}, and no fixed count as the string "Auto".
    o.set("layout", g.layout.columns ? JsonValue(JsonObject{{"Columns", *g.layout.columns}}) : JsonValue("Auto"));
    o.set("col_shares", std::move(cols));
    o.set("row_shares", std::move(rows));
    return JsonObject{{"Grid", o}};
}

// ---- reading

struct Refused {};

// For required keys; optional ones go through find. The reference points into the object, so the
// parsed document must outlive it.
const JsonValue& need(const JsonObject& o, std::string_view key) {
    const JsonValue* v = o.find(key);
    if (!v) {
        throw Refused{};
    }
    return *v;
}

const JsonObject& as_object(const JsonValue& v) {
    const JsonObject* o = v.if_object();
    if (!o) {
        throw Refused{};
    }
    return *o;
}

const JsonArray& as_array(const JsonValue& v) {
    const JsonArray* a = v.if_array();
    if (!a) {
        throw Refused{};
    }
    return *a;
}

// Nothing is converted: a string, or a number held as another type, is refused.
std::uint64_t as_u64(const JsonValue& v) {
    const auto* u = std::get_if<std::uint64_t>(&v.storage());
    if (!u) {
        throw Refused{};
    }
    return *u;
}

// A number may be held as unsigned or signed, so both are tried. An unsigned value above the
// signed maximum is refused, because the cast would change it.
std::int64_t as_i64(const JsonValue& v) {
    if (const auto* u = std::get_if<std::uint64_t>(&v.storage())) {
        if (*u > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
            throw Refused{};
        }
        return std::int64_t(*u);
    }
    if (const auto* i = std::get_if<std::int64_t>(&v.storage())) {
        return *i;
    }
    throw Refused{};
}

float as_float(const JsonValue& v) {
    if (!v.is_number()) {
        throw Refused{};
    }
    // The fallback of 0 is never used, as the value is known to be a number here.
    return float(v.number_or(0));
}

float as_float_or_infinity(const JsonValue& v) {
    return v.is_null() ? std::numeric_limits<float>::infinity() : as_float(v);
}

TileId tile_key(std::string_view key) {
    // The largest 64-bit id, 18446744073709551615, has 20 digits. An empty key would otherwise
    // pass as id 0.
    if (key.empty() || key.size() > 20) {
        throw Refused{};
    }
    std::uint64_t v = 0;
    for (char c : key) {
        if (c < '0' || c > '9') {
            throw Refused{};
        }
        std::uint64_t d = std::uint64_t(c - '0');
        // Tested before the multiplication, which would wrap. With v at 1844674407370955161 a next
        // digit of 5 still fits, while 6 is refused.
        if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
            throw Refused{};
        }
        v = v * 10 + d;
    }
    return v;
}

std::vector<TileId> ids_of(const JsonValue& v) {
    std::vector<TileId> out;
    for (const auto& e : as_array(v)) {
        out.push_back(as_u64(e));
    }
    return out;
}

// A missing key and null both mean none; another value that is not an id refuses the layout.
std::optional<TileId> optional_id(const JsonObject& o, std::string_view key) {
    const JsonValue* v = o.find(key);
    if (!v || v->is_null()) {
        return std::nullopt;
    }
    return as_u64(*v);
}

gui::Tile<PaneKind> read_tile(const JsonValue& value) {
    const JsonObject& o = as_object(value);
    const JsonValue* pane = o.find("Pane");
    const JsonValue* container = o.find("Container");
    // The two tests are equal when both keys are there or neither is: a tile is a pane or a
    // container, never both.
    if ((pane != nullptr) == (container != nullptr)) {
        throw Refused{};
    }
    if (pane) {
        const std::string* name = pane->if_string();
        auto kind = name ? pane_from_name(*name) : std::nullopt;
        // An unknown pane name refuses the whole layout and not just this tile.
        if (!kind) {
            throw Refused{};
        }
        return gui::Tile<PaneKind>{*kind};
    }
    const JsonObject& c = as_object(*container);
    const JsonValue* tabs = c.find("Tabs");
    const JsonValue* linear = c.find("Linear");
    const JsonValue* grid = c.find("Grid");
    if (int(tabs != nullptr) + int(linear != nullptr) + int(grid != nullptr) != 1) {
        throw Refused{};
    }
    if (tabs) {
        const JsonObject& t = as_object(*tabs);
        return gui::Tile<PaneKind>{Container{Tabs{ids_of(need(t, "children")), optional_id(t, "active")}}};
    }
    if (linear) {
        const JsonObject& l = as_object(*linear);
        Linear out;
        out.children = ids_of(need(l, "children"));
        const std::string* dir = need(l, "dir").if_string();
        // Checked before the direction is set, since the comparison below would take an unknown
        // word for vertical.
        if (!dir || (*dir != "Horizontal" && *dir != "Vertical")) {
            throw Refused{};
        }
        out.dir = *dir == "Horizontal" ? LinearDir::Horizontal : LinearDir::Vertical;
        const JsonObject& shares = as_object(need(as_object(need(l, "shares")), "shares"));
        for (const auto& m : shares) {
            out.shares.set(tile_key(m.key), as_float(m.value));
        }
        return gui::Tile<PaneKind>{Container{std::move(out)}};
    }
    const JsonObject& g = as_object(*grid);
    Grid out;
    for (const auto& cell : as_array(need(g, "children"))) {
        out.children.push_back(cell.is_null() ? std::nullopt : std::optional(as_u64(cell)));
    }
    const JsonValue& layout = need(g, "layout");
    // For "Auto" the column count stays unset. Anything that is not a string must be an object
    // with "Columns".
    if (const std::string* s = layout.if_string()) {
        if (*s != "Auto") {
            throw Refused{};
        }
    } else {
        out.layout.columns = std::size_t(as_u64(need(as_object(layout), "Columns")));
    }
    for (const auto& f : as_array(need(g, "col_shares"))) {
        out.col_shares.push_back(as_float(f));
    }
    for (const auto& f : as_array(need(g, "row_shares"))) {
        out.row_shares.push_back(as_float(f));
    }
    return gui::Tile<PaneKind>{Container{std::move(out)}};
}

// A tree whose tiles contain themselves, or share a child, would send every walk over it round for ever: such a
// tree is refused like any other bad layout.
void check_tree_shape(const PaneTree& tree) {
    // Maps a child to its parent, the reverse of how the tiles store it.
    std::map<TileId, TileId> parent;
    for (const auto& [id, tile] : tree.tiles.tiles) {
        const Container* c = tile.container();
        if (!c) {
            continue;
        }
        for (TileId child : gui::container_children(*c)) {
            // emplace fails when the child already has a parent: if tiles 2 and 3 both list 5, the
            // second is refused. One tile listing 5 twice is refused the same way.
            if (child == id || !parent.emplace(child, id).second) {
                throw Refused{};
            }
        }
    }
    // With one parent each, a cycle is a walk upwards that comes back: it cannot be longer than the tile count.
    for (const auto& [start, _] : parent) {
        TileId at = start;
        std::size_t steps = 0;
        for (auto it = parent.find(at); it != parent.end(); it = parent.find(at)) {
            at = it->second;
            // The step limit catches a walk that enters a cycle without its start in it: from 4 to
            // 1, then 2, 1, 2 and so on, never back to 4. With three entries the fourth such step
            // is refused.
            if (at == start || ++steps > parent.size()) {
                throw Refused{};
            }
        }
    }
}

PaneTree read_tree(const JsonObject& o) {
    PaneTree tree;
    tree.id = gui::Id::from_raw(as_u64(need(o, "id")));
    tree.root = optional_id(o, "root");
    const JsonObject& tiles = as_object(need(o, "tiles"));
    tree.tiles.next_tile_id = as_u64(need(tiles, "next_tile_id"));
    const JsonObject& map = as_object(need(tiles, "tiles"));
    // Checked before the tiles are read, so an oversized map costs no further work. It also bounds
    // the upward walks in check_tree_shape.
    if (map.size() > kMaxTiles) {
        throw Refused{};
    }
    for (const auto& m : map) {
        // If two keys spell the same id, such as "7" and "07", the first one is kept.
        tree.tiles.tiles.emplace(tile_key(m.key), read_tile(m.value));
    }
    const JsonArray& invisible = as_array(need(tiles, "invisible"));
    if (invisible.size() > kMaxTiles) {
        throw Refused{};
    }
    for (const auto& id : invisible) {
        tree.tiles.invisible.insert(as_u64(id));
    }
    tree.height = as_float_or_infinity(need(o, "height"));
    tree.width = as_float_or_infinity(need(o, "width"));
    // Done last, when the whole map is in, because a container may be read before the children it
    // names.
    check_tree_shape(tree);
    return tree;
}

PanelChrome read_chrome(const JsonObject& o) {
    PanelChrome chrome;
    for (const auto& m : as_object(need(o, "collapsed"))) {
        auto kind = pane_from_name(m.key);
        if (!kind) {
            throw Refused{};
        }
        // Stores the share under the pane that the key names. An unknown name refuses the layout,
        // as it does for tiles.
        chrome.collapsed[*kind] = as_float(m.value);
    }
    if (const JsonValue* d = o.find("vovidar_detached")) {
        const bool* b = d->if_bool();
        if (!b) {
            throw Refused{};
        }
        chrome.vovidar_detached = *b;
    }
    if (const JsonValue* r = o.find("vovidar_window_rect"); r && !r->is_null()) {
        const JsonArray& a = as_array(*r);
        if (a.size() != 4) {
            throw Refused{};
        }
        // The position is signed, since a window may lie left of or above the origin; the size
        // must be unsigned.
        auto x = as_i64(a[0]), y = as_i64(a[1]);
        auto w = as_u64(a[2]), h = as_u64(a[3]);
        constexpr auto i32 = std::numeric_limits<std::int32_t>::max();
        constexpr auto u32 = std::numeric_limits<std::uint32_t>::max();
        // Checked while the values are still 64 bits wide, as narrowing would silently change
        // them. The lower bound is written as -i32 - 1 because the positive 2147483648 does not
        // fit in 32 signed bits.
        if (x > i32 || x < -i32 - 1 || y > i32 || y < -i32 - 1 || w > u32 || h > u32) {
            throw Refused{};
        }
        chrome.vovidar_window_rect = WindowRect{std::int32_t(x), std::int32_t(y), std::uint32_t(w), std::uint32_t(h)};
    }
    return chrome;
}

// A parsed layout before its upgrade; old tells layout_from_json to relocate the inspector.
struct ReadLayout {
    PaneTree tree;
    PanelChrome chrome;
    bool old = false;
};

std::optional<ReadLayout> read_document(std::string_view text) {
    auto parsed = base::parse_json_bounded(text, kMaxLayoutJsonValues);
    if (!parsed) {
        return std::nullopt;
    }
    const JsonObject* top = parsed->if_object();
    if (!top) {
        return std::nullopt;
    }
    try {
        // A misfit anywhere in the wrapper, the chrome included, drops this attempt as a whole and
        // leads to the bare-tree attempt below.
        ReadLayout out{read_tree(as_object(need(*top, "tree"))), {}, false};
        std::uint64_t version = as_u64(need(*top, "version"));
        if (version > std::numeric_limits<std::uint32_t>::max()) {
            throw Refused{};
        }
        // Version 2 is old, 3 is not.
        out.old = version < kLayoutVersion;
        if (const JsonValue* c = top->find("chrome")) {
            out.chrome = read_chrome(as_object(*c));
        }
        return out;
    } catch (const Refused&) {  // NOLINT(bugprone-empty-catch): the bare tree is read below
        // Not a wrapped layout: it may be one of the bare trees stored before.
    }
    // Before the wrapper, layouts were stored as the bare tree.
    try {
        // A bare tree has no version and no chrome, so it counts as old and gets the default
        // chrome.
        return ReadLayout{read_tree(*top), {}, true};
    } catch (const Refused&) {
        return std::nullopt;
    }
}

// Layouts written before the inspector and the perform pane existed get them beside their old neighbours.
void inject_missing_panes(PaneTree& tree) {
    // Finds the tab group that holds a pane. Without such a group nothing is added, and the
    // completeness check that follows refuses the layout.
    auto tabs_parent = [&](PaneKind k) -> std::optional<TileId> {
        auto pane = pane_tile(tree, k);
        auto parent = pane ? tree.tiles.parent_of(*pane) : std::nullopt;
        if (!parent || !std::get_if<Tabs>(tree.tiles.get(*parent)->container())) {
            return std::nullopt;
        }
        return parent;
    };
    if (!pane_tile(tree, PaneKind::Inspector)) {
        if (auto group = tabs_parent(PaneKind::Vovidar)) {
            TileId added = tree.tiles.insert_pane(PaneKind::Inspector);
            // The group is looked up again by id after the insert, so no reference is held while
            // the tiles change.
            std::get<Tabs>(*tree.tiles.get_mut(*group)->container()).children.push_back(added);
        }
    }
    if (!pane_tile(tree, PaneKind::Perform)) {
        if (auto group = tabs_parent(PaneKind::Source)) {
            auto& tabs = std::get<Tabs>(*tree.tiles.get_mut(*group)->container());
            // Judged before the new pane joins the group. If the whole group is hidden, the new
            // pane is hidden as well, or it would be the one visible tab there.
            bool any_shown = false;
            for (TileId child : tabs.children) {
                any_shown = any_shown || !tree.tiles.invisible.contains(child);
            }
            TileId added = tree.tiles.insert_pane(PaneKind::Perform);
            std::get<Tabs>(*tree.tiles.get_mut(*group)->container()).children.push_back(added);
            if (!any_shown) {
                tree.tiles.invisible.insert(added);
            }
        }
    }
}

// Makes sure the score page and the timeline are neither collapsed nor hidden, then brings the
// containers' visibility in line with their panes.
void sanitize_layout(PaneTree& tree, PanelChrome& chrome) {
    chrome.collapsed.erase(PaneKind::ScorePage);
    chrome.collapsed.erase(PaneKind::DawTimeline);
    for (PaneKind k : {PaneKind::ScorePage, PaneKind::DawTimeline}) {
        auto pane = pane_tile(tree, k);
        if (!pane) {
            continue;
        }
        tree.tiles.invisible.erase(*pane);
        if (auto parent = tree.tiles.parent_of(*pane)) {
            const auto* tabs = std::get_if<Tabs>(tree.tiles.get(*parent)->container());
            // A tab group holding just this pane must be shown too, or the pane would stay out of
            // sight inside it.
            if (tabs && tabs->children.size() == 1) {
                tree.tiles.invisible.erase(*parent);
            }
        }
    }
    // The ids are collected first, so the loop below may change the tree without disturbing a walk
    // over its tiles.
    std::vector<TileId> panes;
    for (const auto& [id, tile] : tree.tiles.tiles) {
        if (tile.pane()) {
            panes.push_back(id);
        }
    }
    for (TileId id : panes) {
        sync_ancestor_visibility(tree, id);
    }
}

std::optional<std::string> read_text_file(const std::filesystem::path& path) {
    std::error_code ec;
    // The overload with an error code reports a missing file through ec instead of throwing.
    auto size = std::filesystem::file_size(path, ec);
    // The limit is 4194304 bytes, and a file of exactly that size is still read.
    if (ec || size > kMaxLayoutFileBytes) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string text{std::istreambuf_iterator<char>(in), {}};
    // Text that is not valid UTF-8 is turned away before it reaches the JSON parser.
    if (!base::is_valid_utf8(text)) {
        return std::nullopt;
    }
    return text;
}

}  // namespace

// Both counts are needed: the number of panes alone would let a duplicate stand in for a missing
// kind, and the set of kinds alone would let extra duplicates pass. Hidden panes count too.
bool tree_is_complete(const PaneTree& tree) {
    std::set<PaneKind> kinds;
    std::size_t panes = 0;
    for (const auto& [id, tile] : tree.tiles.tiles) {
        if (const PaneKind* k = tile.pane()) {
            ++panes;
            kinds.insert(*k);
        }
    }
    return panes == kAllPanes.size() && kinds.size() == kAllPanes.size();
}

std::string layout_to_json(const PaneTree& tree, const PanelChrome& chrome) {
    JsonObject tiles_map;
    for (const auto& [id, tile] : tree.tiles.tiles) {
        if (const PaneKind* p = tile.pane()) {
            tiles_map.set(std::to_string(id), JsonObject{{"Pane", std::string(pane_name(*p))}});
        } else {
            tiles_map.set(std::to_string(id), JsonObject{{"Container", container_value(*tile.container())}});
        }
    }
    JsonArray invisible;
    for (TileId id : tree.tiles.invisible) {
        invisible.emplace_back(id);
    }
    JsonObject tiles;
    tiles.set("next_tile_id", tree.tiles.next_tile_id);
    tiles.set("tiles", std::move(tiles_map));
    tiles.set("invisible", std::move(invisible));
    JsonObject t;
    t.set("id", tree.id.value());
    t.set("root", tree.root ? JsonValue(*tree.root) : JsonValue(nullptr));
    t.set("tiles", std::move(tiles));
    t.set("height", float_value(tree.height));
    t.set("width", float_value(tree.width));

    JsonObject collapsed;
    for (const auto& [k, share] : chrome.collapsed) {
        collapsed.set(std::string(pane_name(k)), float_value(share));
    }
    JsonObject c;
    c.set("collapsed", std::move(collapsed));
    c.set("vovidar_detached", chrome.vovidar_detached);
    if (const auto& r = chrome.vovidar_window_rect) {
        // The order x, y, width, height is the one read_chrome takes apart.
        c.set("vovidar_window_rect",
              JsonArray{JsonValue(static_cast<long long>(r->x)), JsonValue(static_cast<long long>(r->y)),
                        JsonValue(r->width), JsonValue(r->height)});
    } else {
        c.set("vovidar_window_rect", nullptr);
    }

    JsonObject doc;
    doc.set("version", kLayoutVersion);
    doc.set("tree", std::move(t));
    doc.set("chrome", std::move(c));
    return base::write_json_pretty(doc);
}

// The order matters: missing panes are added first, an old layout is then rearranged, and the
// result must be complete before it is cleaned up. A complete tree skips the adding, and a current
// one the relocation.
std::optional<SavedLayout> layout_from_json(std::string_view text) {
    auto read = read_document(text);
    if (!read) {
        return std::nullopt;
    }
    if (!tree_is_complete(read->tree)) {
        inject_missing_panes(read->tree);
    }
    if (read->old) {
        relocate_inspector_to_left_zone(read->tree);
    }
    // Asked again because the adding may have found no group to add to, and the relocation has
    // changed the tree.
    if (!tree_is_complete(read->tree)) {
        return std::nullopt;
    }
    sanitize_layout(read->tree, read->chrome);
    return SavedLayout{std::move(read->tree), std::move(read->chrome)};
}

// Never fails: a missing, oversized, unreadable or refused file gives the default tree with the
// default chrome.
SavedLayout load_layout_from(const std::filesystem::path& path) {
    if (auto text = read_text_file(path)) {
        if (auto layout = layout_from_json(*text)) {
            return std::move(*layout);
        }
    }
    return SavedLayout{default_tree(), {}};
}

SavedLayout load_layout() {
    auto path = quova_app_support::config_paths::quova_config_file("layout.json");
    if (!path) {
        return SavedLayout{default_tree(), {}};
    }
    return load_layout_from(*path);
}

base::Result<void, LayoutIoError> save_layout_to(const std::filesystem::path& path, const PaneTree& tree,
                                                 const PanelChrome& chrome) {
    std::error_code ec;
    // A directory that already exists is no error here.
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) {
        return base::fail(LayoutIoError{ec.message()});
    }
    // The text is complete before the file is opened, since opening empties it.
    std::string text = layout_to_json(tree, chrome);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        return base::fail(LayoutIoError{"could not open " + path.string() + " for writing"});
    }
    out.write(text.data(), std::streamsize(text.size()));
    // Flushed before the check, so that an error on buffered bytes shows in the stream's state.
    // Left to the destructor, it would go unnoticed.
    out.flush();
    if (!out) {
        return base::fail(LayoutIoError{"could not write " + path.string()});
    }
    return {};
}

// Unlike load_layout, which falls back to the default tree, saving without a config path is
// reported as an error.
base::Result<void, LayoutIoError> save_layout(const PaneTree& tree, const PanelChrome& chrome) {
    auto path = quova_app_support::config_paths::quova_config_file("layout.json");
    if (!path) {
        return base::fail(LayoutIoError{"no config dir"});
    }
    return save_layout_to(*path, tree, chrome);
}

}  // namespace quova_app_shell::panels
