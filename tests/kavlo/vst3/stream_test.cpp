// In-process streams over our test plug-ins: configuration, checks of a block, the transport, audio through
// both sample widths, emitted events and finishing.
#include "kavlo/vst3/stream.h"

#include <gtest/gtest.h>

#include <cmath>

#include "kavlo/script.h"

namespace kavlo::stream {
namespace {

using kavlo::testing::changed;
using kavlo::testing::component_id;
using kavlo::testing::Kind;
using kavlo::testing::Script;
using kavlo::testing::scripted_factory;
namespace vst = sys::vst;

// A valid configuration to start from; the tests alter single fields or pass a larger block size.
StreamConfig config(std::size_t max_block = 256) {
    StreamConfig c;
    c.sample_rate = 48000;
    c.max_block_frames = max_block;
    return c;
}

// The synth is opened through the event-aware entry point and the other kinds through the plain
// one, which matters for capturing emitted events. The script must outlive the stream, since the
// plug-in writes to it on each block.
template <class S = float>
InProcessStream<S> open_stream(Kind kind, Script& script, StreamConfig c = config()) {
    auto made = kind == Kind::Synth
                    ? InProcessStream<S>::open_audio_event_aware(scripted_factory(kind, script), component_id(kind), c)
                    : InProcessStream<S>::open(scripted_factory(kind, script), component_id(kind), c);
    EXPECT_TRUE(made) << (made ? "" : message(made.error()));
    return std::move(*made);
}

TEST(PluginStream, ConfigurationsAreCheckedInOrderBeforeAnythingIsMade) {
    struct Case {
        std::function<void(StreamConfig&)> change;
        const char* reason;
    };
    const Case cases[] = {
        {[](StreamConfig& c) { c.sample_rate = NAN; }, "sample rate must be finite and greater than zero"},
        {[](StreamConfig& c) { c.sample_rate = -1; }, "sample rate must be finite and greater than zero"},
        {[](StreamConfig& c) { c.max_block_frames = 0; }, "max block frames must be in 1..=i32::MAX"},
        {[](StreamConfig& c) { c.max_block_frames = std::size_t{1} << 31; },
         "max block frames must be in 1..=i32::MAX"},
        {[](StreamConfig& c) { c.tempo = 0; }, "tempo must be finite and greater than zero"},
        {[](StreamConfig& c) { c.numerator = 0; }, "time signature fields must be at least one"},
        {[](StreamConfig& c) {
             // Two fields are wrong at once, and the message names the sample rate, so that one is
             // checked before the time signature.
             c.sample_rate = 0;
             c.numerator = 0;
         },
         "sample rate must be finite and greater than zero"},
    };
    for (const auto& c : cases) {
        Script script;
        StreamConfig cfg = config();
        c.change(cfg);
        auto made = PluginStream::open(scripted_factory(Kind::Gain, script), component_id(Kind::Gain), cfg);
        ASSERT_FALSE(made);
        EXPECT_EQ(message(made.error()), std::string("invalid stream configuration: ") + c.reason);
        // An empty record means that the factory was not asked to make anything.
        EXPECT_TRUE(script.made.empty());
    }
}

TEST(PluginStream, OpeningFailuresNameTheCallAndLeaveNothingAlive) {
    Script init;
    init.results["component.initialize"] = vst::kResultFalse;
    auto made = PluginStream::open(scripted_factory(Kind::Gain, init), component_id(Kind::Gain), config());
    EXPECT_EQ(message(made.error()), "plug-in call `initialize` failed with result 1");
    // A component that refused to initialize is not terminated. The case without an output bus
    // below differs: there initialize succeeded, so exactly one terminate has to follow.
    EXPECT_EQ(init.log.count("component.terminate"), 0u);

    Script no_output;
    // Without audio outputs the synth initializes normally, and the stream then refuses it because
    // there is no bus to render into.
    auto events_only = changed(Kind::Synth, [](test_plugins::Description& d) { d.audio_outputs.clear(); });
    auto no_bus = PluginStream::open(scripted_factory(events_only, no_output), component_id(*events_only), config());
    EXPECT_EQ(message(no_bus.error()), "the plug-in has no audio output bus");
    EXPECT_EQ(no_output.log.count("component.terminate"), 1u);

    Script f64;
    // The 64-bit stream depends on the plug-in's answer about sample size, so a refusal ends the
    // opening with a message of its own instead of a failed call.
    f64.results["component.canProcessSampleSize"] = vst::kResultFalse;
    auto made64 = PluginStream64::open(scripted_factory(Kind::Gain, f64), component_id(Kind::Gain), config());
    EXPECT_EQ(message(made64.error()), "the plug-in does not support 64-bit sample processing");

    Script unknown;
    // The id is well formed but unknown to the factory, so the failure comes from the factory and
    // keeps its result code in the message.
    auto wrong = id::ClassId::from_str("00000000000000000000000000000001").value();
    auto no_class = PluginStream::open(scripted_factory(Kind::Gain, unknown), wrong, config());
    EXPECT_EQ(message(no_class.error()), "plug-in factory error: plug-in factory call failed with result -1");
}

TEST(PluginStream, ABlockIsCheckedBeforeThePluginIsCalled) {
    Script script;
    auto stream = open_stream(Kind::Synth, script);
    // Turns the outcome into text, so that one comparison covers the kind of error, the index and
    // the reason.
    auto err = [&](std::size_t frames, std::vector<BlockEvent> events, std::vector<BlockParamPoint> points = {}) {
        auto r = stream.process_block(frames, events, points);
        return r ? std::string("ok") : message(r.error());
    };
    EXPECT_EQ(err(0, {}), "frame count 0 is unsupported for a maximum block size of 256");
    EXPECT_EQ(err(257, {}), "frame count 257 is unsupported for a maximum block size of 256");
    // Offsets count from zero: a block of 8 frames takes 0 to 7, so 8 is the first one beyond it.
    EXPECT_EQ(err(8, {{midi::NoteOn{0, 60, 100}, 0, 8}}), "block event 0 is invalid: frame offset beyond block");
    EXPECT_EQ(err(8, {{midi::NoteOn{0, 60, 100}, 1, 0}}), "block event 0 is invalid: event input bus out of range");
    // Bends have 14 bits, so 16383 is still accepted. Index 1 in the message shows that the first
    // event passed and the second was refused.
    EXPECT_EQ(err(8, {{midi::PitchBend{0, 16383}, 0, 0}, {midi::PitchBend{0, 16384}, 0, 0}}),
              "block event 1 is invalid: pitch bend out of range");
    EXPECT_EQ(err(8, {{midi::NoteOn{0, 128, 100}, 0, 0}}), "block event 0 is invalid: note out of range");
    EXPECT_EQ(err(8, {{midi::ControlChange{0, 7, 128}, 0, 0}}), "block event 0 is invalid: value out of range");
    EXPECT_EQ(err(8, {}, {{0, 0, 1.0}, {0, 0, std::nextafter(1.0, 2.0)}}),
              "block parameter point 1 is invalid: value out of range");
    // NaN is neither below 0 nor above 1, so a check for those two cases would miss it.
    EXPECT_EQ(err(8, {}, {{0, 0, NAN}}), "block parameter point 0 is invalid: value out of range");
    EXPECT_EQ(err(8, {}, {{0, 8, 0.5}}), "block parameter point 0 is invalid: frame offset beyond block");
    // A refused block leaves no trace: the plug-in saw nothing and the stream position did not
    // move.
    EXPECT_EQ(script.seen.size(), 0u);
    EXPECT_EQ(stream.position(), 0u);
}

TEST(PluginStream, TheTransportRunsOnAcrossTempoAndMeterChanges) {
    Script script;
    // The large block size allows long jumps in a single call. At 48000 Hz and 120 beats per
    // minute a quarter lasts 24000 frames.
    auto stream = open_stream(Kind::Gain, script, config(96000));
    // The context describes the start of a block, so one frame is enough to read it. That frame
    // moves the stream on by one, which is why the jumps below are 95999 and 11999 frames long.
    auto context_of_next_block = [&] {
        EXPECT_TRUE(stream.process_block(1, {}, {}));
        return script.seen.back().context;
    };
    ASSERT_TRUE(stream.process_block(24000, {}, {}));
    ASSERT_TRUE(stream.set_transport({120.0, 3, 4}));  // 3/4 from quarter 1 on
    auto context = context_of_next_block();
    EXPECT_EQ(context.state, 0x22E02u);
    EXPECT_EQ(context.projectTimeSamples, 24000);
    EXPECT_DOUBLE_EQ(context.projectTimeMusic, 1.0);
    EXPECT_DOUBLE_EQ(context.barPositionMusic, 1.0);

    // 24000 + 1 + 95999 = 120000 frames, or five quarters at the old tempo. Bars of three quarters
    // counted from quarter 1 begin at 1, 4 and 7, so quarter 5 lies in the bar that began at 4.
    ASSERT_TRUE(stream.process_block(95999, {}, {}));
    ASSERT_TRUE(stream.set_transport({240.0, 3, 4}));
    ASSERT_TRUE(stream.set_transport({240.0, 3, 4}));  // the same values again change nothing
    context = context_of_next_block();
    EXPECT_DOUBLE_EQ(context.projectTimeMusic, 5.0);
    EXPECT_DOUBLE_EQ(context.barPositionMusic, 4.0);  // after four quarters of 3/4, a bar began at quarter 4
    EXPECT_EQ(context.timeSigNumerator, 3);
    EXPECT_EQ(context.tempo, 240.0);

    // 120000 + 1 + 11999 = 132000 frames. The 12000 since the tempo change add one quarter to the
    // five before it, and the next bar would not begin until quarter 7.
    ASSERT_TRUE(stream.process_block(11999, {}, {}));
    context = context_of_next_block();
    EXPECT_DOUBLE_EQ(context.projectTimeMusic, 6.0);  // a quarter every 12000 frames now
    EXPECT_DOUBLE_EQ(context.barPositionMusic, 4.0);  // the tempo change kept the bar grid
    EXPECT_EQ(message(stream.set_transport({120.0, 0, 4}).error()),
              "invalid stream configuration: time signature fields must be at least one");
}

// Sends a ramp through the gain plug-in and finds it again 32 frames later and 1.5 times as loud,
// for either sample type.
template <class S>
void gain_passes_audio_with_its_latency() {
    Script script;
    auto stream = open_stream<S>(Kind::Gain, script, config(64));
    EXPECT_EQ(stream.latency_samples(), 32u);
    std::vector<S> left(64), right(64);
    for (std::size_t n = 0; n < 64; ++n) {
        // The ramp starts at 1/128, so no input frame is zero and the silent frames at the start
        // can come from nothing but the latency. Multiples of 1/128 times 1.5 are exact in both
        // sample types, which permits the comparisons with ==.
        left[n] = static_cast<S>(n + 1) / S{128};
        // Opposite signs make swapped channels show up.
        right[n] = -left[n];
    }
    std::span<const S> channels[2] = {left, right};
    // The channels are passed as one flat row; the counts divide them into buses, here a single
    // bus with two channels.
    std::size_t counts[1] = {2};
    BlockParamPoint louder[1] = {{0, 0, 0.75}};  // 1.5 times
    auto audio = stream.process_block_with_flat_input(64, channels, counts, {}, louder).value();
    auto out = *audio.bus_channel(0, 0);
    // Frame 31 is the last silent one. Frame 32 carries input frame 0, and frame 40 carries input
    // frame 8.
    EXPECT_EQ(out[31], S{0});
    EXPECT_EQ(out[32], left[0] * S{1.5});
    EXPECT_EQ((*audio.bus_channel(0, 1))[40], right[8] * S{1.5});
    // A bus or channel that does not exist gives an empty result, not a span of silence.
    EXPECT_FALSE(audio.bus_channel(1, 0));
    EXPECT_FALSE(audio.bus_channel(0, 2));
    constexpr vst::int32 expected_size = std::is_same_v<S, float> ? vst::kSample32 : vst::kSample64;
    EXPECT_EQ(script.seen.back().symbolic_sample_size, expected_size);
    EXPECT_EQ(stream.position(), 64u);
    EXPECT_TRUE(std::move(stream).finish());
}

TEST(PluginStream, AudioPassesThroughBothSampleWidths) {
    gain_passes_audio_with_its_latency<float>();
    gain_passes_audio_with_its_latency<double>();
}

TEST(PluginStream, EmittedEventsAreCapturedOnlyByEventAwareStreams) {
    Script plain;
    auto gain = open_stream(Kind::Gain, plain);
    // The gain stream was opened without event capture, so asking for events is an error and not
    // an empty list.
    auto refused = gain.process_block_with_flat_input_and_events(8, {}, {}, {}, {});
    EXPECT_EQ(message(refused.error()), "emitted-event capture requires PluginStream::open_event_aware");

    Script script;
    auto synth = open_stream(Kind::Synth, script);
    // Zero frames are accepted by this call, whereas process_block reports them as an unsupported
    // frame count.
    auto empty = synth.process_block_with_flat_input_and_events(0, {}, {}, {}, {}).value();
    EXPECT_TRUE(empty.events->empty());
    EXPECT_TRUE(script.seen.empty());  // a block of no frames never reaches the plug-in

    BlockEvent notes[2] = {{midi::NoteOn{0, 60, 127}, 0, 3}, {midi::NoteOff{0, 60, 0}, 0, 7}};
    auto block = synth.process_block_with_flat_input_and_events(16, {}, {}, notes, {}).value();
    ASSERT_EQ(block.events->size(), 2u);
    EXPECT_EQ(block.events->at(0).sample_offset, 3u);
    // Velocity 127 becomes 127 / 127 = 1.0 in the emitted event.
    EXPECT_EQ(std::get<emitted::kind::NoteOn>(block.events->at(0).kind).velocity, 1.0f);
    EXPECT_NE((*block.audio.bus_channel(0, 0))[10], 0.0f);  // the note sounds
    // The captured events belong to one block; the two from the block before do not come back.
    auto next = synth.process_block_with_flat_input_and_events(16, {}, {}, {}, {}).value();
    EXPECT_TRUE(next.events->empty());
    BlockEvent late[1] = {{midi::NoteOn{0, 64, 127}, 0, 2}};
    auto third = synth.process_block_with_flat_input_and_events(16, {}, {}, late, {}).value();
    // Two blocks of 16 frames came before, and the block of no frames added nothing, so this one
    // starts at frame 32.
    EXPECT_EQ(third.events->at(0).block_start_frame, 32u);
}

TEST(PluginStream, FinishStopsDeactivatesAndTerminatesAndReportsTheFirstFailure) {
    Script script;
    auto stream = open_stream(Kind::Clip, script);
    // Clearing the log leaves just the calls made by finishing. The failures are scripted after
    // opening, because opening has to activate the component through the same call.
    script.log.clear();
    script.results["component.setActive"] = vst::kResultFalse;
    script.results["component.terminate"] = vst::kResultFalse;
    auto finished = std::move(stream).finish();
    // Two calls fail, and the error keeps the first. The log below shows that a failed setActive
    // does not stop terminate from being called.
    EXPECT_EQ(message(finished.error()), "plug-in call `set_active` failed with result 1");
    EXPECT_EQ(script.log.matching("component."),
              (std::vector<std::string>{"component.setProcessing", "component.setActive", "component.terminate"}));

    // A stream that goes out of scope without finish() still terminates its component, once and as
    // the last call.
    Script dropped;
    { auto unfinished = open_stream(Kind::Clip, dropped); }
    EXPECT_EQ(dropped.log.count("component.terminate"), 1u);
    EXPECT_EQ(dropped.log.matching("component.").back(), "component.terminate");
}

}  // namespace
}  // namespace kavlo::stream
