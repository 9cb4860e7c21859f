/*
 * Checks the arithmetic behind the scrolling lane view: which columns show, which window of
 * measures to ask for, where ruler marks and rows go, and how zoom buckets change the scale. Most
 * cases use evenly spaced columns 100 pixels wide, so a scroll position divided by 100 gives the
 * column. A swap to lanes drawn at another zoom uses the saved scroll anchor, a beat and its place
 * in the view, to keep the music still.
 */
#include "quova/app/views/studio/lane_view.h"

#include <gtest/gtest.h>

#include "grid_fixture.h"
#include "quova/app/views/studio/studio_canvas.h"
#include "quova/app/views/studio/studio_lanes.h"
#include "quova/app/views/studio/studio_zoom.h"

namespace quova_app_views_studio {
namespace {

using Window = std::pair<std::uint32_t, std::uint32_t>;

TEST(LaneView, EmptyGridShowsAndAsksForNothing) {
    const quova_render::ColumnGrid empty;
    // The visible range leaves out its end, so equal ends mean no columns. The request window
    // includes its end, so for it the same numbers do not mean empty by themselves.
    EXPECT_EQ(visible_column_range(empty, 0, 800), (std::pair<std::size_t, std::size_t>{0, 0}));
    EXPECT_EQ(request_window(empty, 0, 800), (Window{0, 0}));
    EXPECT_FALSE(window_needs_request({0, 0}, empty, 500, 800));
    EXPECT_TRUE(visible_ruler_marks(empty, 0, 800, 40).empty());
}

TEST(LaneView, WindowCoversTheViewAndAsMuchAgainEachSide) {
    const auto grid = grid_of(100);
    // Five columns show, yet 8 are added on each side: 10 - 8 = 2 and 14 + 8 = 22. In the next
    // case 20 show and 20 are added, so the margin is the shown count with a floor of 8.
    EXPECT_EQ(request_window(grid, 1000, 500), (Window{2, 22}));    // columns 10 to 14 shown
    EXPECT_EQ(request_window(grid, 4000, 2000), (Window{20, 79}));  // columns 40 to 59
    EXPECT_EQ(request_window(grid, 9800, 800), (Window{90, 99}));   // clamped at the end
    EXPECT_EQ(visible_column_range(grid, 1000, 0), (std::pair<std::size_t, std::size_t>{10, 10}));
    // A scroll that is not a number counts as 0, so 250 pixels show columns 0, 1 and part of 2.
    EXPECT_EQ(visible_column_range(grid, NAN, 250), (std::pair<std::size_t, std::size_t>{0, 3}));
}

TEST(LaneView, NewWindowIsDueInItsOuterQuarterOnlyTowardsMoreScore) {
    const auto grid = grid_of(100);
    // This window holds 21 columns, and a quarter rounds down to 5. Columns 18 to 22 are the right
    // outer part and 2 to 6 the left one.
    const Window window{2, 22};
    EXPECT_FALSE(window_needs_request(window, grid, 1000, 500));
    EXPECT_FALSE(window_needs_request(window, grid, 1250, 500));  // column 17 is the rightmost shown
    EXPECT_TRUE(window_needs_request(window, grid, 1350, 500));   // column 18 shows
    EXPECT_FALSE(window_needs_request(window, grid, 700, 500));   // column 7 leftmost
    EXPECT_TRUE(window_needs_request(window, grid, 650, 500));    // column 6 shows
    // Column 0 lies in the outer part, but no score comes before it, so a new request could bring
    // nothing. The next case is the same at the last column.
    EXPECT_FALSE(window_needs_request({0, 22}, grid, 0, 500));
    EXPECT_FALSE(window_needs_request({80, 99}, grid, 9500, 500));
    EXPECT_TRUE(window_needs_request(window, grid, 7000, 500));  // jumped far right
}

TEST(LaneView, RulerNumbersMeasuresFromOne) {
    const auto marks = visible_ruler_marks(grid_of(10), 150, 100, 40);
    ASSERT_EQ(marks.size(), 2u);  // columns 1 and 2 meet 110 to 290
    EXPECT_EQ(marks[0].label, "2");
    // The mark stands at the column's left edge, 100, and not at its content, which starts at 110.
    EXPECT_EQ(marks[0].x, 100.0f);
}

TEST(LaneView, RulerShowsTheNumbersThePageGivesAndCountsFromOneWithout) {
    // The last field is the printed number. The blank one counts as missing, so the third measure
    // falls back to its position, 3, and does not continue from the printed 1.
    const std::vector<quova_render::LaneMeasure> measures{
        {0, 0, 40, 5, 35, 0, 1, "0"}, {1, 40, 140, 50, 130, 1, 5, "1"}, {2, 140, 240, 150, 230, 5, 9, " "}};
    const quova_render::LaneMeasures lane{"P1",
                                          std::make_shared<const std::vector<quova_render::LaneMeasure>>(measures)};
    const std::vector<const quova_render::LaneMeasures*> lanes{&lane};
    std::vector<std::string> labels;
    for (const RulerMark& mark : visible_ruler_marks(quova_render::ColumnGrid::build_refs(lanes), 0, 240, 0)) {
        labels.push_back(mark.label);
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"0", "1", "3"}));
}

TEST(LaneView, RulerNumbersAMultimeasureRestsBarByItsFirstMeasureAlone) {
    // Measures 2 to 4 are one rest drawn in measure 2's bar; measures 3 and 4 take no room.
    const std::vector<quova_render::LaneMeasure> measures{{0, 0, 100, 10, 90, 0, 4},
                                                          {1, 100, 200, 110, 190, 4, 8},
                                                          {2, 200, 200, 200, 200, 8, 12},
                                                          {3, 200, 200, 200, 200, 12, 16},
                                                          {4, 200, 300, 210, 290, 16, 20}};
    const quova_render::LaneMeasures lane{"P1",
                                          std::make_shared<const std::vector<quova_render::LaneMeasure>>(measures)};
    const std::vector<const quova_render::LaneMeasures*> lanes{&lane};
    const auto marks = visible_ruler_marks(quova_render::ColumnGrid::build_refs(lanes), 0, 300, 0);
    std::vector<std::string> labels;
    for (const RulerMark& mark : marks) {
        labels.push_back(mark.label);
    }
    // The measures without width get no mark but still count, so the last bar is numbered 5 and
    // not 3.
    EXPECT_EQ(labels, (std::vector<std::string>{"1", "2", "5"}));
}

TEST(LaneView, RowsAreAtLeast96HighCroppedAnd12Apart) {
    LaneViewState state;
    state.lanes.push_back(LaneTextures{.key = "P1", .content_height = 40});
    state.lanes.push_back(LaneTextures{.key = "P2", .content_height = 300});
    state.lanes.push_back(LaneTextures{.key = "P3", .content_height = NAN});
    quova_app_shell::StudioViewState view;
    // Only P2 has a crop; lanes without an entry keep their full height, a factor of 1.
    view.lane_crops = {{"P2", 0.5f}};
    const auto crops = lane_crops(state, view);
    EXPECT_EQ(crops, (std::vector<float>{1.0f, 0.5f, 1.0f}));
    const auto rows = lane_row_layout(state, crops, 10);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].top, -10.0f);
    EXPECT_EQ(rows[0].height, 96.0f);
    // The first row's top, -10, plus its height of 96 and the gap of 12 gives 98.
    EXPECT_EQ(rows[1].top, 98.0f);
    EXPECT_EQ(rows[1].height, 150.0f);
    EXPECT_EQ(rows[2].height, 96.0f);
    // Three rows have two gaps between them, 24 in all, and none after the last. The vertical
    // scroll plays no part in the total.
    EXPECT_EQ(total_lanes_height_px(state, crops), 96.0f + 150 + 96 + 24);
}

TEST(LaneView, SwapAtAnotherBucketKeepsTheAnchoredPositionInPlace) {
    quova_app_shell::ShellState shell;
    std::optional<LaneViewState> slot;
    LaneViewState first;
    first.revision = 3;
    first.bucket = 2;
    first.grid = grid_of(20);
    // The slot is still empty, so there is no earlier bucket to keep a position from, and the call
    // reports no change.
    EXPECT_FALSE(apply_strip_swap(shell, slot, first));
    shell.studio_view.scroll_anchor = std::pair{16.0, 400.0f};
    LaneViewState zoomed = first;
    zoomed.bucket = 3;
    zoomed.grid = grid_of(20, 200);
    EXPECT_TRUE(apply_strip_swap(shell, slot, zoomed));
    EXPECT_EQ(shell.studio_view.scroll_x, 810.0f - 400.0f);  // qstamp 16 starts measure 4's content
    EXPECT_TRUE(shell.studio_view.scroll_anchor);

    // Beat 0 is at x 10 in the narrower grid, and 10 - 400 would put the scroll at -390.
    shell.studio_view.scroll_anchor = std::pair{0.0, 400.0f};
    LaneViewState back = first;
    (void)apply_strip_swap(shell, slot, back);
    EXPECT_EQ(shell.studio_view.scroll_x, 0.0f);  // a negative scroll becomes 0

    // A new revision may have moved the music, so a beat saved under the old one no longer marks a
    // sure place and the anchor is dropped.
    LaneViewState edited = first;
    edited.revision = 4;
    (void)apply_strip_swap(shell, slot, edited);
    EXPECT_FALSE(shell.studio_view.scroll_anchor);
}

// Each bucket is 1.25 times the one before: 30.72, 38.4, 48, 60, 75, 93.75 and 117.1875. Values
// between two go to a near bucket, values outside are held to 0 or 6, and one that is not a number
// gives the default, 2.
TEST(StudioZoom, BucketsAreSpacedByAQuarterAround48) {
    EXPECT_EQ(studio_zoom_bucket_of(48), 2);
    EXPECT_EQ(studio_zoom_bucket_of(60), 3);
    EXPECT_EQ(studio_zoom_bucket_of(12), 0);
    EXPECT_EQ(studio_zoom_bucket_of(384), 6);
    EXPECT_EQ(studio_zoom_bucket_of(NAN), 2);
    EXPECT_EQ(studio_zoom_bucket_of(50), 2);
    EXPECT_EQ(studio_zoom_bucket_of(54), 3);
    EXPECT_EQ(studio_zoom_bucket_of(34.6f), 1);
    EXPECT_EQ(studio_zoom_bucket_of(-1), 0);
    EXPECT_EQ(bucket_zoom(6), 117.1875f);
    EXPECT_EQ(bucket_percent(4), 156.25);
}

TEST(StudioZoom, FitHeightTakesTheLargestBucketUpTo100PercentThatFits) {
    LaneViewState lanes;
    lanes.bucket = 2;
    for (const char* key : {"P1", "P2", "P3"}) {
        lanes.lanes.push_back(LaneTextures{.key = key, .content_height = 300});
    }
    const quova_app_shell::StudioViewState view;
    // Only the lanes scale, not the gaps: 3 × 300 + 24 = 924 is too high, while 3 × 240 + 24 = 744
    // fits.
    EXPECT_EQ(fit_bucket(view, lanes, 900), 1);  // 924 at bucket 2, 744 at bucket 1
    EXPECT_EQ(fit_bucket(view, lanes, 1000), 2);
    // Even bucket 0 needs 600 pixels here, so the smallest is used although it does not fit.
    EXPECT_EQ(fit_bucket(view, lanes, 100), 0);
    EXPECT_EQ(fit_bucket(view, LaneViewState{}, 10), 2);
}

TEST(StudioZoom, ABucketChangeAnchorsTheCentreAndPausesFollowing) {
    quova_app_shell::ShellState shell;
    shell.studio_view.viewport_width_px = 400;
    shell.studio_view.scroll_x = 1000;
    LaneViewState lanes;
    lanes.grid = grid_of(50);
    set_bucket(shell, &lanes, 3);
    EXPECT_EQ(shell.studio_view.scale, 60.0f);
    ASSERT_TRUE(shell.studio_view.scroll_anchor);
    EXPECT_EQ(shell.studio_view.scroll_anchor->second, 200.0f);
    // The centre is 1000 + 200 = 1200, the left edge of measure 12. Its content starts only at
    // 1210, so a point in the inset takes the beat at which the measure begins.
    EXPECT_DOUBLE_EQ(shell.studio_view.scroll_anchor->first, 48.0);  // x 1200 starts measure 12's content
    EXPECT_TRUE(shell.studio_follow_suspended);
}

}  // namespace
}  // namespace quova_app_views_studio
