/*
 * Drives EngraveView frame by frame against a fake worker and checks which page it shows while
 * requests run, fail or are replaced. Each update may start a job; the answer arrives on another
 * thread and is taken in by a later update, so tests must keep calling frame() or settle() before
 * they look. Revisions and page indexes double as switches that tell the fake how to behave.
 */
#include "quova/app/views/page/engrave_view.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "gui/harness.h"
#include "quova/app/support/palettes.h"

namespace quova_app_views_page {
namespace {

using namespace std::chrono_literals;
namespace latest = quova_app_support::latest_request;

/// What the fake worker was asked and answers: a page whose width is 10 + the page index, or an error for a
/// revision of 99; a request for page index 7 is held until a later one replaces it.
struct FakeWorker {
    std::atomic<int> jobs{0};
    std::atomic<std::uint32_t> last_page{1000};
    std::atomic<std::size_t> pixels{0};  ///< when set, the size of every page
};

latest::JobFactory<PageRenderRequest, PageRenderResponse> fake(const std::shared_ptr<FakeWorker>& worker) {
    // The worker is captured by shared pointer in both lambdas, so it outlives the fixture if a
    // job is still finishing.
    return [worker] {
        return latest::Job<PageRenderRequest, PageRenderResponse>(
            [worker](PageRenderRequest& request,
                     const latest::StaleProbe& probe) -> latest::JobOutcome<PageRenderResponse> {
                worker->jobs.fetch_add(1);
                worker->last_page.store(request.key.page_index);
                // The hold ends when the probe reports the request as stale, so a test that asks
                // for page 8 has to replace that request before it can settle.
                while (request.key.page_index == 7 && !probe.stale()) {
                    std::this_thread::sleep_for(1ms);
                }
                if (request.key.revision == 99) {
                    return PageRenderResponse{std::string("score has no measures"), request.key};
                }
                const std::size_t pixels = worker->pixels.load();
                EngravedPage page;
                page.product = pixels ? gui::ColorImage(pixels, 1) : gui::ColorImage(10 + request.key.page_index, 14);
                page.aspect = 1.4f;
                page.page_count = 3;
                // The fake score has three pages, so an index past the end is answered with the
                // last one: index 7 gives min(7, 2) + 1 = 3.
                page.page_number = std::min(request.key.page_index, 2u) + 1;
                return PageRenderResponse{std::move(page), request.key};
            });
    };
}

class EngraveViewTest : public testing::Test {
  protected:
    gui::Harness harness{quova_app_support::theme::font_definitions(), {800, 600}};
    std::shared_ptr<FakeWorker> worker = std::make_shared<FakeWorker>();
    // Built from worker, so it must be declared after it.
    EngraveView view{fake(worker)};
    std::shared_ptr<const std::string> text = std::make_shared<const std::string>("<score-partwise/>");

    void frame(std::uint64_t revision, std::uint32_t page) {
        view.update(harness.ctx(), text, 1, revision, EngravingOptions{}, page);
    }
    /// Frames until nothing is in flight.
    void settle(std::uint64_t revision, std::uint32_t page) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        // The frame comes first because a request is made by an update; testing in_flight()
        // beforehand would end the loop at once. After 5 seconds the loop gives up without
        // failing, and the caller's own checks report the problem.
        do {
            frame(revision, page);
            std::this_thread::sleep_for(1ms);
        } while (view.in_flight() && std::chrono::steady_clock::now() < deadline);
        frame(revision, page);
    }
};

TEST_F(EngraveViewTest, PageZeroAsksForTheFirstPageAndAnUnchangedFrameAsksNothing) {
    settle(1, 0);
    EXPECT_EQ(worker->last_page.load(), 0u);
    ASSERT_TRUE(view.texture());
    EXPECT_EQ(view.page_count(), 3u);
    EXPECT_EQ(view.page_number(), 1u);
    EXPECT_FALSE(view.page_error());
    frame(1, 1);
    frame(1, 1);
    // Page 0 and page 1 both mean index 0, so switching between them is no new request and the
    // count stays at one.
    EXPECT_EQ(worker->jobs.load(), 1);
    ASSERT_TRUE(view.shown());
    EXPECT_EQ(view.shown()->revision, 1u);
}

TEST_F(EngraveViewTest, NewSourceWhileInFlightShowsOnlyTheNewPage) {
    frame(1, 8);  // page index 7 waits for its replacement
    ASSERT_TRUE(view.in_flight());
    settle(2, 2);
    EXPECT_EQ(view.shown()->revision, 2u);
    EXPECT_EQ(view.page_number(), 2u);
}

TEST_F(EngraveViewTest, FailureKeepsThePreviousPageShown) {
    settle(1, 1);
    const auto shown = view.texture();
    settle(99, 1);
    ASSERT_TRUE(view.page_error());
    EXPECT_EQ(*view.page_error(), "score has no measures");
    // The error is reported beside the old page, not instead of it: texture and shown revision
    // still belong to revision 1.
    EXPECT_EQ(view.texture(), shown);
    EXPECT_EQ(view.shown()->revision, 1u);
}

TEST_F(EngraveViewTest, LosingTheSourceClearsThePage) {
    settle(1, 2);
    // A null source drops the page at once, unlike a failed job. The count falls to 0, but the
    // page number stays at 1.
    view.update(harness.ctx(), nullptr, 1, 1, EngravingOptions{}, 2);
    EXPECT_FALSE(view.texture());
    EXPECT_EQ(view.page_error(), "Repair and apply the source to display a score.");
    EXPECT_EQ(view.page_count(), 0u);
    EXPECT_EQ(view.page_number(), 1u);
    EXPECT_FALSE(view.shown());
}

TEST_F(EngraveViewTest, RasterAdmissionStopsAtTheTextureBudget) {
    worker->pixels = kMaxAdmittedPixels;
    settle(1, 1);
    EXPECT_FALSE(view.page_error());
    // The limit itself is admitted. Each pixel costs 4 bytes, on top of a fixed 4096; one pixel
    // more is refused below, and the page already shown remains.
    EXPECT_EQ(view.resident_bytes(), kMaxAdmittedPixels * 4 + 4096);

    worker->pixels = kMaxAdmittedPixels + 1;
    settle(2, 1);
    EXPECT_EQ(view.page_error(), "engraved page exceeds texture admission budget");
    EXPECT_EQ(view.shown()->revision, 1u);
}

}  // namespace
}  // namespace quova_app_views_page
