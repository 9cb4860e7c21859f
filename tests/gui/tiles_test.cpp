/*
 * Exercises a tree of tiles by clicking and dragging in a harness and then reading the tree back
 * by tile id. The fixture owns the tree and lays it out in each frame, so input changes the same
 * tree that the checks inspect. It starts as two tab groups, one above the other: Page and Studio
 * over Mixer and Source. After each change the harness has to run before rectangles and contents
 * are looked up again. The simplification test at the end needs no harness, since it works on the
 * structure alone.
 */
#include <gtest/gtest.h>

#include "gui/harness.h"
#include "gui/tiles/tree.h"
#include "gui/widgets.h"
#include "test_fonts.h"

namespace {

using namespace gui;

// Gives each pane a tab titled with its string and a body reading "Content of" that string, so
// that tests can look up the tab and the shown pane separately.
struct Names : Behavior<std::string> {
    PaneResponse pane_ui(Ui& ui, TileId, std::string& pane) override {
        ui.label("Content of " + pane);
        return PaneResponse::None;
    }
    std::string tab_title_for_pane(const std::string& pane) override { return pane; }
    SimplificationOptions simplification_options() override {
        SimplificationOptions o;
        // Keeps a tab group around a pane that is left alone. The drag tests depend on it: a group
        // reduced to one pane would otherwise give way to the pane, and its id would be gone.
        o.all_panes_must_have_tabs = true;
        return o;
    }
};

class TilesTest : public ::testing::Test {
  protected:
    Harness h{gui_test::test_fonts(), {800, 600}};
    Names behavior;
    Tree<std::string> tree;
    TileId page = 0, studio = 0, mixer = 0, source = 0, top = 0, lower = 0, center = 0;

    // Builds from the leaves up, because inserting a container takes the ids of its children. The
    // closing run lays the tree out once, so each test can read tile rectangles straight away.
    void SetUp() override {
        page = tree.tiles.insert_pane("Page");
        studio = tree.tiles.insert_pane("Studio");
        center = tree.tiles.insert_tab_tile({page, studio});
        mixer = tree.tiles.insert_pane("Mixer");
        source = tree.tiles.insert_pane("Source");
        lower = tree.tiles.insert_tab_tile({mixer, source});
        TileId root = tree.tiles.insert_vertical_tile({center, lower});
        // Shares are weights along the split: of the 600 pixels of height, the upper group gets
        // about 420 and the lower about 180. std::get throws if the root is not a Linear
        // container.
        std::get<Linear>(*tree.tiles.get_mut(root)->container()).shares.set(center, 0.7f);
        std::get<Linear>(*tree.tiles.get_mut(root)->container()).shares.set(lower, 0.3f);
        tree.root = root;
        tree.id = Id::of("panel_tree");
        h.set_body([this](Context& ctx) {
            Ui ui(ctx, LayerId::background(), Id::of("root"), ctx.screen_rect());
            tree.ui(behavior, ui);
        });
        h.run();
    }
    // Empty for a tile that has no parent, so callers check the result before they use it.
    std::optional<TileId> parent(TileId t) { return tree.tiles.parent_of(t); }
};

TEST_F(TilesTest, ClickingATabShowsItsPane) {
    EXPECT_TRUE(h.find("Content of Page"));
    EXPECT_FALSE(h.find("Content of Studio"));
    ASSERT_TRUE(h.click("Studio", WidgetRole::Tab));
    h.run();
    EXPECT_TRUE(h.find("Content of Studio"));
    EXPECT_EQ(std::get<Tabs>(*tree.tiles.get(center)->container()).active, studio);
}

TEST_F(TilesTest, DraggingATabToAPaneEdgeSplitsIt) {
    auto tab = h.find("Mixer", WidgetRole::Tab);
    // Copied before the drag, because dropping the tab changes the layout this rectangle comes
    // from.
    Rect page_rect = *tree.tiles.rect(page);
    ASSERT_TRUE(tab);
    // The drop point lies 20 pixels inside the right edge at half height, which picks a split to
    // the right and not a join. The pointer gets there in 6 moves.
    h.drag(tab->rect.center(), {page_rect.right() - 20, page_rect.center().y}, 6);
    h.run();
    // The mixer now sits right of the centre group in a new row; the lower group keeps only the source.
    auto mp = parent(mixer);
    ASSERT_TRUE(mp);
    auto row = parent(*mp);
    ASSERT_TRUE(row);
    const Linear* lin = std::get_if<Linear>(tree.tiles.get(*row)->container());
    ASSERT_NE(lin, nullptr);
    EXPECT_EQ(lin->dir, LinearDir::Horizontal);
    EXPECT_EQ(lin->children.back(), *mp);
    EXPECT_EQ(container_children(*tree.tiles.get(lower)->container()), std::vector<TileId>{source});
    EXPECT_TRUE(h.find("Content of Mixer"));
}

TEST_F(TilesTest, DraggingATabIntoAnotherTabBarJoinsThatGroup) {
    auto tab = h.find("Source", WidgetRole::Tab);
    auto studio_tab = h.find("Studio", WidgetRole::Tab);
    ASSERT_TRUE(tab && studio_tab);
    // Aims 30 pixels right of the last tab and 10 below its top, on the free part of the bar, so
    // the tab is appended behind Studio.
    h.drag(tab->rect.center(), studio_tab->rect.right_top() + Vec2{30, 10}, 6);
    h.run();
    auto kids = container_children(*tree.tiles.get(center)->container());
    EXPECT_EQ(kids, (std::vector<TileId>{page, studio, source}));
    EXPECT_EQ(std::get<Tabs>(*tree.tiles.get(center)->container()).active, source);
}

TEST_F(TilesTest, DraggingTheDividerMovesShareBetweenNeighbours) {
    Rect c = *tree.tiles.rect(center);
    float before = c.height();
    // Grabs the divider half a pixel below the upper group and moves it down by 60. The group's
    // height must grow by the same amount, within 2 pixels.
    h.drag({400, c.bottom() + 0.5f}, {400, c.bottom() + 60.5f}, 3);
    h.run();
    EXPECT_NEAR(tree.tiles.rect(center)->height(), before + 60, 2);
}

TEST_F(TilesTest, ACrowdedTabBarClipsItsTabsShortOfTheKeysAtItsRight) {
    struct WithWideKey : Names {
        // Written while a frame is drawn and read after the run, so it holds the key's left edge
        // from the latest frame.
        float key_left = 0;
        void top_bar_right_ui(Tiles<std::string>&, Ui& ui, TileId, const Tabs&) override {
            // A key that reaches from the right end of the bar into the second tab.
            key_left =
                ui.allocate_exact_size({ui.available_width() - 60, ui.available_height()}, Sense::click()).rect.left();
        }
    } wide;
    // Replaces the body from SetUp, so the same tree is drawn with the behaviour that adds the
    // key.
    h.set_body([&](Context& ctx) {
        Ui ui(ctx, LayerId::background(), Id::of("root"), ctx.screen_rect());
        tree.ui(wide, ui);
    });
    h.run();
    auto tab = h.find("Studio", WidgetRole::Tab);
    ASSERT_TRUE(tab);
    // The tab's own rectangle has to reach under the key. If it ended before it, the clip check
    // below would hold without any clipping.
    ASSERT_GT(tab->rect.right(), wide.key_left);
    // Makes the test fail if the title was not drawn at all, since the loop would then check
    // nothing.
    bool drawn = false;
    for (const ClippedShape& c : h.output().shapes)
        if (auto* text = std::get_if<shape::Text>(&c.shape.v); text && text->layout->text() == "Studio") {
            drawn = true;
            EXPECT_LE(c.clip_rect.right(), wide.key_left);
        }
    EXPECT_TRUE(drawn);
}

TEST_F(TilesTest, HiddenTilesTakeNoSpace) {
    tree.tiles.set_visible(lower, false);
    h.run();
    EXPECT_NEAR(tree.tiles.rect(center)->height(), 600, 1);
    EXPECT_FALSE(tree.tiles.rect(lower));
}

}  // namespace

namespace {

TEST(TilesSimplify, EmptyGroupsGoAndSingleChildrenTakeTheirPlace) {
    Tree<std::string> tree;
    auto a = tree.tiles.insert_pane("A");
    auto b = tree.tiles.insert_pane("B");
    auto empty = tree.tiles.insert_tab_tile({});
    auto inner = tree.tiles.insert_horizontal_tile({b});
    // One cell is filled and one is empty. The grid still has a single child, so it can be
    // replaced by that child.
    auto grid = tree.tiles.insert_container(Grid{{a, std::nullopt}, {}, {}, {}});
    tree.root = tree.tiles.insert_horizontal_tile({grid, empty, inner});
    SimplificationOptions o;
    tree.simplify(o);
    // The empty tab group is gone; the single-child row and grid give way to their panes.
    const Linear* root = std::get_if<Linear>(tree.tiles.get(*tree.root)->container());
    ASSERT_NE(root, nullptr);
    // From grid, empty group and inner row only a and b remain, in the order their containers had.
    EXPECT_EQ(root->children, (std::vector<TileId>{a, b}));
    // The group is removed from the tile storage as well, not just from its parent's list.
    EXPECT_FALSE(tree.tiles.get(empty));
    // With tab groups kept around panes, each pane gets one.
    o.all_panes_must_have_tabs = true;
    tree.simplify(o);
    for (TileId child : std::get<Linear>(*tree.tiles.get(*tree.root)->container()).children)
        EXPECT_TRUE(std::holds_alternative<Tabs>(*tree.tiles.get(child)->container()));
}

}  // namespace
