/*
 * Checks when the studio view asks for engraved lane strips, and when the lanes on show count as
 * catching up or stale. Two tests call the predicates on hand-made lane states; the others use
 * RequestFixture, whose frame() makes one pass of the request logic. Results are read from
 * studio.requests.requested, the key of the last request, and from the stale mark of the installed
 * lanes. The inputs of a request become ready some time after the first frame, so the zoom, scroll
 * and new-document tests wait in frames_until_requested before they change anything.
 */
#include "quova/app/views/studio/strip_requests.h"

#include <gtest/gtest.h>

#include <thread>

#include "grid_fixture.h"
#include "quova/source/orvik.h"

namespace quova_app_views_studio {
namespace {

using Clock = std::chrono::steady_clock;

// The window is a first and last column, both included. The default of 100 columns keeps the
// score's end far from the windows used here, so a test of that end passes its own count.
LaneViewState lane_view(std::uint64_t revision, std::uint8_t bucket, std::pair<std::uint32_t, std::uint32_t> window,
                        std::size_t columns = 100) {
    LaneViewState v;
    v.grid = grid_of(columns);
    v.revision = revision;
    v.bucket = bucket;
    v.window = window;
    return v;
}

TEST(StripRequests, ANarrowerDeliveryIsCaughtUpUntilTheRequestOrTheScoreEnds) {
    const StripKey last{5, 10, 40, 2};
    // The key reads revision, first column, last column, bucket. Revision 5, bucket 2 and first
    // column 10 agree, but the delivery ends at 25 of 40, so more is still expected.
    EXPECT_TRUE(lane_view_catching_up(lane_view(5, 2, {10, 25}), last));
    EXPECT_FALSE(lane_view_catching_up(lane_view(5, 2, {10, 40}), last));
    EXPECT_FALSE(lane_view_catching_up(lane_view(5, 2, {10, 29}, 30), last));  // the score ends at column 29
    // A delivery with another bucket, first column or revision is not a part of this request, so
    // waiting for its remainder would be wrong.
    EXPECT_FALSE(lane_view_catching_up(lane_view(5, 3, {10, 25}), last));
    EXPECT_FALSE(lane_view_catching_up(lane_view(5, 2, {11, 25}), last));
    EXPECT_FALSE(lane_view_catching_up(lane_view(4, 2, {10, 25}), last));
}

TEST(StripRequests, TheLaneViewGoesStaleWhenItNoLongerShowsTheLastRequest) {
    StudioLanes studio;
    studio.installed = lane_view(5, 2, {0, 15});
    mark_lane_view_stale_if_outdated(studio);
    EXPECT_TRUE(studio.installed->stale);  // no last request
    studio.installed->stale = false;
    // Revision and bucket decide staleness and the columns do not: strips for 30 to 45 can be on
    // order while 0 to 15 remain valid.
    studio.requests.requested = StripKey{5, 30, 45, 2};  // another window of the same strips
    mark_lane_view_stale_if_outdated(studio);
    EXPECT_FALSE(studio.installed->stale);
    studio.requests.requested = StripKey{5, 0, 15, 3};
    mark_lane_view_stale_if_outdated(studio);
    EXPECT_TRUE(studio.installed->stale);
}

// The hooks capture this, so a fixture must stay where it was built and not be copied or moved.
struct RequestFixture {
    StudioLanes studio;
    quova_app_shell::StudioViewState view;
    bool idle = true;
    std::vector<std::vector<LaneStripRetirement>> retired;
    LaneRetirement hooks{[this] { return idle; },
                         [this](std::vector<LaneStripRetirement> list) { retired.push_back(std::move(list)); }};
    SessionLaneSource session;

    RequestFixture() {
        const auto result = quova_source::orvik::SourceCompiler{"X:1\nM:4/4\nK:C\nCDEF|GABc|\n", 1,
                                                                quova_source::model::SourceKind::Abc}
                                .compile(std::nullopt);
        session = {true, 7, result.compiled()->orvik_score};
        view.viewport_width_px = 800;
    }
    void frame() { maybe_request_lane_strips_for_zoom(studio, {session, &view, Clock::now(), {}}, hooks); }
    /// Frames until a request is taken (or half a minute passes: the machine may be busy).
    bool frames_until_requested() {
        // A request left over from earlier ends the loop after one frame, so a test that waits for
        // a second request has to forget the first.
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < deadline) {
            frame();
            if (studio.requests.requested) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
};

TEST(StripRequests, TheFirstRequestOfADocumentCoversColumns0To15OnceItsInputsAreReady) {
    RequestFixture f;
    ASSERT_TRUE(f.frames_until_requested());
    // The score has two bars, yet the key runs to column 15: the window asked for is not cut to
    // the score's length.
    EXPECT_EQ(*f.studio.requests.requested, (StripKey{7, 0, 15, 2}));
    f.studio.requests.requested->last_column = 15;
    f.frame();  // nothing changed: no second request
    EXPECT_EQ(*f.studio.requests.requested, (StripKey{7, 0, 15, 2}));
}

// Another document starts again at the old one's revision: once the view has let go of the old lanes and
// forgotten their request, the new score's strips are asked for.
TEST(StripRequests, AnotherDocumentAtTheSameRevisionIsAskedForAfresh) {
    RequestFixture f;
    ASSERT_TRUE(f.frames_until_requested());
    f.studio.installed.reset();
    f.studio.inputs->invalidate();
    // The new document yields the same key, {7, 0, 15, 2}. Without this call the old request would
    // satisfy the wait below and the test would prove nothing.
    forget_last_strip_request(f.studio);
    const auto other =
        quova_source::orvik::SourceCompiler{"X:1\nM:3/4\nK:G\nGAB|d3|\n", 1, quova_source::model::SourceKind::Abc}
            .compile(std::nullopt);
    f.session = {true, 7, other.compiled()->orvik_score};
    ASSERT_TRUE(f.frames_until_requested());
    EXPECT_EQ(*f.studio.requests.requested, (StripKey{7, 0, 15, 2}));
}

TEST(StripRequests, CrossingABucketRequestsOnceAndMarksTheLanesStale) {
    RequestFixture f;
    ASSERT_TRUE(f.frames_until_requested());
    // These lanes match the request exactly, so a stale mark can come only from the change of
    // zoom.
    f.studio.installed = lane_view(7, 2, {0, 15});
    f.view.scale = 50;  // still bucket 2
    f.frame();
    EXPECT_EQ(f.studio.requests.requested->bucket, 2);
    EXPECT_FALSE(f.studio.installed->stale);
    f.view.scale = 60;  // bucket 3
    f.frame();
    EXPECT_EQ(f.studio.requests.requested->bucket, 3);
    EXPECT_TRUE(f.studio.installed->stale);
}

TEST(StripRequests, ScrollingWithinTheWindowAsksForNothingAndBackBeforeItStartsAtTheFirstVisibleColumn) {
    RequestFixture f;
    ASSERT_TRUE(f.frames_until_requested());
    // Columns are 100 pixels wide and the view is 800, so eight show at once. Scroll 3500 shows 35
    // to 42, inside 20 to 60; scroll 1000 shows column 10, which lies before 20.
    f.studio.requests.requested = StripKey{7, 20, 60, 2};
    f.studio.installed = lane_view(7, 2, {20, 60});
    f.view.scroll_x = 3500;  // columns 35 to 42
    f.frame();
    EXPECT_EQ(*f.studio.requests.requested, (StripKey{7, 20, 60, 2}));
    f.view.scroll_x = 1000;  // columns 10 to 17
    f.frame();
    ASSERT_TRUE(f.studio.requests.requested);
    EXPECT_EQ(f.studio.requests.requested->first_column, 10u);
}

TEST(StripRequests, TheUnconditionalRequestAsksAgainAndHandsTheReplacedInputsBack) {
    RequestFixture f;
    ASSERT_TRUE(f.frames_until_requested());
    // This window differs from what the unscrolled view needs, so a renewed request is visible as
    // a return to columns 0 to 15.
    f.studio.requests.requested = StripKey{7, 30, 40, 2};
    f.idle = false;
    EXPECT_TRUE(
        request_lane_strips_at_current_zoom_and_take_retired(f.studio, {f.session, &f.view, Clock::now(), {}}, f.hooks)
            .empty());
    EXPECT_EQ(*f.studio.requests.requested, (StripKey{7, 30, 40, 2}));  // a busy retirement service waits
    f.idle = true;
    (void)request_lane_strips_at_current_zoom_and_take_retired(f.studio, {f.session, &f.view, Clock::now(), {}},
                                                               f.hooks);
    EXPECT_EQ(*f.studio.requests.requested, (StripKey{7, 0, 15, 2}));
    // This route returns the retired inputs to its caller, so the retire hook must not receive
    // them as well.
    EXPECT_TRUE(f.retired.empty());
}

TEST(StripRequests, ABusyRetirementServicePostponesTheRequest) {
    RequestFixture f;
    f.idle = false;
    for (int i = 0; i < 20; ++i) {
        f.frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(f.studio.requests.requested);
    EXPECT_FALSE(f.studio.service);  // not even the service was started
    // The same fixture now gets its request, which shows that the busy frames postponed it and did
    // not lose it.
    f.idle = true;
    EXPECT_TRUE(f.frames_until_requested());
}

}  // namespace
}  // namespace quova_app_views_studio
