/*
 * Checks how one part is rendered to frozen audio, first directly through render_freeze and then
 * as a FreezeJob running in the background. The instrument is a function passed in, so the tests
 * choose what it returns, reports or throws without loading a plug-in. A request gives the score,
 * the part and the assignment; its RenderWindow sets the budget and the later deadline. A job is
 * polled with try_finish, and its status text and cancellation bound follow from the phase and
 * these two limits.
 */
#include "quova/app/freeze/job/part_freeze_job.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "quova/app/export/fixtures.h"
#include "quova/app/support/background_cleanup.h"

namespace {

using namespace quova_app_freeze_job;
using namespace std::chrono_literals;
namespace render = quova_audio::vst3_render;

/// How long a dropped job's cleanup thread may take to end, on a loaded machine and under a sanitizer.
constexpr std::chrono::seconds kCleanupLimit{60};

// A request that renders as it stands: part 1 is in the two-part score, the uid is a valid class
// ID, and the stereo default is left alone. Each test then spoils or changes just the field it is
// about.
FreezeRequest duet_request() {
    FreezeRequest request;
    request.score_text = export_fixtures::duet_score("Flute", "Oboe");
    request.part = 1;
    request.uid = "0123456789ABCDEF0123456789ABCDEF";
    request.path = "/plugins/synth.vst3";
    request.budget = 120s;
    request.block_frames = 256;
    return request;
}

// The parsed ID is used without a check, so the literal must stay a valid class ID of 32 hex
// digits.
quova_app_racks::SharedComponent some_component() {
    return std::make_shared<const quova_audio::instrument_component::InstrumentComponent>(
        quova_audio::instrument_component::InstrumentComponent::vst3(
            "/plugins/synth.vst3", *kavlo::id::ClassId::from_str("0123456789ABCDEF0123456789ABCDEF")));
}

/// An instrument that renders the given samples and records what it was asked for.
struct FixedInstrument {
    std::vector<float> pcm;
    // Shared, because the render function is copied about while the test keeps reading this one
    // object.
    std::shared_ptr<render::StemRenderRequest> seen = std::make_shared<render::StemRenderRequest>();
    [[nodiscard]] InstrumentRender render() const {
        // Samples and record are captured by value, so the function remains usable after its
        // FixedInstrument is gone, as in the calls that build one on the spot.
        return [pcm = pcm, seen = seen](
                   render::StemRenderRequest request,
                   const render::RenderObserver*) -> base::Result<std::vector<float>, render::Vst3RenderError> {
            *seen = std::move(request);
            return pcm;
        };
    }
};

// Turns the result into one text, so that tables can hold success, cancellation and failure in a
// single column. Cancellation is tested first, as it carries no message.
std::string render_text(const FreezeRequest& request, const InstrumentRender& instrument) {
    auto rendered = render_freeze(request, {}, instrument);
    if (rendered) {
        return "rendered";
    }
    if (std::holds_alternative<FreezeCancelled>(rendered.error())) {
        return "cancelled";
    }
    return std::get<FreezeFailed>(rendered.error()).message;
}

// An exact component must sound: 1e-7 still counts as silence and 2e-7 as sound. A uid with a path
// may render silence, since there the same check is not made. With neither, or with a uid that
// can't be parsed, the instrument's audible 0.5 does not help and the request fails.
TEST(PartFreezeRender, TheAssignmentDecidesThePathAndOnlyAnExactComponentMustSound) {
    struct Case {
        const char* name;
        bool component;
        const char* uid;
        float sample;
        std::string expected;
    };
    const Case cases[] = {
        {"component, silent", true, "", 0.0f, std::string(kSilentRenderText)},
        {"component, below the threshold", true, "", 1e-7f, std::string(kSilentRenderText)},
        {"component, audible", true, "", 2e-7f, "rendered"},
        {"uid and path, silent", false, "0123456789ABCDEF0123456789ABCDEF", 0.0f, "rendered"},
        {"neither", false, "", 0.5f, std::string(kLegacyAssignmentText)},
        {"not a class id", false, "zz", 0.5f, "invalid VST3 class ID \"zz\""},
    };
    for (const Case& c : cases) {
        FreezeRequest request = duet_request();
        request.uid = c.uid;
        if (c.component) {
            request.component = some_component();
        }
        FixedInstrument instrument{std::vector<float>(64, c.sample)};
        EXPECT_EQ(render_text(request, instrument.render()), c.expected) << c.name;
    }
}

TEST(PartFreezeRender, TheInstrumentGetsTheRequestsShapeAndClass) {
    FreezeRequest request = duet_request();
    request.sample_rate = 44'100;
    request.channels = 1;
    request.plugin_state = quova_app_racks::SharedPluginState({1, 2, 3});
    FixedInstrument instrument{{0.5f}};
    // Must hold before the record is read: if rendering fails early, the instrument is never
    // called and the record keeps its defaults.
    ASSERT_EQ(render_text(request, instrument.render()), "rendered");
    const auto& seen = *instrument.seen;
    EXPECT_EQ(seen.bundle, request.path);
    ASSERT_TRUE(seen.class_id);
    EXPECT_EQ(seen.class_id->text(), request.uid);
    EXPECT_EQ(seen.sample_rate, 44'100u);
    EXPECT_EQ(seen.channels, 1u);
    EXPECT_EQ(seen.block_frames, 256u);
    EXPECT_EQ(seen.state, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_FALSE(seen.smf.empty());
}

// The score has two parts, so part 7 has no stem. Mono by itself is allowed, as the test above
// shows; only together with an effect is it refused.
TEST(PartFreezeRender, MissingStemsAndMonoEffectsFail) {
    FreezeRequest no_part = duet_request();
    no_part.part = 7;
    EXPECT_EQ(render_text(no_part, FixedInstrument{{0.5f}}.render()), kNoStemText);

    FreezeRequest mono = duet_request();
    mono.channels = 1;
    mono.effects.push_back({.id = 1, .component = *some_component(), .name = "Reverb"});
    EXPECT_EQ(render_text(mono, FixedInstrument{{0.5f}}.render()), kEffectsNeedStereoText);
}

// The renderer's own cancellation must come out as FreezeCancelled, or the user would be told of a
// failure after stopping the render. Other errors keep their text unchanged.
TEST(PartFreezeRender, RendererErrorsPassThroughAndItsCancellationIsNoFailure) {
    const InstrumentRender cancelled =
        [](render::StemRenderRequest,
           const render::RenderObserver*) -> base::Result<std::vector<float>, render::Vst3RenderError> {
        return base::fail(render::Vst3RenderError::cancelled());
    };
    const InstrumentRender broken =
        [](render::StemRenderRequest,
           const render::RenderObserver*) -> base::Result<std::vector<float>, render::Vst3RenderError> {
        return base::fail(render::Vst3RenderError::hosting("no such bundle"));
    };
    EXPECT_EQ(render_text(duet_request(), cancelled), "cancelled");
    EXPECT_EQ(render_text(duet_request(), broken), "kavlo error: no such bundle");
}

TEST(PartFreezeStamp, CopiesTheRequestAndLeavesTheSidecarFieldsUnset) {
    FreezeRequest request = duet_request();
    request.source_revision = 9;
    // More than 16 bits can hold: a plain cast would turn 70,000 into 4,464, while the stamp stops
    // at 65,535.
    request.channels = 70'000;
    request.swing_percent = 60;
    request.plugin_state = quova_app_racks::SharedPluginState({4, 5});
    const auto stamp = stamp_for(request);
    EXPECT_EQ(stamp.midi_engine_revision, "stavel-v0.7.1+orvik-v1.4.0");
    EXPECT_EQ(stamp.uid, request.uid);
    EXPECT_EQ(stamp.path, "/plugins/synth.vst3");
    EXPECT_EQ(stamp.source_revision, 9u);
    EXPECT_EQ(stamp.state_hash, request.plugin_state.content_hash());
    EXPECT_EQ(stamp.effects_hash, 0u);
    EXPECT_EQ(stamp.pcm_hash, 0u);
    EXPECT_EQ(stamp.peak_scale, 1.0f);
    EXPECT_EQ(stamp.swing_percent, 60);
    EXPECT_EQ(stamp.channels, 65'535) << "limited to what the sidecar can hold";
}

// The worker's margin is 315 s. A wish for 4,000 s is cut to 3,285 s, which with the margin gives
// one hour; 120 s gives 435 s. Past the deadline the remaining time is 0 and not negative, 500 s
// being 65 s too late.
TEST(RenderWindowTest, TheBudgetIsCappedAndTheDeadlineAddsTheWorkersMargin) {
    const auto now = Clock::now();
    const auto capped = RenderWindow::starting(now, 4000s);
    EXPECT_EQ(capped.budget, 3285s);
    EXPECT_EQ(capped.deadline(), 3600s);
    const auto short_one = RenderWindow::starting(now, 120s);
    EXPECT_EQ(short_one.deadline(), 435s);
    EXPECT_EQ(short_one.remaining_at(now + 500s), 0s);
}

/// An instrument that reports one block and then runs until it is cancelled.
InstrumentRender until_cancelled() {
    return [](render::StemRenderRequest,
              const render::RenderObserver* observer) -> base::Result<std::vector<float>, render::Vst3RenderError> {
        // The phase goes out before the progress, so a test that has seen the progress can count
        // on the phase being set.
        observer->phase(render::RenderPhase::WarmingUp);
        observer->progress(1, 10);
        while (!observer->cancelled()) {
            std::this_thread::sleep_for(1ms);
        }
        return base::fail(render::Vst3RenderError::cancelled());
    };
}

// Polls for at least five seconds and then gives back an empty outcome, so a job that hangs fails
// the caller's ASSERT instead of blocking the whole run.
template <class Job>
auto wait_for_outcome(Job& job) {
    for (int i = 0; i < 5000; ++i) {
        if (auto outcome = job.try_finish()) {
            return outcome;
        }
        std::this_thread::sleep_for(1ms);
    }
    return decltype(job.try_finish()){};
}

TEST(PartFreezeJob, ARunningRenderShowsItsPhaseAndCancelsOnce) {
    auto job = FreezeJob::start(duet_request(), until_cancelled());
    EXPECT_EQ(job.part(), 1u);
    // The total is 0 until the instrument reports, and then 10. Cancelling sooner could end the
    // render before it had shown any phase.
    while (job.progress().second == 0) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(job.progress(), (std::pair<std::uint32_t, std::uint32_t>{1, 10}));
    const auto now = Clock::now();
    EXPECT_EQ(job.status_text(now), "Freeze: Rendering audio (0 s / 2 min)") << "rendering shows the budget";

    job.cancel(now);
    const auto first = job.cancel_status();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->bound, 30s) << "minutes of budget left: at most 30 s";
    // A second cancel changes nothing. If it moved the start, the 5 s in the status below would
    // read 0 s, and repeated clicks would keep pushing the bound away.
    job.cancel(now + 5s);
    EXPECT_EQ(job.cancel_status()->cancelled_at, first->cancelled_at);
    EXPECT_EQ(job.status_text(now + 5s), "Freeze: Cancelling… (5 s / 30 s)");

    auto outcome = wait_for_outcome(job);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(std::holds_alternative<FreezeCancelled>(*outcome));
}

// Phase and times are passed in, so the results do not depend on how far the worker has got.
// Rendering is bound by the budget: 120 s less 1 s leaves 119 s, cut to 30 s, and less 110 s
// leaves 10 s. Loading is bound by the deadline: 435 s less 415 s leaves 20 s.
TEST(PartFreezeJob, BoundsFollowThePhaseAndTheDeadline) {
    auto job = FreezeJob::start(duet_request(), FixedInstrument{{0.5f}}.render());
    const auto start = job.window().started_at;
    // Rendering with 5 minutes of budget left.
    EXPECT_EQ(job.cancellation_bound(RenderPhase::Rendering, start, start + 1s), 30s);
    // Loading 20 s before the 435 s deadline.
    EXPECT_EQ(job.cancellation_bound(RenderPhase::LoadingComponent, start, start + 415s), 20s);
    // At 500 s both the budget and the deadline are over, and the bound stops at 0.
    EXPECT_EQ(job.cancellation_bound(RenderPhase::Rendering, start, start + 500s), 0s);
    // Rendering with 10 s of budget left.
    EXPECT_EQ(job.cancellation_bound(RenderPhase::Rendering, start, start + 110s), 10s);
    auto outcome = wait_for_outcome(job);
    ASSERT_TRUE(outcome);
    ASSERT_TRUE(std::holds_alternative<FreezeFrozen>(*outcome));
    EXPECT_EQ(std::get<FreezeFrozen>(*outcome).pcm, std::vector<float>{0.5f});
}

// An exception that left the worker's thread would end the program. The job has to turn it into a
// failure that try_finish can deliver, with a fixed text because the renderer gave none.
TEST(PartFreezeJob, ARenderThatDiesWithoutAnAnswerIsAFailure) {
    const InstrumentRender dies = [](render::StemRenderRequest, const render::RenderObserver*)
        -> base::Result<std::vector<float>, render::Vst3RenderError> { throw std::bad_alloc(); };
    auto job = FreezeJob::start(duet_request(), dies);
    auto outcome = wait_for_outcome(job);
    ASSERT_TRUE(outcome);
    ASSERT_TRUE(std::holds_alternative<FreezeFailed>(*outcome));
    EXPECT_EQ(std::get<FreezeFailed>(*outcome).message, kPartRendererSilentText);
}

// This instrument reports no phase, so the job stays at loading and shows the 435 s deadline
// rather than the 120 s budget. The inner block destroys the job while the render still runs.
TEST(PartFreezeJob, AFreshJobShowsLoadingAgainstTheDeadlineAndStopsOnceDropped) {
    const InstrumentRender quiet =
        [](render::StemRenderRequest,
           const render::RenderObserver* observer) -> base::Result<std::vector<float>, render::Vst3RenderError> {
        while (!observer->cancelled()) {
            std::this_thread::sleep_for(1ms);
        }
        return base::fail(render::Vst3RenderError::cancelled());
    };
    {
        auto job = FreezeJob::start(duet_request(), quiet);
        // Asking for the very moment of the start gives 0 s however slow the machine is.
        EXPECT_EQ(job.status_text(job.window().started_at), "Freeze: Loading component (0 s / 435 s)");
    }
    // Dropped while running, the render is told to stop and is finished on a cleanup thread. Left running, it would
    // still be reading the score when the program's libraries are torn down at its end.
    EXPECT_TRUE(quova_app_support::background_cleanup::settle(kCleanupLimit)) << "the dropped render never ended";
}

}  // namespace
