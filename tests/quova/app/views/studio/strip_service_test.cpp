/*
 * Follows a strip request from MusicXML text to engraved lane images. The builders write small
 * scores and job() joins them to a StripKey of revision, first column, last column and zoom
 * bucket. StripEngraver is called directly to examine windows, errors, ink and its cache, with a
 * callback that tells it whether the job is still current. StripService does the work on a
 * background worker, so its answers are polled through wait_for. The remaining tests cover the
 * cache budget, worker supervision and eviction order.
 */
#include "quova/app/views/studio/strip_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "quova/app/support/palettes.h"
#include "quova/app/views/studio/lane_view.h"
#include "quova/app/views/studio/strip_cache.h"
#include "quova/app/views/studio/strip_worker.h"
#include "quova/render/page_engraver.h"

namespace quova_app_views_studio {
namespace {

using quova_source::part_extract::LaneSpec;

// Builds the measures of one part, each with four quarter notes on the given step. With one
// division to the quarter, a duration of 1 is a quarter and four of them fill the 4/4 bar.
std::string measures_of(int count, const char* step) {
    std::string text;
    for (int m = 1; m <= count; ++m) {
        text += "<measure number=\"" + std::to_string(m) + "\">";
        // MusicXML attributes hold until they are changed, so the first measure sets divisions,
        // time and clef for the whole part.
        if (m == 1) {
            text +=
                "<attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time>"
                "<clef><sign>G</sign><line>2</line></clef></attributes>";
        }
        for (int n = 0; n < 4; ++n) {
            text += std::string("<note><pitch><step>") + step +
                    "</step><octave>4</octave></pitch><duration>1</duration><type>quarter</type></note>";
        }
        text += "</measure>";
    }
    return text;
}

/// Two parts of `count` measures of quarter notes.
SharedText duet(int count) {
    return std::make_shared<const std::string>(
        "<?xml version=\"1.0\"?><score-partwise version=\"4.0\"><part-list>"
        "<score-part id=\"P1\"><part-name>Flute</part-name></score-part>"
        "<score-part id=\"P2\"><part-name>Oboe</part-name></score-part></part-list>"
        "<part id=\"P1\">" +
        measures_of(count, "C") + "</part><part id=\"P2\">" + measures_of(count, "E") + "</part></score-partwise>");
}

// The ids count from P1 to match the score-part ids in the test scores. The display names are
// independent of the names in the score.
SharedLanes lanes(int count) {
    auto list = std::make_shared<std::vector<LaneSpec>>();
    for (int i = 1; i <= count; ++i) {
        list->push_back(LaneSpec{.id = "P" + std::to_string(i), .name = "Part " + std::to_string(i)});
    }
    return list;
}

StripJobRequest job(StripKey key, SharedLanes l, SharedText text) {
    return StripJobRequest{std::move(l), std::move(text), key, 0, 0, {}};
}

// Lets a job run to its end, because it reports the request as still wanted whenever the engraver
// asks.
const StillCurrent kAlways = [] { return true; };

// Polls up to 3000 times with 10 milliseconds between, about 30 seconds. A worker that does not
// answer gives nullopt and a failed assertion instead of a test that hangs.
std::optional<StripResponse> wait_for(StripService& service) {
    for (int i = 0; i < 3000; ++i) {
        if (auto response = service.try_recv()) {
            return response;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

TEST(StripService, CacheBudgetComesFromTheEnvironmentInWholeMegabytes) {
    struct Case {
        std::optional<std::string_view> value;
        std::uint64_t megabytes;
    };
    // Numbers are clamped to between 16 and 4096: "8" becomes 16 and "100000" becomes 4096. A
    // leading plus is accepted. Unset, empty, negative or space-padded text, and digits too many
    // to hold, give the default of 256 and not the nearest bound.
    for (const Case& c :
         {Case{std::nullopt, 256}, Case{"8", 16}, Case{"+512", 512}, Case{"-5", 256}, Case{"5 ", 256}, Case{"", 256},
          Case{" 64", 256}, Case{"100000", 4096}, Case{"99999999999999999999999", 256}}) {
        EXPECT_EQ(strip_cache_budget_from(c.value), c.megabytes * 1'048'576) << c.value.value_or("(unset)");
    }
}

TEST(StripEngraver, EngravesEveryLaneOfTheClampedWindowAndServesRepeatsFromTheCache) {
    // The budget is in bytes: 64 << 20 is 67,108,864, or 64 MiB, ample for the few small windows
    // engraved here.
    StripEngraver engraver(64 << 20, nullptr);
    ASSERT_TRUE(engraver.ready());
    const auto text = duet(12);
    auto response = engraver.serve(job(StripKey{1, 10, 40, 2}, lanes(2), text), kAlways);
    ASSERT_TRUE(response);
    ASSERT_TRUE(response->errors.empty()) << response->errors[0].message;
    // Twelve measures have indices 0 to 11, so the requested last column 40 is clamped to 11. Both
    // ends are included, which gives two slices per lane.
    EXPECT_EQ(response->window, (std::pair<std::uint32_t, std::uint32_t>{10, 11}));
    ASSERT_EQ(response->lanes.size(), 2u);
    EXPECT_EQ(response->bands.size(), 2u);
    const LaneSlices& flute = response->lanes[0];
    EXPECT_EQ(flute.key, "P1");
    ASSERT_EQ(flute.slices.size(), 2u);
    EXPECT_EQ(flute.slices[0].measure_index, 10u);
    EXPECT_GT(flute.content_height, 0);
    // The slice image is as high as the lane's content, so a row can be sized from content_height
    // without looking at the images.
    EXPECT_EQ(flute.slices[0].image->height(), static_cast<std::size_t>(flute.content_height));
    // The measure table spans the whole score, not just the two measures drawn, so columns can be
    // placed outside the delivered window.
    EXPECT_EQ(flute.measures.measures->size(), 12u);
    EXPECT_EQ(flute.measures.measures, response->lanes[1].measures.measures);

    const auto narrower = engraver.serve(job(StripKey{1, 20, 30, 2}, lanes(2), text), kAlways);
    ASSERT_TRUE(narrower);
    // Both ends of 20 to 30 lie past the score, so each is clamped to 11 and the answer is the
    // last measure, not an empty window.
    EXPECT_EQ(narrower->window, (std::pair<std::uint32_t, std::uint32_t>{11, 11}));
    EXPECT_EQ(engraver.layouts_made(), 1u);  // another window of the same source reuses its layout

    // This repeats the first key after another window was served in between. The earlier result
    // must still be held for the image pointers to be equal.
    const auto again = engraver.serve(job(StripKey{1, 10, 40, 2}, lanes(2), text), kAlways);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->lanes[0].slices[0].image, flute.slices[0].image);  // shared with the cached set
}

TEST(StripEngraver, FailuresOfTheWholeScoreReachEveryRequestedLane) {
    StripEngraver engraver(64 << 20, nullptr);
    // Three lanes are asked of a score with two parts. The lanes cannot be paired with parts, so
    // the job fails as a whole.
    const auto mismatch = engraver.serve(job(StripKey{1, 0, 3, 2}, lanes(3), duet(2)), kAlways);
    ASSERT_TRUE(mismatch);
    ASSERT_EQ(mismatch->errors.size(), 3u);
    // P3 has no part in the score and still gets its own error, so no requested lane is left
    // waiting without an explanation.
    EXPECT_EQ(mismatch->errors[2].lane_key, "P3");
    EXPECT_EQ(mismatch->errors[0].message, "score has 2 part lanes but 3 were requested");
    EXPECT_TRUE(mismatch->lanes.empty());

    const auto broken =
        engraver.serve(job(StripKey{2, 0, 3, 2}, lanes(2), std::make_shared<const std::string>("<nope")), kAlways);
    // Text that cannot be parsed still produces a response, with one error per lane. An empty
    // result is kept for jobs that were given up.
    ASSERT_TRUE(broken);
    EXPECT_EQ(broken->errors.size(), 2u);

    // The callback says the job is out of date, so there is no response at all, not even an error
    // that could be shown for a newer request.
    const auto stale = engraver.serve(job(StripKey{3, 0, 3, 2}, lanes(2), duet(2)), [] { return false; });
    EXPECT_FALSE(stale);
}

TEST(StripService, DeliversOnlyTheNewestRequestOfTheCurrentSource) {
    StripService service(64 << 20);
    ASSERT_TRUE(service.worker_alive());
    const auto text = duet(4);
    ASSERT_TRUE(service.request_shared(StripKey{1, 0, 0, 1}, lanes(2), text));
    // This request comes before the first has been collected and replaces it. The first would
    // answer with window {0, 0}, so {0, 3} below shows which one was delivered.
    ASSERT_TRUE(service.request_shared(StripKey{1, 0, 3, 1}, lanes(2), text));
    auto response = wait_for(service);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->window, (std::pair<std::uint32_t, std::uint32_t>{0, 3}));
    EXPECT_GT(service.cached_bytes(), 0u);
    // With its answer taken the worker is idle: forgetting the source empties the cache at once.
    service.invalidate_source();
    EXPECT_EQ(service.cached_bytes(), 0u);

    ASSERT_TRUE(service.request_shared(StripKey{1, 1, 2, 1}, lanes(2), text));
    service.invalidate_source();
    // The absence of an answer has no event to wait for, so the test allows the worker a fixed
    // time to finish. An answer that was made for the forgotten source must be dropped even if it
    // was completed.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(service.try_recv());  // made before the source changed
}

TEST(StripService, LiveWorkerNeedsNoSupervision) {
    StripService service(16 << 20);
    StripRequestState state;
    state.requested = StripKey{};
    // The state is set up as if a restart were already due. Finding the worker alive must cancel
    // that retry but leave the request in place, since its answer may still arrive.
    state.retry_at = std::chrono::steady_clock::now();
    EXPECT_TRUE(supervise_strip_worker(service, state, std::chrono::steady_clock::now()));
    EXPECT_FALSE(state.retry_at);
    EXPECT_TRUE(state.requested);
    EXPECT_FALSE(state.lane_error);
}

/// One part whose first bar opens with a metronome mark and, above it, a dynamic.
SharedText tempo_and_dynamic_above() {
    return std::make_shared<const std::string>(
        "<?xml version=\"1.0\"?><score-partwise version=\"4.0\"><part-list>"
        "<score-part id=\"P1\"><part-name>Voice</part-name></score-part></part-list><part id=\"P1\">"
        "<measure number=\"1\"><attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type>"
        "</time><clef><sign>G</sign><line>2</line></clef></attributes>"
        "<direction placement=\"above\"><direction-type><metronome><beat-unit>quarter</beat-unit>"
        "<per-minute>84</per-minute></metronome></direction-type><sound tempo=\"84\"/></direction>"
        "<direction placement=\"above\"><direction-type><dynamics><mp/></dynamics></direction-type></direction>"
        "<note><pitch><step>B</step><octave>4</octave></pitch><duration>4</duration><type>whole</type></note>"
        "</measure></part></score-partwise>");
}

// Compares red, green and blue exactly with the paper colour of the active palette, so even a
// faintly tinted pixel makes the row count as ink. Alpha is not looked at. The row must lie inside
// the image.
bool row_is_paper(const gui::ColorImage& image, std::size_t y) {
    const auto paper =
        quova_render::page_paper_colour(static_cast<std::uint32_t>(quova_app_support::theme::active_index()));
    for (std::size_t x = 0; x < image.width(); ++x) {
        const gui::Color c = image.at(x, y);
        if (c.r != paper.red || c.g != paper.green || c.b != paper.blue) {
            return false;
        }
    }
    return true;
}

// A dynamic above the tempo mark is the lane's highest ink: the strip keeps paper above it, as below the lowest,
// instead of drawing it against the lane's edge as if cut off.
TEST(StripEngraver, ALaneKeepsPaperAroundItsHighestAndLowestInk) {
    StripEngraver engraver(64 << 20, nullptr);
    const auto response = engraver.serve(job(StripKey{1, 0, 0, 2}, lanes(1), tempo_and_dynamic_above()), kAlways);
    ASSERT_TRUE(response);
    ASSERT_TRUE(response->errors.empty()) << response->errors[0].message;
    ASSERT_EQ(response->lanes.size(), 1u);
    ASSERT_EQ(response->lanes[0].slices.size(), 1u);
    const gui::ColorImage& bar = *response->lanes[0].slices[0].image;
    EXPECT_EQ(bar.height(), static_cast<std::size_t>(response->lanes[0].content_height));
    std::size_t first_ink = 0;
    // The height is tested before the row is read, so a blank image ends the scan at its height
    // and does not read past the last row.
    while (first_ink < bar.height() && row_is_paper(bar, first_ink)) {
        ++first_ink;
    }
    EXPECT_GT(first_ink, 0u);
    // Without this check a strip with nothing drawn would pass, as its paper also begins at the
    // top.
    EXPECT_LT(first_ink, bar.height());
    EXPECT_TRUE(row_is_paper(bar, bar.height() - 1));
}

/// A whole note, a rest of three measures drawn as one bar, and a whole note.
SharedText multimeasure_rest() {
    const std::string whole =
        "<note><pitch><step>C</step><octave>5</octave></pitch><duration>4</duration><type>whole</type></note>";
    // A whole-measure rest lasts 4 divisions, the length of the 4/4 bar. The score writes it three
    // times, and the multiple-rest mark on the first joins them into one drawn bar.
    const std::string rest = "<note><rest measure=\"yes\"/><duration>4</duration></note>";
    return std::make_shared<const std::string>(
        "<?xml version=\"1.0\"?><score-partwise version=\"4.0\"><part-list>"
        "<score-part id=\"P1\"><part-name>Horn</part-name></score-part></part-list><part id=\"P1\">"
        "<measure number=\"1\"><attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type>"
        "</time><clef><sign>G</sign><line>2</line></clef></attributes>" +
        whole +
        "</measure><measure number=\"2\"><attributes><measure-style><multiple-rest>3</multiple-rest>"
        "</measure-style></attributes>" +
        rest + "</measure><measure number=\"3\">" + rest + "</measure><measure number=\"4\">" + rest +
        "</measure><measure number=\"5\">" + whole + "</measure></part></score-partwise>");
}

// The measures a multimeasure rest counts after its first take no room: the lane draws the rest's one bar and
// gives them no slices, instead of failing on an image of no width.
TEST(StripEngraver, AMultimeasureRestIsOneSliceOfItsLane) {
    StripEngraver engraver(64 << 20, nullptr);
    const auto response = engraver.serve(job(StripKey{1, 0, 4, 2}, lanes(1), multimeasure_rest()), kAlways);
    ASSERT_TRUE(response);
    ASSERT_TRUE(response->errors.empty()) << response->errors[0].message;
    ASSERT_EQ(response->lanes.size(), 1u);
    std::vector<std::size_t> drawn;
    for (const MeasureSlice& slice : response->lanes[0].slices) {
        drawn.push_back(slice.measure_index);
    }
    // Measure indices start at 0. Index 1 carries the bar for the three measures 1, 2 and 3, so 2
    // and 3 have no slice and the closing whole note follows at 4.
    EXPECT_EQ(drawn, (std::vector<std::size_t>{0, 1, 4}));
    EXPECT_EQ(response->lanes[0].measures.measures->size(), 5u);  // every measure keeps its time on the axis
}

// The ruler numbers the bars as the page does: a pickup marked implicit is bar 0, and the first full bar is 1.
TEST(StripEngraver, TheRulerNumbersAPickupAsThePageDoes) {
    const std::string quarter =
        "<note><pitch><step>G</step><octave>4</octave></pitch><duration>1</duration><type>quarter</type></note>";
    const std::string whole =
        "<note><pitch><step>C</step><octave>5</octave></pitch><duration>4</duration><type>whole</type></note>";
    // The pickup holds one quarter of a 4/4 bar and is marked implicit with number 0. Two full
    // bars follow, so three columns are requested.
    const auto text = std::make_shared<const std::string>(
        "<?xml version=\"1.0\"?><score-partwise version=\"4.0\"><part-list>"
        "<score-part id=\"P1\"><part-name>Fiddle</part-name></score-part></part-list><part id=\"P1\">"
        "<measure number=\"0\" implicit=\"yes\"><attributes><divisions>1</divisions><time><beats>4</beats>"
        "<beat-type>4</beat-type></time><clef><sign>G</sign><line>2</line></clef></attributes>" +
        quarter + "</measure><measure number=\"1\">" + whole + "</measure><measure number=\"2\">" + whole +
        "</measure></part></score-partwise>");
    StripEngraver engraver(64 << 20, nullptr);
    const auto response = engraver.serve(job(StripKey{1, 0, 2, 2}, lanes(1), text), kAlways);
    ASSERT_TRUE(response);
    ASSERT_TRUE(response->errors.empty()) << response->errors[0].message;
    ASSERT_EQ(response->lanes.size(), 1u);
    // The list points into the response, which therefore has to stay alive and unchanged while the
    // grid is built from it.
    const std::vector<const quova_render::LaneMeasures*> lane{&response->lanes[0].measures};
    const auto grid = quova_render::ColumnGrid::build_refs(lane);
    std::vector<std::string> labels;
    // The range from 0 to the total width covers the whole grid, so a label cannot be missing
    // merely because its bar is out of view.
    for (const RulerMark& mark : visible_ruler_marks(grid, 0, static_cast<float>(grid.total_width()), 0)) {
        labels.push_back(mark.label);
    }
    // Counting columns from one would label these bars 1, 2 and 3.
    EXPECT_EQ(labels, (std::vector<std::string>{"0", "1", "2"}));
}

// Makes a response with one lane and one slice, an image one pixel high. The eviction test passes
// the cost to the cache separately, so these images can stay tiny while the stated costs are
// megabytes.
StripResponse costing(std::size_t pixels) {
    StripResponse response;
    response.lanes.push_back(LaneSlices{.key = "P1"});
    response.lanes[0].slices.push_back(MeasureSlice{std::make_shared<const gui::ColorImage>(pixels, 1), 0, 1});
    return response;
}

TEST(StripResponseCache, EvictsByInsertionAgeAndNeverTheNewest) {
    constexpr std::uint64_t mib = 1'048'576;
    // The counter is shared with the cache, which keeps it equal to its resident bytes. The test
    // can therefore read the total from outside the cache.
    auto gauge = std::make_shared<std::atomic<std::uint64_t>>(0);
    StripResponseCache cache(16 * mib, gauge);
    cache.retain_response_if_fits(StripKey{1, 0, 0, 0}, costing(1), 6 * mib);
    cache.retain_response_if_fits(StripKey{1, 1, 1, 0}, costing(1), 6 * mib);
    cache.retain_response_if_fits(StripKey{1, 0, 0, 0}, costing(1), 6 * mib);  // re-inserted: now the youngest
    // A third entry would make 18 MiB against a budget of 16, so the oldest is evicted and 12
    // remain. That is {1, 1, 1, 0}, because inserting {1, 0, 0, 0} again replaced it without
    // counting it twice and renewed its age.
    cache.retain_response_if_fits(StripKey{1, 2, 2, 0}, costing(1), 6 * mib);
    EXPECT_EQ(cache.resident_bytes(), 12 * mib);
    EXPECT_FALSE(cache.find(StripKey{1, 1, 1, 0}));
    EXPECT_TRUE(cache.find(StripKey{1, 0, 0, 0}));
    // At 17 MiB this entry could not fit even in an empty cache. It is turned away without
    // evicting the others, so the gauge stays at 12 MiB.
    cache.retain_response_if_fits(StripKey{1, 3, 3, 0}, costing(1), 17 * mib);  // larger than the whole budget
    EXPECT_FALSE(cache.find(StripKey{1, 3, 3, 0}));
    EXPECT_EQ(gauge->load(), 12 * mib);
    cache.clear();
    EXPECT_EQ(gauge->load(), 0u);
}

}  // namespace
}  // namespace quova_app_views_studio
