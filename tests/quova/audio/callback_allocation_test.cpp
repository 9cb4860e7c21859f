// The audio callback must never allocate: every operator new of this program is counted per thread, and the
// device is stepped on a thread of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "kavlo/allocations.h"
#include "kavlo/vst3/factory.h"
#include "kavlo/vst3/module.h"
#include "quova/audio/backend.h"
#include "quova/audio/effect_fixture.h"
#include "quova/audio/effect_worker.h"
#include "quova/audio/manual_host.h"
#include "quova/audio/plan_fixture.h"
#include "quova/audio/rack_install.h"
#include "quova/audio/realtime_fixture.h"

namespace {

using namespace quova_audio::backend;
using quova_audio_tests::NoteAt;
using quova_audio_tests::plan_of;
using quova_audio_tests::WithHost;

/// Allocations on a fresh thread while it runs `cycles` device cycles, after one warm-up cycle.
std::size_t allocations_while_stepping(platform_audio::ManualOutputDevice& device, std::size_t cycles) {
    // Written by the audio thread and read after the join, which orders the two accesses, so a
    // plain variable is enough.
    std::size_t counted = 0;
    std::thread audio([&] {
        // Each call starts a new thread, so each measured run needs its own first cycle. Whatever
        // a thread sets up on its first pass through the callback stays out of the count.
        device.step();
        std::size_t before = kavlo::testing::allocations_on_this_thread();
        for (std::size_t i = 0; i < cycles; ++i) {
            device.step();
        }
        // The difference is taken on the audio thread itself, because the counter belongs to the
        // calling thread and would read something unrelated on the test's thread.
        counted = kavlo::testing::allocations_on_this_thread() - before;
    });
    audio.join();
    return counted;
}

TEST(CallbackAllocation, PlainSoundFontPlaybackAllocatesNothing) {
    WithHost with({platform_audio::ManualDeviceSpec{}});
    // Four parts of chords, repeated notes and seeks through the command ring while playing.
    std::vector<NoteAt> notes;
    // This makes 4 * 16 * 4 = 256 notes. Each is 480 ticks long and the same key starts again 480
    // ticks later, so a repeated note begins just where the previous one ends.
    for (std::size_t part = 0; part < 4; ++part) {
        for (std::uint64_t beat = 0; beat < 16; ++beat) {
            for (std::uint8_t key : {48, 55, 64, 67}) {
                // Adding the part number shifts each part up by one key, so the four parts do not
                // play identical chords.
                notes.push_back({part, static_cast<std::uint8_t>(key + part), beat * 480, 480, 90});
            }
        }
    }
    // The plan and the engine are built inside the factory on this thread, so their allocations
    // fall outside the count.
    auto made = AudioOutputBackend::try_new_selected(AutomaticOutput{}, [&](std::uint32_t rate, std::uint16_t c) {
        return quova_audio::engine::AudioEngine::new_with_soundfont(
            plan_of({"Piano", "Violin", "Flute", "Choir"}, notes), {c, 64, rate}, true);
    });
    ASSERT_TRUE(made) << made.error().message();
    auto& backend = **made;
    auto device = with.host().device(0);
    ASSERT_TRUE(backend.play());
    backend.send_command(quova_audio::command::SetPartGain{.gain = 1.5f, .part = 1});
    // 400 cycles of 256 frames are 102,400 frames, a little over two seconds at 48 kHz, which
    // takes in several chord changes.
    EXPECT_EQ(allocations_while_stepping(*device, 400), 0u);
    backend.send_command(quova_audio::command::Seek{.frame = 12'000});
    backend.send_command(quova_audio::command::SetLoop{.enabled = true});
    // No cycle runs between the seek, the loop command and this pause, so the next measured run
    // begins with both still queued and covers the parked callback.
    backend.pause();
    EXPECT_EQ(allocations_while_stepping(*device, 50), 0u);
    // Resuming gets its own measured run, since leaving the parked state is a different path
    // through the callback from steady playback.
    ASSERT_TRUE(backend.play());
    EXPECT_EQ(allocations_while_stepping(*device, 400), 0u);
}

TEST(CallbackAllocation, PrerenderedPlaybackAllocatesNothing) {
    WithHost with({platform_audio::ManualDeviceSpec{}});
    auto made = AudioOutputBackend::try_new_prerendered_stems_selected(
        AutomaticOutput{}, quova_audio::tempo::BeatClock::from_tempo_map({}, 960.0), [](std::uint32_t, std::uint16_t) {
            // As stereo these are 48,000 and 25,000 frames. The shorter stem runs out first, so
            // the run covers both stems, then one alone, then none.
            return std::vector<std::vector<float>>{std::vector<float>(96'000, 0.25f), std::vector<float>(50'000, 0.5f)};
        });
    ASSERT_TRUE(made);
    auto device = with.host().device(0);
    ASSERT_TRUE((*made)->play());
    (*made)->send_command(quova_audio::command::SetPartPan{.pan = -0.5f, .part = 0});
    // With the warm-up this is 301 * 256 = 77,056 frames, well past the 48,000 of the longer stem.
    EXPECT_EQ(allocations_while_stepping(*device, 300), 0u);  // past the end of the material too
    // Confirms that the end was really reached, without which the zero count would say nothing
    // about the ending path.
    EXPECT_TRUE((*made)->playback_completed());
}

/// A worker that hands back a lap of quiet noise and takes every lap, allocating nothing.
class QuietWorker : public quova_audio::worker_voice::WorkerRealtimeSession {
  public:
    // Writes 0.01 straight into the caller's buffers and returns at once, whatever the time limit,
    // so the measured cycles never wait for this worker. A value other than zero gives the mix a
    // real signal to carry.
    quova_audio::worker_voice::CollectOutcome collect_lap(std::span<const std::span<float>> outputs,
                                                          std::chrono::nanoseconds) override {
        for (auto channel : outputs) {
            std::fill(channel.begin(), channel.end(), 0.01f);
        }
        return quova_audio::worker_voice::CollectOutcome::Collected;
    }
    quova_audio::worker_voice::PublishOutcome publish_lap() override {
        return quova_audio::worker_voice::PublishOutcome::Published;
    }
    // The acknowledgement is there from the start, so code that waits for the worker to fall quiet
    // has nothing to wait for.
    bool quiesce_acknowledged() const override { return true; }
    // These three answers have to agree with one another and with the voice made from this worker:
    // one bus of two channels gives two output channels, and 256 is the block size passed when the
    // voice is created.
    std::size_t output_channels() const override { return 2; }
    std::size_t block_frames() const override { return 256; }
    std::vector<std::size_t> bus_channels() const override { return {2}; }
};

// Plays four kinds of source at once: a SoundFont voice, an in-process voice, prerendered samples
// and a silent part. The metronome, a tempo change, a seek, looping and a pause are then added in
// turn, with a measured run after each group.
TEST(CallbackAllocation, RealTimePlaybackAllocatesNothing) {
    WithHost with({platform_audio::ManualDeviceSpec{}});
    namespace rs = quova_audio::realtime_stems;
    using quova_audio_tests::note_off;
    using quova_audio_tests::note_on;
    // Declared before the backend so that it is destroyed after it, since the in-process voice is
    // made from this lane.
    quova_audio_tests::RecordingLane lane;
    auto made = AudioOutputBackend::try_new_realtime_stems_selected(
        AutomaticOutput{}, quova_audio::tempo::BeatClock::from_tempo_map({}, 960.0),
        [&](std::uint32_t rate,
            std::uint16_t channels) -> base::Result<std::unique_ptr<rs::RealtimeStemCore>, std::string> {
            // A live SoundFont part with chords, an in-process voice, prerendered audio and a worker voice.
            std::vector<std::pair<double, quova_audio::event_body::EventBody>> chords;
            // A chord every half second, each key released after 0.4 s, so there is a gap of 0.1 s
            // before the same key sounds again.
            for (int beat = 0; beat < 16; ++beat) {
                for (std::uint8_t key : {48, 55, 64, 67}) {
                    chords.push_back({beat * 0.5, note_on(key)});
                    chords.push_back({beat * 0.5 + 0.4, note_off(key)});
                }
            }
            std::vector<quova_audio::realtime_events::TimedEvent> timed;
            for (const auto& [seconds, body] : chords) {
                // Each event carries its time in seconds and in beats. Doubling the seconds
                // matches the 120 BPM of the empty tempo map, so 1.5 s is beat 3.
                timed.push_back({body, seconds, seconds * 2.0});
            }
            auto voice = quova_audio::soundfont_synth::RealtimeSoundFontVoice::create(rate, 0, 0, true, 1.0f);
            EXPECT_TRUE(voice);
            std::vector<rs::PartSource> sources;
            sources.push_back(rs::SoundFontSource{std::move(*voice)});
            sources.push_back(quova_audio_tests::in_process_voice(lane, 0.1f));
            sources.push_back(quova_audio_tests::pcm_source(std::vector<float>(96'000 * channels, 0.25f)));
            sources.emplace_back(rs::SilentSource{});
            // The lists line up with the sources by index. The first two parts share the same
            // chords; the prerendered and silent parts take no events.
            std::vector<rs::FramedPartEvents> events = {
                rs::FramedPartEvents::from_timed(timed, rate), rs::FramedPartEvents::from_timed(timed, rate), {}, {}};
            auto config = quova_audio_tests::core_config(channels);
            // The events above were turned into frames at this same rate, so the core must use it
            // too or the notes would fall at the wrong times.
            config.sample_rate = rate;
            return rs::RealtimeStemCore::create(std::move(sources), std::move(events), std::move(config));
        });
    ASSERT_TRUE(made) << made.error().message();
    auto& backend = **made;
    auto plan = quova_audio::metronome::ClickPlan::prepare(
        std::vector<quova_audio::metronome::ClickMeasure>{{quova_audio::metronome::MeterPattern{}, 0.0, 32.0}});
    ASSERT_TRUE(plan);
    // The click plan is finished here and handed over by ownership, so the callback does not have
    // to build one while it runs.
    ASSERT_TRUE(
        backend.install_realtime_metronome_plan(std::make_unique<quova_audio::metronome::ClickPlan>(std::move(*plan))));
    auto device = with.host().device(0);
    ASSERT_TRUE(backend.play());
    backend.send_command(quova_audio::command::SetMetronomeEnabled{.enabled = true});
    backend.send_command(quova_audio::command::SetPartPan{.pan = 0.5f, .part = 0});
    EXPECT_EQ(allocations_while_stepping(*device, 400), 0u);
    // 200 BPM is within the range a tempo override is held to, and generation 1 counts as newer
    // than a clock that has had no override.
    backend.send_command(quova_audio::command::SetPlaybackTempo{.enabled = true, .generation = 1, .bpm = 200.0});
    backend.send_command(quova_audio::command::Seek{.frame = 12'000});
    backend.send_command(quova_audio::command::SetLoop{.enabled = true});
    EXPECT_EQ(allocations_while_stepping(*device, 400), 0u);
    backend.pause();
    // The parked callback is measured with the tempo override and the loop still in force.
    EXPECT_EQ(allocations_while_stepping(*device, 50), 0u);
    lane.drain();
}

TEST(CallbackAllocation, RealTimePlaybackWithARackWorkerAllocatesNothing) {
    WithHost with({platform_audio::ManualDeviceSpec{}});
    namespace rs = quova_audio::realtime_stems;
    namespace rw = quova_audio::rack_worker;
    using quova_audio_tests::note_off;
    using quova_audio_tests::note_on;
    // Two parts on explicit channels of one rack that sends only to a return, so the MIDI gate is at work too.
    std::vector<rs::FramedPartEvents> events;
    // One part for each key, so the two rack members play different notes.
    for (std::uint8_t key : {48, 67}) {
        std::vector<quova_audio::realtime_events::TimedEvent> timed;
        for (int beat = 0; beat < 16; ++beat) {
            // A beat lasts half a second here: the release 0.4 s after the start is 0.8 beats
            // after it.
            timed.push_back({note_on(key), beat * 0.5, beat * 1.0});
            timed.push_back({note_off(key), beat * 0.5 + 0.4, beat * 1.0 + 0.8});
        }
        // The rate is written out because the events are made before the factory learns the
        // device's rate. It holds as long as the default device runs at 48 kHz.
        events.push_back(rs::FramedPartEvents::from_timed(timed, 48'000));
    }
    auto made = AudioOutputBackend::try_new_realtime_stems_selected(
        AutomaticOutput{}, quova_audio::tempo::BeatClock::from_tempo_map({}, 960.0),
        [&](std::uint32_t rate,
            std::uint16_t channels) -> base::Result<std::unique_ptr<rs::RealtimeStemCore>, std::string> {
            std::vector<rs::PartSource> sources;
            // Both parts are silent on their own, so the rack is their only source of sound.
            sources.emplace_back(rs::SilentSource{});
            sources.emplace_back(rs::SilentSource{});
            auto config = quova_audio_tests::core_config(channels);
            config.sample_rate = rate;
            // The events are passed without a move because the rack is prepared from the same
            // lists further down.
            return rs::RealtimeStemCore::create(std::move(sources), events, std::move(config));
        });
    ASSERT_TRUE(made) << made.error().message();
    auto& backend = **made;
    auto device = with.host().device(0);
    // The engine learns its lap from the device's first cycle.
    ASSERT_TRUE(backend.play());
    device->step();
    // The install is prepared from this context on the test's thread, and only the finished result
    // is handed to the stream.
    auto context = backend.rack_preparation_context();
    ASSERT_TRUE(context) << context.error().message();
    quova_audio_tests::RecordingLane lane;
    // The rate and block size repeat those of the device and of QuietWorker.
    auto voice = quova_audio::worker_voice::WorkerVoice::from_realtime_session(
        std::make_unique<QuietWorker>(), lane.handle, std::nullopt, 3, 0, 0, 48'000, 256);
    ASSERT_TRUE(voice);
    // The two parts share the rack but sit on channels 1 and 2, which keeps their notes apart
    // inside the one worker.
    std::vector<rs::RackInstallMember> members = {{0, 0, std::uint8_t{1}}, {1, 0, std::uint8_t{2}}};
    std::vector<rw::RackOutputRoute> routes = {
        {rw::OutputBus{0}, rw::RackReturnDestination{5, 1.0f, 0.0f, false, false}}};
    auto prepared =
        rs::prepare_rack_install(*context, events, 11, members, routes, std::move(*voice), rs::build_rack_worker);
    ASSERT_TRUE(prepared) << prepared.error().error.message();
    // The stream is already playing, so the rack enters a running callback and not a parked one.
    ASSERT_TRUE(backend.install_realtime_rack(std::move(*prepared)));
    EXPECT_EQ(allocations_while_stepping(*device, 400), 0u);
    // Muting one member while the other plays on makes the gate act on a single part of the shared
    // rack.
    backend.send_command(quova_audio::command::SetPartMute{.muted = true, .part = 0});
    backend.send_command(quova_audio::command::Seek{.frame = 6'000});
    EXPECT_EQ(allocations_while_stepping(*device, 200), 0u);
    backend.pause();
    EXPECT_EQ(allocations_while_stepping(*device, 50), 0u);
    // The rack really played: its notes and the gate's silencing went to the worker.
    EXPECT_GT(quova_audio_tests::of_kind<kavlo::realtime::command::Event>(lane.drain()).size(), 8u);
}

TEST(CallbackAllocation, RealTimePlaybackThroughEffectsAllocatesNothing) {
    WithHost with({platform_audio::ManualDeviceSpec{}});
    namespace rs = quova_audio::realtime_stems;
    // Filled in by the factory and used later to prepare the effect graph, so the graph and the
    // core run at the same device rate.
    std::uint32_t rate = 0;
    auto made = AudioOutputBackend::try_new_realtime_stems_selected(
        AutomaticOutput{}, quova_audio::tempo::BeatClock::from_tempo_map({}, 960.0),
        [&](std::uint32_t device_rate,
            std::uint16_t channels) -> base::Result<std::unique_ptr<rs::RealtimeStemCore>, std::string> {
            rate = device_rate;
            std::vector<rs::PartSource> sources;
            sources.push_back(quova_audio_tests::pcm_source(std::vector<float>(96'000 * channels, 0.25f)));
            sources.push_back(quova_audio_tests::pcm_source(std::vector<float>(48'000 * channels, 0.5f)));
            auto config = quova_audio_tests::core_config(channels);
            config.sample_rate = device_rate;
            // Two empty event lists, one for each source, since prerendered parts need no notes.
            return rs::RealtimeStemCore::create(std::move(sources), std::vector<rs::FramedPartEvents>(2),
                                                std::move(config));
        });
    ASSERT_TRUE(made) << made.error().message();
    auto& backend = **made;
    // A chain of two slots on the first part, none on the second and one on the master bus, each telling its
    // worker the transport block by block.
    quova_audio::fx::EffectGraphConfig config;
    // The label "Broken" has no effect here: the opener gives the same script whatever options it
    // gets, and the test expects no slot to fault.
    config.parts = {{quova_audio_tests::effect_slot(1, "Gain"), quova_audio_tests::effect_slot(2, "Broken")}, {}};
    config.master = {quova_audio_tests::effect_slot(3, "Master")};
    auto open = quova_audio_tests::scripted_opener([](const quova_audio::effect_graph::EffectWorkerOptions&) {
        quova_audio_tests::EffectScript script;
        script.gain = 0.5f;
        // Every slot reports 64 frames. The two in a row on the first part come to 128, against
        // none on the second, so the parts reach the mix with unequal delays.
        script.latency = 64;
        script.handle_lanes = 1 << 16;
        return script;
    });
    auto prepared = quova_audio_tests::prepared_graph(config, open, 256, rate);
    // Taken before the graph is moved into the backend, so the test can still read the graph's
    // health while the callback owns it.
    auto status = prepared.control.status();
    std::vector<std::uint8_t> flags(2, 0);
    ASSERT_TRUE(backend.install_effect_graph(std::move(prepared.graph), flags));
    auto device = with.host().device(0);
    ASSERT_TRUE(backend.play());
    EXPECT_EQ(allocations_while_stepping(*device, 400), 0u);
    EXPECT_TRUE(status.faulted_slots().empty());
    // Steady playback must leave the graph valid. Checking this before the seek shows that the
    // change seen later comes from the seek.
    EXPECT_FALSE(status.needs_reprepare());
    backend.send_command(quova_audio::command::Seek{.frame = 12'000});
    EXPECT_EQ(allocations_while_stepping(*device, 100), 0u);
    // The seek takes effect during the cycles just run, and the jump in position is what makes the
    // graph ask to be prepared again. Even then the callback must not allocate.
    EXPECT_TRUE(status.needs_reprepare());
    backend.pause();
}

#if defined(QUOVA_TEST_PLUGIN_DIR) && defined(QUOVA_WORKER_EXECUTABLE)

// The laps of a live effect cross to its worker process through shared memory, and its transport through the
// command lanes: neither allocates, before or after the graph is invalidated.
TEST(CallbackAllocation, EffectsInTheirOwnWorkerProcessesAllocateNothing) {
    namespace eg = quova_audio::effect_graph;
    namespace ec = quova_audio::effective_clock;
    constexpr std::size_t kLap = 256;
    const auto bundle = std::filesystem::path(QUOVA_TEST_PLUGIN_DIR) / "QuovaTestGain.vst3";
    // The module is opened in this process only to find the class id that the slot has to name.
    auto module = kavlo::module::Module::open(bundle);
    ASSERT_TRUE(module);
    auto classes = kavlo::factory::PluginFactory::from_module(*module).classes().value();
    const quova_audio::fx::EffectSlot slot{
        1,
        quova_audio::instrument_component::Vst3Component{
            bundle, kavlo::factory::first_processing_class(classes)->class_id.text()},
        "Gain",
        "1",
        {},
        false};
    quova_audio::fx::EffectGraphConfig config;
    config.parts = {{slot}, {}};
    config.master = {slot};
    // The master slot is a copy of the part's slot, so it needs an id of its own to be told apart
    // in the status.
    config.master[0].id = 2;
    // Opening the workers allocates and can fail, so all of it happens here before the audio
    // thread starts.
    auto prepared = eg::prepare_effect_graph(
        config, 48'000, kLap, std::filesystem::absolute(QUOVA_WORKER_EXECUTABLE).string(), eg::worker_effect_opener());
    ASSERT_TRUE(prepared) << prepared.error().text;
    eg::RealtimeEffectGraph& graph = *prepared->graph;
    const ec::EffectiveClock clock(ec::AuthoredTempoMap::from_tempo_map({}, 480.0), 48'000);
    // Matches the clock above, whose empty tempo map also runs at 120 BPM.
    const auto tempo = quova_audio::transport::TempoContext::constant(120.0);

    std::size_t counted = 0;
    std::thread audio([&] {
        // The buffers are made before counting begins, so they are not part of the result.
        std::vector<float> left(kLap);
        std::vector<float> right(kLap);
        std::size_t before = 0;
        for (std::uint64_t block = 0; block < 200; ++block) {
            // Block 0 is the warm-up; the count covers blocks 1 to 199.
            if (block == 1) {
                before = kavlo::testing::allocations_on_this_thread();
            }
            // Blocks 150 to 199 run on an invalidated graph, so the count covers that path as
            // well.
            if (block == 150) {
                graph.invalidate();
            }
            // The buffers are filled again for each block because the effects process them in
            // place and leave their own output behind.
            std::ranges::fill(left, 0.1f);
            std::ranges::fill(right, 0.1f);
            // Positions follow on without a gap, block 2 at frame 512 for example, so the effects
            // see steady playback and not a seek.
            const std::uint64_t position = block * kLap;
            graph.process_part(0, left, right, position, 0, clock, tempo, true);
            graph.process_part(1, left, right, position, 0, clock, tempo, true);
            // The master bus receives the parts after the longest part delay. Each processor adds
            // its own latency for the next one, so each is told how far its input lags behind the
            // position.
            std::uint64_t offset = graph.max_part_latency;
            for (eg::EffectProcessor& processor : graph.master) {
                processor.process(left, right, position, offset, clock, tempo, true, *graph.health);
                offset += processor.latency();
            }
            // A callback's time apart, so that the workers answer their laps.
            std::this_thread::sleep_for(std::chrono::microseconds(5'333));
        }
        counted = kavlo::testing::allocations_on_this_thread() - before;
    });
    audio.join();
    EXPECT_EQ(counted, 0u);
    // Being invalidated is not a fault: the graph asks to be prepared again while its slots still
    // count as healthy.
    EXPECT_TRUE(prepared->control.status().faulted_slots().empty());
    EXPECT_TRUE(prepared->control.status().needs_reprepare());
}

#endif

// Guards the tests above: if the counter were not linked in, they would all read zero and pass for
// the wrong reason.
TEST(CallbackAllocation, TheCounterSeesAllocations) {
    std::size_t before = kavlo::testing::allocations_on_this_thread();
    auto kept = std::make_unique<int>(1);
    EXPECT_EQ(kavlo::testing::allocations_on_this_thread(), before + 1);
}

}  // namespace
