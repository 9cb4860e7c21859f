// Controllers of plug-ins whose processor plays on the audio thread: opening with latency priming, parameter and
// program changes through the lanes with receipts, and taking the processor back.
#include "kavlo/vst3/controller/realtime_controller.h"

#include <gtest/gtest.h>

#include <cmath>

#include "kavlo/script.h"
#include "kit/catalog.h"

namespace kavlo::controller {
namespace {

using kavlo::testing::component_id;
using kavlo::testing::Kind;
using kavlo::testing::Script;
using kavlo::testing::scripted_factory;
using OpenKind = ControllerRealtimeOpenError::Kind;
using State = ProgramSelectionObservation::State;

// The plug-in keeps recording into the script after opening, so the script has to outlive the
// returned controller and token. The tests get this by declaring it first.
base::Result<RealtimeOpened<float>, ControllerRealtimeOpenError> open(Kind kind, Script& script,
                                                                      ControllerOpenOptions options = {},
                                                                      std::size_t block = 64, bool prime = false) {
    return PluginController::open_realtime(scripted_factory(kind, script), component_id(kind), options, block,
                                           realtime::RealtimeCapacities{}, true, prime);
}

/// Renders one chunk of the lent processor, as the audio side would.
void play(realtime::RealtimeToken<float>& token, std::uint32_t frames = 64) {
    // Processing is started on the first call and left running, so a test can play several chunks
    // in a row. A failed ASSERT here returns from play() alone, not from the test that called it.
    if (!token.processing()) {
        ASSERT_TRUE(token.begin_processing());
    }
    ASSERT_TRUE(token.process_chunk_inner(frames, realtime::NoChunkInput<float>{}));
}

TEST(RealtimeController, OutOfRangeArgumentsOpenNothing) {
    struct Case {
        double sample_rate;
        std::size_t block;
        const char* text;
    };
    // The last row is 2147483648, one more than the largest 32-bit signed integer, and NAN stands
    // for the values that a plain comparison with zero could let through.
    const Case cases[] = {
        {0.0, 64, "sample rate must be finite and greater than zero"},
        {NAN, 64, "sample rate must be finite and greater than zero"},
        {48000, 0, "realtime block size must be in 1..=i32::MAX"},
        {48000, std::size_t{1} << 31, "realtime block size must be in 1..=i32::MAX"},
    };
    for (const auto& c : cases) {
        Script script;
        ControllerOpenOptions options;
        options.sample_rate = c.sample_rate;
        auto opened = open(Kind::Synth, script, options, c.block);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().kind, OpenKind::Open);
        EXPECT_EQ(opened.error().open.text, c.text);
        // Nothing was created by the factory, so the arguments were refused before the plug-in was
        // touched.
        EXPECT_TRUE(script.made.empty());
    }
}

TEST(RealtimeController, PrimingServesALatencyChangeButNotAChangeOfBuses) {
    Script latency;
    // The restart request is raised from inside a process call, so during opening it can come from
    // nothing but the priming block.
    latency.during_process = [](test_plugins::Plugin& p) { p.handler()->restartComponent(vst::kLatencyChanged); };
    auto opened = open(Kind::Gain, latency, {}, 64, true);
    ASSERT_TRUE(opened);
    EXPECT_EQ(latency.seen.size(), 1u);  // the priming block
    EXPECT_EQ(opened->controller.latency_frames(), 32u);
    // Finishing takes both halves by move: the controller and the token it lent out.
    ASSERT_TRUE(std::move(opened->controller).finish_realtime(std::move(opened->token)));

    Script buses;
    // A change of buses during priming makes opening fail, and the error carries the flags the
    // plug-in asked with.
    buses.during_process = [](test_plugins::Plugin& p) { p.handler()->restartComponent(vst::kIoChanged); };
    auto refused = open(Kind::Gain, buses, {}, 64, true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, OpenKind::RestartRequested);
    EXPECT_EQ(refused.error().restart_flags, vst::kIoChanged);
    // The component was already running when opening was refused, so it still has to be
    // terminated, exactly once.
    EXPECT_EQ(buses.log.matching("component.terminate").size(), 1u);
}

TEST(RealtimeController, ChangesTravelToTheProcessorAtTheStreamPosition) {
    Script script;
    auto opened = open(Kind::Synth, script);
    ASSERT_TRUE(opened);
    // The names refer to members of *opened, so moving from controller or token below empties
    // those members and no copy is involved.
    auto& [controller, token, handle] = *opened;
    // Playing one chunk first moves the stream past its start. The change made afterwards still
    // appears at offset 0, as offsets count from the start of the block.
    play(token);
    ASSERT_TRUE(controller.set_parameter(test_plugins::kGainParam, 0.25));
    // 1.5 lies outside the normalized range and is refused at once. The next block proves that it
    // was not queued: it holds one parameter with the single point 0.25.
    EXPECT_EQ(controller.set_parameter(test_plugins::kGainParam, 1.5).error().kind,
              RealtimeControlError::Kind::Controller);
    play(token);
    const auto& last = script.seen.back();
    ASSERT_EQ(last.parameters.size(), 1u);
    EXPECT_EQ(last.parameters[0].first, test_plugins::kGainParam);
    EXPECT_EQ(last.parameters[0].second, (std::vector<std::pair<vst::int32, double>>{{0, 0.25}}));
    // A value set through the controller is not handed back as an edit.
    EXPECT_TRUE(controller.take_parameter_edits().empty());
    EXPECT_EQ(controller.output_buses().size(), 1u);
    EXPECT_EQ(controller.units().size(), 1u);
    // The result is not kept, yet the view counts as open from here on, which is why the second
    // attempt is refused.
    ASSERT_TRUE(controller.open_view());
    EXPECT_EQ(controller.open_view().error(), ViewOpenError::AlreadyOpen);

    auto stopped = std::move(controller).finish_realtime(std::move(token));
    ASSERT_TRUE(stopped);
    // With the processor back, the stopped controller can save component state again, and
    // finishing it leads to a single terminate call.
    EXPECT_TRUE(stopped->save_component_state());
    EXPECT_TRUE(std::move(*stopped).finish());
    EXPECT_EQ(script.log.matching("component.terminate").size(), 1u);
}

TEST(RealtimeController, ASelectionIsAppliedByTheProcessorUnlessAParameterFollowsIt) {
    Script script;
    auto opened = open(Kind::Synth, script);
    ASSERT_TRUE(opened);
    auto& [controller, token, handle] = *opened;
    // Before the first selection there is nothing to observe, so the result is empty and not
    // Pending.
    EXPECT_FALSE(controller.program_selection_processor_observation());
    auto receipt = controller.select_program_with_receipt(vst::kRootUnitId, 2);
    // Two layers are checked: the outer result reports an error, the inner optional whether there
    // is a receipt.
    ASSERT_TRUE(receipt);
    ASSERT_TRUE(*receipt);
    EXPECT_EQ((*receipt)->parameter_id, test_plugins::kProgramParam);
    // The controller shows program 2 straight away, while the processor stays Pending until a
    // chunk has been rendered. The ticket ties both observations to this selection.
    EXPECT_EQ(controller.selected_program(vst::kRootUnitId), 2);
    EXPECT_EQ(controller.program_selection_processor_observation(),
              (ProgramSelectionObservation{State::Pending, (*receipt)->ticket}));
    play(token);
    EXPECT_EQ(controller.program_selection_processor_observation(),
              (ProgramSelectionObservation{State::Applied, (*receipt)->ticket}));

    auto second = controller.select_program_with_receipt(vst::kRootUnitId, 3);
    ASSERT_TRUE(second && *second);
    // No chunk is played between the selection and this change. The parameter overtakes the
    // waiting selection, which is then reported as Failed under its own ticket.
    ASSERT_TRUE(controller.set_parameter(test_plugins::kGainParam, 0.5));
    EXPECT_EQ(controller.program_selection_processor_observation(),
              (ProgramSelectionObservation{State::Failed, (*second)->ticket}));
    EXPECT_EQ(controller.select_program_with_receipt(vst::kRootUnitId, 9).error().kind,
              RealtimeControlError::Kind::Controller);
    ASSERT_TRUE(std::move(controller).finish_realtime(std::move(token)));
}

TEST(RealtimeController, ATokenOfAnotherControllerComesBackUnchanged) {
    Script ours_script;
    Script other_script;
    auto ours = open(Kind::Synth, ours_script);
    auto other = open(Kind::Synth, other_script);
    ASSERT_TRUE(ours && other);
    // Read before the token is moved away, so that the token in the error can be compared with it.
    std::uint64_t pair = other->token.pair();
    auto refused = std::move(ours->controller).finish_realtime(std::move(other->token));
    ASSERT_FALSE(refused);
    EXPECT_FALSE(refused.error().no_token_outstanding);
    EXPECT_EQ(refused.error().token.pair(), pair);
    // The refused call consumed ours->controller, so the one inside the error has to be used from
    // here on. Our own token was not part of that call and still fits it. The foreign token goes
    // back to its owner in the same way, and both plug-ins are finished.
    auto back = std::move(refused.error().controller).finish_realtime(std::move(ours->token));
    ASSERT_TRUE(back);
    ASSERT_TRUE(std::move(other->controller).finish_realtime(std::move(refused.error().token)));
}

}  // namespace
}  // namespace kavlo::controller
