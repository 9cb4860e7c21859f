/*
 * Checks the rules for showing, hiding, collapsing and sizing panes in a tree of tab groups and
 * linear groups. Tests start from the default tree, where 14 is the root and 3, 8 and 13 are the
 * left, right and lower zones, apply a command and look at the hidden tiles or the shares. Shares
 * are relative weights, so a child's fraction is its share divided by the sum over its group.
 * PanelChrome remembers the share of a collapsed pane until it is expanded.
 */
#include "quova/app/shell/panes.h"

#include <gtest/gtest.h>

namespace {

using namespace quova_app_shell::panels;
using gui::Rect;

// Gives the raw weight, not a fraction. The parent must be a linear group, or std::get throws.
float share_of(const PaneTree& t, TileId parent, TileId child) {
    return std::get<gui::Linear>(*t.tiles.get(parent)->container()).shares.get(child);
}

// Looks at the pane's own tile; a hidden ancestor doesn't count.
bool hidden(const PaneTree& t, PaneKind k) {
    return t.tiles.invisible.contains(*pane_tile(t, k));
}

TEST(PaneTree, DefaultTreeShowsThePageWithPartsHidden) {
    PaneTree t = default_tree();
    EXPECT_EQ(t.tiles.next_tile_id, 15u);
    EXPECT_EQ(panel_visibility(t), (PanelVisibility{false, true, true, true, true, true}));
    EXPECT_EQ(visible_center_view(t), CenterView::Page);
    EXPECT_EQ(zone_tile(t, PanelZone::Left), 3u);
    EXPECT_EQ(zone_tile(t, PanelZone::Lower), 13u);
    EXPECT_EQ(zone_tile(t, PanelZone::Right), 8u);
    front_studio(t);
    EXPECT_EQ(visible_center_view(t), CenterView::Studio);
}

TEST(PaneTree, ToggleRulesFollowTheCentreView) {
    PaneTree t = default_tree();
    PanelChrome c;
    // With no explicit value the command is a toggle, yet which panes it may change depends on the
    // view in front.
    apply_panel_command(t, c, PaneKind::Parts, std::nullopt);  // hidden Parts while the page is in front
    EXPECT_TRUE(hidden(t, PaneKind::Parts));
    front_studio(t);
    // Bringing the studio to the front doesn't touch the left zone; this call is what exchanges
    // Inspector for Parts.
    sync_left_zone_to_view(t, c, false);
    EXPECT_FALSE(hidden(t, PaneKind::Parts));
    EXPECT_TRUE(hidden(t, PaneKind::Inspector));
    apply_panel_command(t, c, PaneKind::Parts, std::nullopt);  // shown Parts in the studio view stays
    EXPECT_FALSE(hidden(t, PaneKind::Parts));
    apply_panel_command(t, c, PaneKind::Inspector, std::nullopt);  // hidden Inspector in the studio view stays
    EXPECT_TRUE(hidden(t, PaneKind::Inspector));
    apply_panel_command(t, c, PaneKind::ScorePage, std::nullopt);
    EXPECT_FALSE(hidden(t, PaneKind::ScorePage));
}

TEST(PaneTree, HidingTheLastPaneOfAGroupHidesItsAncestorsAndShowingOneBringsThemBack) {
    PaneTree t = default_tree();
    PanelChrome c;
    // With Vovidar hidden, group 8 has no visible pane left and must go too, or an empty zone
    // would remain.
    set_pane_visible(t, c, PaneKind::Vovidar, false);
    EXPECT_TRUE(t.tiles.invisible.contains(8));
    set_pane_visible(t, c, PaneKind::Vovidar, true);
    EXPECT_FALSE(t.tiles.invisible.contains(8));
}

TEST(PaneTree, LowerZoneToggleHidesAllAndShowsAllWithMixerInFront) {
    PaneTree t = default_tree();
    PanelChrome c;
    apply_zone_toggle(t, c, PanelZone::Lower);
    EXPECT_TRUE(hidden(t, PaneKind::Mixer) && hidden(t, PaneKind::Perform) && hidden(t, PaneKind::Source));
    // Puts another tab in front first, so that finding the mixer there afterwards is the toggle's
    // doing.
    make_pane_active(t, PaneKind::Source);
    apply_zone_toggle(t, c, PanelZone::Lower);
    EXPECT_FALSE(hidden(t, PaneKind::Mixer) || hidden(t, PaneKind::Perform) || hidden(t, PaneKind::Source));
    EXPECT_EQ(std::get<gui::Tabs>(*t.tiles.get(13)->container()).active, pane_tile(t, PaneKind::Mixer));
}

TEST(PaneTree, CollapsingKeepsAStripAndExpandingRestoresTheShare) {
    PaneTree t = default_tree();
    PanelChrome c;
    apply_panel_command(t, c, std::nullopt, std::pair{PaneKind::Mixer, true});
    EXPECT_TRUE(c.collapsed.empty());  // its tab group holds three panes
    apply_panel_command(t, c, std::nullopt, std::pair{PaneKind::Vovidar, true});
    ASSERT_TRUE(c.collapsed.contains(PaneKind::Vovidar));
    EXPECT_FLOAT_EQ(c.collapsed[PaneKind::Vovidar], 0.27f);
    // The pinned share is worked out from the laid-out size of the group, which a test has to
    // supply as nothing is drawn.
    t.tiles.rects[9] = Rect{{0, 0}, {1000, 500}};
    pin_collapsed_shares(t, c);
    // The strip takes 28 of 1000, a fraction of 0.028. The siblings weigh 0.2 + 0.53 = 0.73, and s
    // / (s + 0.73) = 0.028 gives s = 0.028 * 0.73 / 0.972, about 0.021.
    EXPECT_NEAR(share_of(t, 9, 8), 0.028f * (0.2f + 0.53f) / 0.972f, 1e-5f);
    apply_panel_command(t, c, std::nullopt, std::pair{PaneKind::Vovidar, false});
    EXPECT_FLOAT_EQ(share_of(t, 9, 8), 0.27f);
}

TEST(PaneTree, MixerKeepsItsMinimumHeight) {
    struct Case {
        float root, lower, expected;
    };
    // A lower zone of 340 in a root of 500 already has more than the capped half and keeps its 0.68.
    for (Case k : {Case{1000, 300, 0.396f}, Case{600, 250, 0.5f}, Case{500, 340, 0.22f}}) {
        PaneTree t = default_tree();
        PanelChrome c;
        t.tiles.rects[14] = Rect{{0, 0}, {1000, k.root}};
        t.tiles.rects[13] = Rect{{0, k.root - k.lower}, {1000, k.root}};
        enforce_mixer_min_height(t, c);
        float s = share_of(t, 14, 13);
        EXPECT_NEAR(s / (s + 0.78f), k.expected, 1e-5f) << k.root;
    }
    PaneTree t = default_tree();
    PanelChrome c;
    t.tiles.rects[14] = Rect{{0, 0}, {1000, 1000}};
    // The zone is 400 high, already above 396, so its share stays untouched.
    t.tiles.rects[13] = Rect{{0, 600}, {1000, 1000}};
    enforce_mixer_min_height(t, c);
    EXPECT_FLOAT_EQ(share_of(t, 14, 13), 0.22f);
}

TEST(PaneTree, ReviewFractionIsLimited) {
    PaneTree t = default_tree();
    set_review_fraction(t, PaneKind::Mixer, gui::LinearDir::Vertical, 0.99f);
    float s = share_of(t, 14, 13);
    // 0.99 is cut to 0.95. The sibling keeps its 0.78, so the share becomes 0.95 * 0.78 / 0.05 =
    // 14.82.
    EXPECT_NEAR(s / (s + 0.78f), 0.95f, 1e-5f);
}

}  // namespace
