#include "quova/app/freeze/job/rack_freeze_job.h"

#include <gtest/gtest.h>

#include <thread>

#include "quova/app/export/fixtures.h"
#include "quova/app/freeze/job/pending_freeze.h"
#include "quova/app/racks/rack_fixture.h"

namespace {

using namespace quova_app_freeze_job;
using namespace std::chrono_literals;
namespace render = quova_audio::vst3_render;
namespace rw = quova_audio::rack_worker;
namespace fixture = quova_app_racks_tests;

// Builds rack 7 with member parts 0 and 1 plus one return, so a render of it has three routes.
// Part 1 is the one that asks for the freeze. Several tests rely on these exact numbers.
RackFreezeRequest duet_rack_request() {
    RackFreezeRequest request;
    auto rack = fixture::shared(7, {fixture::member(0, 0, 0), fixture::member(1, 1, 1)});
    rack.returns.push_back(fixture::ret(3, 2));
    request.rack = rack;
    request.score_text = std::make_shared<const std::string>(export_fixtures::duet_score("Violin", "Viola"));
    request.budget = 120s;
    request.block_frames = 128;
    request.part = 1;
    request.freeze_token = {7, 1, 2, 3};
    request.output.channels = 2;
    return request;
}

/// A rack render giving one short buffer per route, or the given error.
struct FakeRack {
    // When unset, the render succeeds.
    std::optional<render::Vst3RenderError> error;
    // Shared so that the callable, which holds its own copy of the pointer, writes where the test
    // can read. An empty optional means the render was never called.
    std::shared_ptr<std::optional<render::OfflineRackRequest>> seen =
        std::make_shared<std::optional<render::OfflineRackRequest>>();
    std::shared_ptr<std::uint64_t> events_end = std::make_shared<std::uint64_t>(0);  ///< as the render saw it
    [[nodiscard]] RackRender render() const {
        // Captures copies rather than this, so the callable stays valid after the FakeRack is gone
        // and still reports into the same shared state.
        return [error = error, seen = seen, events_end = events_end](
                   const render::OfflineRackRequest& request,
                   const render::RenderObserver*) -> base::Result<render::OfflineRackRender, render::Vst3RenderError> {
            *seen = request;
            *events_end = request.events->end_frame();
            // Tested after the request is recorded, so a failing render still shows what it was
            // asked for.
            if (error) {
                return base::fail(*error);
            }
            render::OfflineRackRender out;
            for (const auto& route : request.routes) {
                // Eight samples make four frames at the two channels duet_rack_request asks for.
                out.outputs.push_back({std::vector<float>(8, 0.25f), route.destination});
            }
            return out;
        };
    }
};

// Folds the three possible results into one string so that tests can compare with a single
// expectation. A real failure gives its own message.
std::string failure_text(const RackFreezeRequest& request, const RackRender& render) {
    auto rendered = render_rack_freeze(request, {}, render);
    if (rendered) {
        return "rendered";
    }
    if (std::holds_alternative<RackFreezeCancelled>(rendered.error())) {
        return "cancelled";
    }
    return std::get<RackFreezeFailed>(rendered.error()).message;
}

TEST(RackFreezeRender, ARackMustNameAValidClassBeforeAnyPluginLoads) {
    struct Case {
        quova_app_racks::RackClassRef uid;
        std::string expected;
    };
    const Case cases[] = {
        {{}, std::string(kRackNeedsComponentClassText)},
        {quova_app_racks::RackClassRef::explicit_text(""), "shared rack requires an explicit VST3 class ID"},
        {quova_app_racks::RackClassRef::explicit_text("nope"), "invalid VST3 class ID \"nope\""},
    };
    for (const Case& c : cases) {
        auto request = duet_rack_request();
        request.rack.uid = c.uid;
        FakeRack rack;
        EXPECT_EQ(failure_text(request, rack.render()), c.expected);
        EXPECT_FALSE(rack.seen->has_value()) << c.expected;
    }
}

TEST(RackFreezeRender, EveryRouteBecomesAFrozenOutputAndTheStampRecordsWhereItWent) {
    auto request = duet_rack_request();
    FakeRack rack;
    auto rendered = render_rack_freeze(request, {}, rack.render());
    ASSERT_TRUE(rendered) << std::get<RackFreezeFailed>(rendered.error()).message;
    ASSERT_TRUE(rack.seen->has_value());
    EXPECT_EQ((*rack.seen)->routes.size(), 3u) << "one per member, then one per return";
    EXPECT_EQ((*rack.seen)->block_frames, 128u);
    EXPECT_EQ(rendered->artifacts.outputs().size(), 3u);
    ASSERT_EQ(rendered->destinations.size(), 3u);
    // Destinations keep the route order: index 0 is member part 0, index 1 the second member and
    // index 2 the return.
    EXPECT_EQ(rendered->destinations[0], rw::RackOutputDestination(rw::MemberPartDestination{0}));
    EXPECT_TRUE(std::holds_alternative<rw::RackReturnDestination>(rendered->destinations[2]));
    // Signatures are kept per member, so the return adds none: two here against three
    // destinations.
    ASSERT_EQ(rendered->member_midi_signatures.size(), 2u);

    const auto stamp = rack_stamp_for(request, *rendered);
    EXPECT_EQ(stamp.freeze_token, request.freeze_token);
    EXPECT_EQ(stamp.block_frames, 128u);
    // Changes the block size from 128 to 512 and drops the signatures and destinations; the
    // authority must still compare equal.
    auto other = stamp;
    other.block_frames = 512;
    other.member_midi_signatures.clear();
    other.destinations.clear();
    EXPECT_EQ(other.authority(), stamp.authority()) << "the render's shape is not its authority";
}

// A sampler that reports no tail of its own would otherwise be frozen with its last notes cut at the last event.
TEST(RackFreezeRender, TheFrozenRackRingsOnTwoSecondsPastItsLastEvent) {
    auto request = duet_rack_request();
    request.output.sample_rate = 44'100;
    FakeRack rack;
    ASSERT_TRUE(render_rack_freeze(request, {}, rack.render()));
    ASSERT_TRUE(rack.seen->has_value());
    // Guards the next check: with a score that had no events, the end would be 0 and the tail
    // alone would satisfy it.
    EXPECT_GT(*rack.events_end, 0u);
    // Two seconds at 44,100 Hz is 88,200 frames on top of the end frame the render saw.
    EXPECT_EQ((*rack.seen)->min_frames, *rack.events_end + 2 * 44'100);
}

TEST(RackFreezeRender, RendererErrorsAndCancellationPassThrough) {
    FakeRack broken{render::Vst3RenderError::hosting("worker gone")};
    EXPECT_EQ(failure_text(duet_rack_request(), broken.render()), "kavlo error: worker gone");
    FakeRack cancelled{render::Vst3RenderError::cancelled()};
    EXPECT_EQ(failure_text(duet_rack_request(), cancelled.render()), "cancelled");
}

// A render that reports progress 2 of 5 once and then polls until cancelled, which holds a job in
// its rendering phase for as long as a test needs. It dereferences the observer, so it must be
// given one.
RackRender rack_until_cancelled() {
    return
        [](const render::OfflineRackRequest&,
           const render::RenderObserver* observer) -> base::Result<render::OfflineRackRender, render::Vst3RenderError> {
            observer->progress(2, 5);
            while (!observer->cancelled()) {
                std::this_thread::sleep_for(1ms);
            }
            return base::fail(render::Vst3RenderError::cancelled());
        };
}

TEST(RackFreezeJobTest, RenderingShowsAtMostThirtySecondsAndBoundsEndAtTheDeadline) {
    auto job = RackFreezeJob::start(duet_rack_request(), rack_until_cancelled());
    EXPECT_EQ(job.parts(), (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(job.rack(), 7u);
    // The total stays 0 until the render thread reports 2 of 5, so leaving this loop proves that
    // rendering has begun.
    while (job.progress().second == 0) {
        std::this_thread::sleep_for(1ms);
    }
    const auto now = Clock::now();
    // The request's budget is 120 s, yet the text shows 30 s as the limit.
    EXPECT_EQ(job.status_text(now), "Rack freeze: Rendering audio (0 s / 30 s)");
    const auto start = job.window().started_at;
    EXPECT_EQ(job.phase_remaining_bound(RenderPhase::Rendering, start + 60s), 30s);
    // 60 s in with 375 s left puts the overall deadline 435 s after the start. Rendering at the
    // same moment is capped at 30 s, and at 436 s the deadline has passed, so the bound is 0 and
    // not negative.
    EXPECT_EQ(job.phase_remaining_bound(RenderPhase::WarmingUp, start + 60s), 375s);
    EXPECT_EQ(job.phase_remaining_bound(RenderPhase::Rendering, start + 436s), 0s);
}

TEST(FreezeSlotTest, WaitingSlotsEmptyOnCancelAndRunningJobsAreToldToStop) {
    FreezeSlot slot = PendingFreeze{WaitingForVoice{std::make_unique<FreezeRequest>(), 4}};
    EXPECT_EQ(freeze_render_state(slot), (FreezeRenderState{4, 0, 0}));
    EXPECT_TRUE(freeze_holds_part(slot, 4));
    // A waiting freeze has no phase to report, so there is no text.
    EXPECT_FALSE(freeze_phase_status_text(slot, Clock::now()));
    EXPECT_EQ(cancel_pending_freeze(slot, Clock::now()), 4u) << "its live voice is reopened";
    EXPECT_FALSE(slot);

    slot = PendingFreeze{WaitingForRack{std::make_unique<RackFreezeRequest>(duet_rack_request())}};
    EXPECT_TRUE(freeze_holds_part(slot, 0)) << "a member of the rack";
    EXPECT_FALSE(freeze_holds_part(slot, 2));
    EXPECT_EQ(freeze_render_state(slot), (FreezeRenderState{1, 0, 0})) << "the part that asked";
    // The waiting rack is dropped at once like the voice above, but no part is handed back.
    EXPECT_EQ(cancel_pending_freeze(slot, Clock::now()), std::nullopt);
    EXPECT_FALSE(slot);

    slot.emplace(RunningRackFreeze{RackFreezeJob::start(duet_rack_request(), rack_until_cancelled())});
    EXPECT_TRUE(freeze_holds_part(slot, 1));
    const auto now = Clock::now();
    EXPECT_EQ(cancel_pending_freeze(slot, now), std::nullopt);
    ASSERT_TRUE(slot) << "a running job stays until its outcome arrives";
    auto& job = std::get<RunningRackFreeze>(*slot).job;
    EXPECT_TRUE(job.cancel_requested());
    // rfind with position 0 is a prefix test; the limit after the slash is left open.
    EXPECT_EQ(freeze_phase_status_text(slot, now)->rfind("Rack freeze: Cancelling… (0 s / ", 0), 0u);
    std::optional<RackFreezeOutcome> outcome;
    // Cancelling only raises a request, so the outcome arrives later. The 5,000 tries of at least
    // 1 ms each make a job that ignores the request fail the test instead of hanging it.
    for (int i = 0; i < 5000 && !outcome; ++i) {
        outcome = job.try_finish();
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(std::holds_alternative<RackFreezeCancelled>(*outcome));
}

}  // namespace
