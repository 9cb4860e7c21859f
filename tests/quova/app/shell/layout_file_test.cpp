/*
 * Checks that a pane layout survives being written as JSON and read back, and which documents are
 * refused or repaired on the way. Most tests start from the default tree, change one place in the
 * tree or in its parsed document, and read the result; an empty result means refusal. Tile ids are
 * written as numbers because the default tree numbers its tiles the same way each time. The last
 * test goes through a real file, where a bad document yields the default layout.
 */
#include "quova/app/shell/layout_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/json.h"

namespace {

using namespace quova_app_shell::panels;

/// A new folder of its own under the temporary directory, so that runs side by side never share one.
std::filesystem::path fresh_folder(const char* name) {
    std::string pattern = (std::filesystem::temp_directory_path() / name).string() + "-XXXXXX";
    // mkdtemp overwrites the six X characters in place, so it needs a writable buffer, and pattern
    // then holds the real folder name. The caller has to remove the folder.
    EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
    return pattern;
}

base::JsonValue default_document() {
    return *base::parse_json(layout_to_json(default_tree(), {}));
}

base::JsonObject& tiles_of(base::JsonValue& doc) {
    // The tree's tiles object holds a map that is also called tiles, keyed by tile id as text. The
    // steps aren't checked for null, so the document must have the default shape.
    return *doc.if_object()->find("tree")->if_object()->find("tiles")->if_object()->find("tiles")->if_object();
}

TEST(LayoutFile, DefaultLayoutReadsBackUnchanged) {
    PaneTree d = default_tree();
    auto read = layout_from_json(layout_to_json(d, {}));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->tree.tiles.tiles, d.tiles.tiles);
    EXPECT_EQ(read->tree.tiles.invisible, (std::set<TileId>{2}));
    // The root has the highest id, 14, so the next free one is 15. It must come back too, or a new
    // tile could take an id in use.
    EXPECT_EQ(read->tree.tiles.next_tile_id, 15u);
    EXPECT_EQ(read->tree.id, d.id);
    // JSON has no number for infinity, so the unlimited default height is worth its own check.
    EXPECT_TRUE(std::isinf(read->tree.height));
    EXPECT_EQ(read->chrome, PanelChrome{});
}

TEST(LayoutFile, RefusesWhatIsNoLayout) {
    // In turn: empty text, text after a complete object, an object without a tree, and an array at
    // the top.
    for (std::string_view text : {"", "{} x", "{\"version\":3}", "[1]"})
        EXPECT_FALSE(layout_from_json(text)) << text;
}

TEST(LayoutFile, RefusesATreeThatContainsItself) {
    // The root lists itself among its children: a walk over it would never end.
    auto doc = default_document();
    auto& linear = *tiles_of(doc).find("14")->if_object()->find("Container")->if_object()->find("Linear")->if_object();
    linear.find("children")->if_array()->emplace_back(14u);
    EXPECT_FALSE(layout_from_json(base::write_json(doc)));

    // Two containers that hold each other.
    auto doc2 = default_document();
    auto& tabs = *tiles_of(doc2).find("3")->if_object()->find("Container")->if_object()->find("Tabs")->if_object();
    // Tile 9 already holds 3, so listing it under 3 closes a loop of two, which a check for tiles
    // that list themselves would miss.
    tabs.find("children")->if_array()->emplace_back(9u);
    EXPECT_FALSE(layout_from_json(base::write_json(doc2)));
}

// There is no loop here, so this needs a check of its own: with two parents, parent_of would have
// no single answer.
TEST(LayoutFile, RefusesATileWithTwoParents) {
    auto doc = default_document();
    auto& tabs = *tiles_of(doc).find("8")->if_object()->find("Container")->if_object()->find("Tabs")->if_object();
    tabs.find("children")->if_array()->emplace_back(10u);  // Source is in the lower group too
    EXPECT_FALSE(layout_from_json(base::write_json(doc)));
}

TEST(LayoutFile, OldLayoutGainsThePerformPaneAndMovesTheInspectorLeft) {
    // A version 2 layout without the perform pane, whose inspector shares the right zone with the assistant.
    PaneTree t = default_tree();
    auto& left = std::get<gui::Tabs>(*t.tiles.get_mut(3)->container());
    left.children = {2};
    // The active tab has to be one of the children that remain.
    left.active = 2;
    auto& right = std::get<gui::Tabs>(*t.tiles.get_mut(8)->container());
    right.children = {7, 1};
    auto& lower = std::get<gui::Tabs>(*t.tiles.get_mut(13)->container());
    lower.children = {11, 10};
    // The perform pane's tile goes only after the lower group has stopped listing it, so the pane
    // is simply absent and no child points to nothing.
    t.tiles.tiles.erase(12);
    auto doc = *base::parse_json(layout_to_json(t, {}));
    // The layout is written with the current version; the older number is what brings on the move
    // of the inspector.
    doc.if_object()->set("version", 2u);
    auto read = layout_from_json(base::write_json(doc));
    ASSERT_TRUE(read);
    EXPECT_TRUE(tree_is_complete(read->tree));
    auto perform = pane_tile(read->tree, PaneKind::Perform);
    EXPECT_EQ(read->tree.tiles.parent_of(*perform), 13u);
    EXPECT_EQ(std::get<gui::Tabs>(*read->tree.tiles.get(3)->container()).children.front(), 1u);

    // The same tree marked as version 3 is still accepted, but the inspector stays in the right
    // group: its place there now counts as the user's own.
    doc.if_object()->set("version", 3u);
    auto current = layout_from_json(base::write_json(doc));
    ASSERT_TRUE(current);
    EXPECT_EQ(current->tree.tiles.parent_of(1), 8u);
}

TEST(LayoutFile, ChromeIsReadAndSanitised) {
    auto doc = default_document();
    auto& chrome = *doc.if_object()->find("chrome")->if_object();
    // The score page can't be collapsed, so its entry is dropped while the other is kept.
    chrome.set("collapsed", base::JsonObject{{"ScorePage", 0.5}, {"Vovidar", 0.27}});
    // A negative position is valid, as for a screen left of the main one. A negative width, tried
    // further down, makes the whole document unreadable.
    chrome.set("vovidar_window_rect", base::JsonArray{-1200, 40, 420, 760});
    auto read = layout_from_json(base::write_json(doc));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->chrome.collapsed.size(), 1u);
    EXPECT_TRUE(read->chrome.collapsed.contains(PaneKind::Vovidar));
    EXPECT_EQ(read->chrome.vovidar_window_rect, (WindowRect{-1200, 40, 420, 760}));

    chrome.set("vovidar_window_rect", base::JsonArray{0, 0, -1, 10});
    EXPECT_FALSE(layout_from_json(base::write_json(doc)));
    chrome.erase("collapsed");
    EXPECT_FALSE(layout_from_json(base::write_json(doc)));
}

TEST(LayoutFile, BareTreeIsAnOldLayout) {
    auto doc = default_document();
    // Takes a copy of the tree alone, without version or chrome; the chrome then gets its
    // defaults.
    auto tree = *doc.if_object()->find("tree");
    auto read = layout_from_json(base::write_json(tree));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->chrome, PanelChrome{});
}

TEST(LayoutFile, IncompleteTreesAreRefused) {
    PaneTree t = default_tree();
    t.tiles.tiles.erase(11);  // no mixer
    EXPECT_FALSE(layout_from_json(layout_to_json(t, {})));
}

TEST(LayoutFile, HiddenCentrePaneIsShownAgain) {
    PaneTree t = default_tree();
    t.tiles.invisible.insert(4);
    auto read = layout_from_json(layout_to_json(t, {}));
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->tree.tiles.invisible.contains(4));
}

TEST(LayoutFile, ARearrangedLayoutSurvivesARestart) {
    const auto dir = fresh_folder("quova-layout");
    // The inner folder doesn't exist yet, so saving has to create it.
    auto path = dir / "quova" / "layout.json";
    PaneTree t = default_tree();
    PanelChrome c;
    apply_zone_toggle(t, c, PanelZone::Right);
    // A finite height, unlike the default's infinity, and one a float holds exactly.
    t.height = 812.5f;
    ASSERT_TRUE(save_layout_to(path, t, c));
    SavedLayout back = load_layout_from(path);
    EXPECT_EQ(back.tree.tiles.invisible, t.tiles.invisible);
    EXPECT_FLOAT_EQ(back.tree.height, 812.5f);
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the next load.
    std::ofstream(path) << "not json";
    EXPECT_EQ(load_layout_from(path).tree.tiles.tiles, default_tree().tiles.tiles);
    std::filesystem::remove_all(dir);
}

}  // namespace
