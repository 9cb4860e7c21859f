// Preparation and block processing, through our test plug-ins made in process with a script.
#include "kavlo/vst3/prepared.h"

#include <gtest/gtest.h>

#include "kavlo/script.h"

namespace kavlo::prepared {
namespace {

using kavlo::testing::changed;
using kavlo::testing::component_id;
using kavlo::testing::Kind;
using kavlo::testing::Script;
using kavlo::testing::scripted_factory;
using test_plugins::BusSpec;
using test_plugins::Description;

struct Made {
    factory::PluginFactory factory;
    hostside::HostRef<hostside::app::HostApplication> host = hostside::app::make_host_application();
};

/// An initialized component of a description, ready to prepare.
ActivePlugin initialized(std::shared_ptr<const Description> description, Script& script) {
    auto factory = scripted_factory(description, script);
    auto component = factory.create<vst::IComponent>(component_id(*description)).value();
    auto host = hostside::app::make_host_application();
    // EXPECT is used because ASSERT returns from the function without a value, which does not
    // compile in one that returns an ActivePlugin.
    EXPECT_EQ(component->initialize(host->unknown()), vst::kResultOk);
    // The processor interface is queried while `component` still holds the object; the return then
    // moves both references into the result.
    auto processor = vst::query<vst::IAudioProcessor>(component.get());
    return ActivePlugin(nullptr, std::move(processor.ref), std::move(component));
}

PrepareConfig config(std::size_t max_block = 64, SampleFormat format = SampleFormat::F32) {
    PrepareConfig c;
    c.sample_rate = 48000;
    c.max_block_frames = max_block;
    c.sample_format = format;
    return c;
}

Prepared<float>& as32(base::Result<PreparedProcessor, PrepareError>& made) {
    // The variant holds one alternative per sample format, and std::get throws if the preparation
    // was not made for F32. The reference points into `made`, which must outlive it.
    return std::get<Prepared<float>>(made.value());
}

TEST(Prepare, OverReportedOutputBusesAreDroppedOnlyWhenEveryLaterOneIsRefused) {
    Script script;
    script.audio_output_count = 3;
    script.audio_output_refused_from = 1;  // the gain has one output bus; 1 and 2 answer kInvalidArgument
    // The plug-in claims three outputs but refuses 1 and 2. The refusals run to the end of the
    // list, so the count is cut to 1 instead of failing the preparation.
    auto made = prepare(initialized(test_plugins::describe(Kind::Gain), script), config());
    ASSERT_TRUE(made);
    EXPECT_EQ(as32(made).audio_outputs().size(), 1u);

    Script refused;
    refused.audio_output_count = 3;
    refused.audio_output_refused_from = 0;  // no output at all, then: required
    auto none = prepare(initialized(test_plugins::describe(Kind::Gain), refused), config());
    EXPECT_EQ(none.error().kind, PrepareError::Kind::NoAudioOutputBus);
}

TEST(Prepare, APluginWithoutAudioOutputsNeedsTheEventAwarePreparation) {
    auto events_only = changed(Kind::Synth, [](Description& d) { d.audio_outputs.clear(); });
    Script a;
    EXPECT_EQ(prepare(initialized(events_only, a), config()).error().kind, PrepareError::Kind::NoAudioOutputBus);
    EXPECT_EQ(a.log.count("component.terminate"), 1u);  // the refused plug-in is torn down
    Script b;
    // The description that prepare refused passes here, since an event output can stand in for the
    // missing audio output. It must then be marked active.
    auto made = prepare_event_aware(initialized(events_only, b), config());
    ASSERT_TRUE(made);
    EXPECT_TRUE(as32(made).event_outputs().at(0).active);
}

TEST(Prepare, ArrangementsAreConfirmedOnlyWhenThePluginReportsThemAll) {
    Script refusing;
    refusing.refuse_arrangements = true;
    auto made = prepare(initialized(test_plugins::describe(Kind::Gain), refusing), config());
    ASSERT_TRUE(made);
    // If the plug-in will not tell its arrangements, none are proposed to it, and the bus record
    // keeps an empty arrangement instead of an assumed one.
    EXPECT_EQ(refusing.log.count("component.setBusArrangements"), 0u);
    EXPECT_FALSE(as32(made).audio_outputs()[0].speaker_arrangement);

    // Declining the proposal with kResultFalse or kNotImplemented is tolerated, and the output is
    // still recorded as stereo. kInvalidArgument is a real failure and ends the preparation, with
    // the call's name and the result 2 in the error.
    for (vst::tresult answer : {vst::kResultFalse, vst::kNotImplemented, vst::kInvalidArgument}) {
        Script script;
        script.results["component.setBusArrangements"] = answer;
        auto result = prepare(initialized(test_plugins::describe(Kind::Gain), script), config());
        if (answer == vst::kInvalidArgument) {
            EXPECT_EQ(result.error(), (PrepareError{PrepareError::Kind::Call, {"set_bus_arrangements", 2}}));
        } else {
            ASSERT_TRUE(result) << answer;
            EXPECT_EQ(as32(result).audio_outputs()[0].speaker_arrangement, vst::kStereo);
        }
    }
}

TEST(Prepare, StateComesFirstAndAFailureTearsThePluginDown) {
    Script script;
    // Even kResultFalse is fatal for the state, unlike for the bus arrangements, so the plug-in
    // never runs with settings other than those asked for.
    script.results["component.component_setState"] = vst::kResultFalse;
    auto c = config();
    std::vector<std::uint8_t> state{1, 2, 3};
    c.state = state;
    auto made = prepare(initialized(test_plugins::describe(Kind::Gain), script), c);
    EXPECT_EQ(made.error(), (PrepareError{PrepareError::Kind::Call, {"set_state", 1}}));
    EXPECT_EQ(script.log.matching("component.").back(), "component.terminate");
    // No question about the sample size was logged, which proves that the state is handed over
    // before the format is negotiated.
    EXPECT_EQ(script.log.count("component.canProcessSampleSize"), 0u);
    EXPECT_EQ(script.made.size(), 1u);
}

TEST(Prepare, EachFailingCallIsNamedAndUndoneInReverse) {
    struct Case {
        const char* call;
        const char* name;
        std::vector<std::string> tail;  // the last component calls
    };
    // A step that fails is not itself undone, only the ones before it. A failed setActive is thus
    // followed directly by terminate, while a failed setProcessing is followed by a second
    // setActive that switches the component off again, then by terminate.
    const Case cases[] = {
        {"setupProcessing", "setup_processing", {"component.setupProcessing", "component.terminate"}},
        {"setActive", "set_active", {"component.setActive", "component.terminate"}},
        {"setProcessing",
         "set_processing",
         {"component.setActive", "component.setProcessing", "component.setActive", "component.terminate"}},
    };
    for (const auto& c : cases) {
        Script script;
        script.results[std::string("component.") + c.call] = vst::kInternalError;
        auto made = prepare(initialized(test_plugins::describe(Kind::Gain), script), config());
        ASSERT_FALSE(made) << c.call;
        EXPECT_EQ(made.error().call, (CallFailure{c.name, vst::kInternalError}));
        auto calls = script.log.matching("component.");
        // Only the end of the log is compared, as the earlier calls are the same setup for every
        // case. The cast is there because iterator offsets are signed.
        std::vector<std::string> tail(calls.end() - static_cast<std::ptrdiff_t>(c.tail.size()), calls.end());
        EXPECT_EQ(tail, c.tail) << c.call;
    }
    Script refused;
    // A no to this question is reported as an unsupported format, carrying the format that was
    // asked for, and not as a failed call.
    refused.results["component.canProcessSampleSize"] = vst::kResultFalse;
    auto c = config(64, SampleFormat::F64);
    EXPECT_EQ(prepare(initialized(test_plugins::describe(Kind::Gain), refused), c).error(),
              (PrepareError{PrepareError::Kind::UnsupportedSampleFormat, {}, SampleFormat::F64}));
}

TEST(Prepare, EventInputsAreActivatedButOnlyEventAwarePreparationsMarkThem) {
    for (bool event_aware : {false, true}) {
        Script script;
        auto plugin = initialized(test_plugins::describe(Kind::Synth), script);
        auto made =
            event_aware ? prepare_audio_event_aware(std::move(plugin), config()) : prepare(std::move(plugin), config());
        ASSERT_TRUE(made);
        auto& p = as32(made);
        int event_inputs = 0;
        int event_outputs = 0;
        // Counts what the plug-in was told, apart from what the preparation's bus records say. A
        // call that switches a bus off adds 0.
        for (const auto& [media, direction, index, on] : script.bus_activations) {
            if (media == vst::kEvent) {
                (direction == vst::kInput ? event_inputs : event_outputs) += on ? 1 : 0;
            }
        }
        EXPECT_EQ(event_inputs, 1);
        EXPECT_EQ(event_outputs, event_aware ? 1 : 0);
        // In a plain preparation the two views differ on purpose: the plug-in has its event input
        // switched on, yet the record says inactive. The event output is left off in both.
        EXPECT_EQ(p.event_inputs()[0].active, event_aware);
        EXPECT_EQ(p.event_outputs()[0].active, event_aware);
        EXPECT_TRUE(p.audio_outputs()[0].active);
    }
}

TEST(Prepare, AZeroBlockBoundBecomesOneAndNotImplementedProcessingCountsAsOn) {
    Script script;
    script.results["component.setProcessing"] = vst::kNotImplemented;
    // A bound of 0 is raised to 1 before storage is sized, so each output channel holds one
    // sample. Processing is marked as on although the plug-in answered kNotImplemented, because
    // that answer is not taken as a refusal.
    auto made = prepare(initialized(test_plugins::describe(Kind::Gain), script), config(0));
    ASSERT_TRUE(made);
    auto& p = as32(made);
    EXPECT_EQ(p.max_block_frames(), 1u);
    EXPECT_TRUE(p.owner().plugin.processing);
    EXPECT_EQ(p.output_storage()[0].channel(0).size(), 1u);
}

// Prepares a gain with a bound of 16 frames for each test. The order of the members matters:
// `made` is built from `description` and `script`, and `p` refers into `made`. Destruction runs
// the other way, so the plug-in is torn down while the script it logs to still exists.
class Blocks : public ::testing::Test {
  protected:
    // Two stereo input buses and a bus of 70 channels, to show silence flags beyond 64.
    std::shared_ptr<const Description> description = changed(Kind::Gain, [](Description& d) {
        d.audio_inputs = {{"Main", 2}, {"Side", 2, vst::kAux}, {"Wide", 70, vst::kAux}};
    });
    Script script;
    base::Result<PreparedProcessor, PrepareError> made = prepare(initialized(description, script), config(16));
    Prepared<float>& p = as32(made);

    base::Result<void, ProcessBlockError> run(std::size_t frames, BlockInput<float> input = BusesInput<float>{},
                                              std::size_t total = 0, std::span<const ParamPoint> points = {}) {
        PreparedBlock<float> block;
        block.frames = frames;
        block.input = input;
        // A total of 0 stands for "as many as `frames`". Passing another value lets a test ask for
        // input longer than the block.
        block.input_total = total == 0 ? frames : total;
        block.param_points = points;
        return p.process_block(block);
    }
};

TEST_F(Blocks, TheFrameCountMustLieWithinThePreparedBound) {
    EXPECT_EQ(run(0).error(), (ProcessBlockError{ProcessBlockError::Kind::FrameCount, 0, 16}));
    EXPECT_EQ(message(run(17).error()), "frame count 17 is outside the prepared bound 1..=16");
    // Both ends of the range are allowed, and the two refusals before this call have not harmed
    // the preparation.
    EXPECT_TRUE(run(16));
}

TEST_F(Blocks, InputIsValidatedAndStagedAndEverythingElseIsSilence) {
    std::vector<float> ones(4, 1.0f);
    std::vector<float> twos(4, 2.0f);
    std::span<const float> side[2] = {twos, twos};
    // Only bus 1 is supplied; buses 0 and 2 are left for the preparation to fill with silence.
    audio_input::BusInput<float> buses[1] = {{1, side}};
    ASSERT_TRUE(run(4, BusesInput<float>{buses}));
    const auto& seen = script.seen.back();
    // One bit per silent channel: bus 0 has two, giving 0x3, and bus 1 carries sound, giving 0.
    // Bus 2 has 70 channels but the mask only 64 bits, so all are set and channels 64 to 69 have
    // no flag.
    EXPECT_EQ(seen.input_silence, (std::vector<std::uint64_t>{0x3, 0, ~std::uint64_t{0}}));
    EXPECT_EQ(seen.output_silence, (std::vector<std::uint64_t>{0x3}));
    EXPECT_EQ(seen.first_input_samples[0], 0.0);
    // The samples are numbered across buses: index 0 is the first channel of bus 0, and index 2
    // the first channel of bus 1, which received the twos.
    EXPECT_EQ(seen.first_input_samples[2], 2.0);

    std::vector<float> longer(5, 1.0f);
    // Input given by bus must match the length exactly, so 5 frames for a block of 4 are refused,
    // although the flat form below accepts them.
    std::span<const float> one_long[2] = {longer, ones};
    audio_input::BusInput<float> too_long[1] = {{0, one_long}};
    EXPECT_EQ(message(run(4, BusesInput<float>{too_long}).error()),
              "invalid audio input: audio input bus 0 channel 0 has 5 frames; expected 4");
    audio_input::BusInput<float> reversed[2] = {{1, side}, {0, side}};
    EXPECT_EQ(message(run(4, BusesInput<float>{reversed}).error()),
              "invalid audio input: audio input buses are not strictly ordered: 1 then 0");

    // Flat: every channel of every bus; longer channels are fine, one channel too many is not.
    std::vector<std::span<const float>> flat(74, std::span<const float>(longer));
    // The counts split the flat list into buses: 2 + 2 + 70 = 74 channels. With a 75th, the error
    // names the last bus but gives the totals of the whole list.
    std::size_t counts[3] = {2, 2, 70};
    EXPECT_TRUE(run(4, FlatInput<float>{flat, counts}));
    flat.push_back(longer);
    EXPECT_EQ(message(run(4, FlatInput<float>{flat, counts}).error()),
              "invalid audio input: audio input bus 2 has 75 channels; expected 74");
    flat.pop_back();
    // The channels are measured against the input total of 12, not the 4 frames of the block, so 5
    // are now too few.
    EXPECT_EQ(message(run(4, FlatInput<float>{flat, counts}, 12).error()),
              "invalid audio input: audio input bus 0 channel 0 has 5 frames; expected 12");
}

TEST_F(Blocks, PointsOfOneParameterShareAQueueInOrder) {
    // Each point is a parameter id, a frame offset and a value. The three points make two queues,
    // for ids 0 and 5, and the points of id 0 arrive at offsets 3 and 1 but are delivered as 1,
    // then 3.
    ParamPoint points[3] = {{0, 3, 0.25}, {5, 0, 1.0}, {0, 1, 0.5}};
    ASSERT_TRUE(run(4, BusesInput<float>{}, 0, points));
    const auto& parameters = script.seen.back().parameters;
    ASSERT_EQ(parameters.size(), 2u);
    EXPECT_EQ(parameters[0].first, 0u);
    EXPECT_EQ(parameters[0].second, (std::vector<std::pair<vst::int32, double>>{{1, 0.5}, {3, 0.25}}));
}

TEST_F(Blocks, AFailedProcessIsReportedAndTheNextBlockStartsClean) {
    script.results["component.process"] = 1;
    EXPECT_EQ(message(run(4).error()), "plug-in call `process` failed with result 1");
    script.results.clear();
    // A failed process call does not suspend the preparation; once the plug-in answers normally,
    // the next block goes through.
    EXPECT_TRUE(run(4));
}

TEST(PreparedLifecycle, DeactivateStopsThenDeactivatesAndRestartKeepsProcessing) {
    Script script;
    auto made = prepare(initialized(test_plugins::describe(Kind::Gain), script), config());
    auto& p = as32(made);
    ASSERT_TRUE(p.restart_after_warmup());
    EXPECT_TRUE(p.owner().plugin.processing);
    EXPECT_TRUE(p.owner().plugin.active);
    // Clearing the log leaves only the calls of deactivate, which run in the opposite order to
    // starting, where setActive precedes setProcessing.
    script.log.clear();
    EXPECT_FALSE(p.deactivate());
    EXPECT_EQ(script.log.entries(), (std::vector<std::string>{"component.setProcessing", "component.setActive"}));

    Script failing;
    auto again = prepare(initialized(test_plugins::describe(Kind::Gain), failing), config());
    auto& q = as32(again);
    // The failure is scripted after the preparation succeeded, so only the restart meets it.
    failing.results["component.setActive"] = vst::kResultFalse;
    auto restarted = q.restart_after_warmup();
    EXPECT_EQ(message(restarted.error()),
              "the preparation is suspended by a failed `set_active` (result 1); it cannot process");
    PreparedBlock<float> block;
    // One frame is within the bound, so the refusal can only come from the suspension.
    block.frames = 1;
    block.input_total = 1;
    EXPECT_EQ(q.process_block(block).error().kind, ProcessBlockError::Kind::Suspended);
}

}  // namespace
}  // namespace kavlo::prepared
