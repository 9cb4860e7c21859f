/*
 * Drives the audio engine without a sound device: a test builds a small plan, sends commands,
 * renders interleaved float samples into a buffer and reads back the position, the peaks or the
 * mixer. Rendering advances the frame position only while the engine plays, so the tests that
 * expect sound or movement call set_playing(true) first. At the tempo these plans run at, a beat
 * is 960 ticks or 24,000 frames, so one tick is 25 frames; the expected positions below follow
 * from that.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "quova/audio/engine.h"
#include "quova/audio/plan_fixture.h"

namespace {

using namespace quova_audio::engine;
using quova_audio::command::EngineCommand;
using quova_audio::command::Seek;
using quova_audio::command::SetPartGain;
using quova_audio::command::SetPartMute;
using quova_audio::command::SetPartPan;
using quova_audio::command::SetPartSolo;
using quova_audio_tests::NoteAt;
using quova_audio_tests::plan_of;

/// The engine over the oscillator synthesiser, whose output is deterministic and bank-free.
AudioEngine oscillator_engine(quova_audio::plan::PlaybackPlan plan, std::uint16_t channels = 2) {
    // The assignments and the mixer are both read from plan.routes, so they must be built before
    // the plan is moved into the engine. Each routed part gets an instrument, which lets the
    // synthesiser play whatever parts the plan names.
    quova_audio::instrument::InstrumentAssignments assignments;
    for (const auto& route : plan.routes) {
        assignments.assignments.push_back({route.part.value, quova_audio::instrument::BundledInstrument::Default});
    }
    auto mixer = quova_audio::mixer::MixerState::from_plan(plan.routes);
    auto synth = std::make_unique<quova_audio::synth::BasicSynth>(48'000, 64, assignments);
    return AudioEngine::from_parts(std::move(plan), {channels, 64, 48'000}, std::move(mixer), std::move(synth));
}

// Walks one lane of the interleaved buffer by stepping a whole frame at a time. With 4 channels,
// channel 1 reads samples 1, 5, 9 and so on. The sign is dropped, and an empty buffer gives 0.
float peak(std::span<const float> samples, std::size_t channel, std::size_t channels) {
    float largest = 0.0f;
    for (std::size_t i = channel; i < samples.size(); i += channels) {
        largest = std::max(largest, std::fabs(samples[i]));
    }
    return largest;
}

TEST(AudioEngine, PositionInTicksAndBeats) {
    AudioEngine engine = oscillator_engine(plan_of({"Piano"}, {}));
    EXPECT_EQ(engine.position(), (EnginePosition{0, 0, 0.0}));
    // A seek takes effect at once, even while stopped: 48,000 frames / 25 = 1,920 ticks, which is
    // 2 beats.
    engine.apply_command(Seek{.frame = 48'000});
    EXPECT_EQ(engine.position(), (EnginePosition{48'000, 1'920, 2.0}));
}

TEST(AudioEngine, SilentWhileNotPlayingAndPositionStays) {
    AudioEngine engine = oscillator_engine(plan_of({"Piano"}, {{0, 60, 0, 960}}));
    // Filled with ones so that a peak of zero proves the stopped engine wrote silence instead of
    // leaving the buffer alone.
    std::vector<float> buffer(512, 1.0f);
    engine.render_interleaved_f32(buffer);
    EXPECT_EQ(peak(buffer, 0, 2), 0.0f);
    EXPECT_EQ(engine.position().frame, 0u);
    engine.set_playing(true);
    engine.render_interleaved_f32(buffer);
    EXPECT_GT(peak(buffer, 0, 2), 0.0f);
    // 512 samples over 2 channels are 256 frames, and only the second render counts towards the
    // position.
    EXPECT_EQ(engine.position().frame, 256u);
}

TEST(AudioEngine, ChannelLayoutsCarryLeftRightAndSilence) {
    for (std::uint16_t channels : {std::uint16_t{1}, std::uint16_t{4}}) {
        AudioEngine engine = oscillator_engine(plan_of({"Piano"}, {{0, 60, 0, 960}}), channels);
        engine.apply_command(SetPartPan{.pan = 1.0f, .part = 0});  // right only
        engine.set_playing(true);
        std::vector<float> buffer(std::size_t{channels} * 2'000);
        engine.render_interleaved_f32(buffer);
        if (channels == 1) {
            EXPECT_EQ(peak(buffer, 0, 1), 0.0f);  // the mono output carries the silent left lane
            // The note did sound: the engine still measures the right lane although a mono output
            // has no place for it.
            EXPECT_GT(engine.peak_right(), 0.0f);
        } else {
            EXPECT_EQ(peak(buffer, 0, 4), 0.0f);
            EXPECT_GT(peak(buffer, 1, 4), 0.0f);
            EXPECT_EQ(peak(buffer, 2, 4), 0.0f);
            EXPECT_EQ(peak(buffer, 3, 4), 0.0f);
        }
    }
}

// Values out of range are clamped when the command is applied: gain 5 reads back as 2 and pan -3
// as -1. A gain that is not a number leaves a finite 0.35, and a command for part 9, which this
// two-part plan lacks, changes neither part.
TEST(AudioEngine, PartControlsAreHeldAndIndexedByPart) {
    AudioEngine engine = oscillator_engine(plan_of({"Piano", "Violin"}, {}));
    engine.apply_command(SetPartGain{.gain = 5.0f, .part = 0});
    engine.apply_command(SetPartPan{.pan = -3.0f, .part = 1});
    engine.apply_command(SetPartGain{.gain = std::nanf(""), .part = 1});
    engine.apply_command(SetPartGain{.gain = 1.0f, .part = 9});
    EXPECT_EQ(engine.mixer().parts[0].gain, 2.0f);
    EXPECT_EQ(engine.mixer().parts[1].pan, -1.0f);
    EXPECT_EQ(engine.mixer().parts[1].gain, 0.35f);

    // Mute wins over solo on the same part, and the solo still silences part 1, so nothing is
    // heard.
    engine.apply_command(SetPartSolo{.soloed = true, .part = 0});
    engine.apply_command(SetPartMute{.muted = true, .part = 0});
    std::vector<std::pair<float, float>> gains(3);
    engine.mixer().fill_stereo_gains(gains);
    EXPECT_EQ(gains, (std::vector<std::pair<float, float>>{{0, 0}, {0, 0}, {0, 0}}));
}

TEST(AudioEngine, SeekResumesAtTheFirstEventNotBeforeIt) {
    // Notes at beats 0, 1 and 2 (frames 0, 24000 and 48000).
    AudioEngine engine =
        oscillator_engine(plan_of({"Piano"}, {{0, 60, 0, 480}, {0, 62, 960, 480}, {0, 64, 1920, 480}}));
    // The events in order are on at 0, off at 12,000, on at 24,000, off at 36,000 and so on, so
    // index 3 is the first one at or after frame 30,000.
    engine.apply_command(Seek{.frame = 30'000});
    EXPECT_EQ(engine.next_event(), 3u);  // the second note's release at 36,000
    // An event exactly at the target frame is still to be played, so a seek onto a note's start
    // sounds that note.
    engine.apply_command(Seek{.frame = 24'000});
    EXPECT_EQ(engine.next_event(), 2u);
}

TEST(AudioEngine, LoopWrapsAtThePlanLengthButNotWithoutOne) {
    AudioEngine looping = oscillator_engine(plan_of({"Piano"}, {{0, 60, 0, 48}}));  // 1,200 frames long
    looping.apply_command(quova_audio::command::SetLoop{.enabled = true});
    looping.set_playing(true);
    std::vector<float> buffer(2 * 2'000);
    looping.render_interleaved_f32(buffer);
    // 2,000 frames rendered through a loop of 1,200 leave the position at 2,000 - 1,200 = 800.
    EXPECT_EQ(looping.position().frame, 800u);

    // A plan without notes has no length to wrap at, so the position runs on even with the loop
    // enabled.
    AudioEngine empty = oscillator_engine(plan_of({"Piano"}, {}));
    empty.apply_command(quova_audio::command::SetLoop{.enabled = true});
    empty.set_playing(true);
    empty.render_interleaved_f32(buffer);
    EXPECT_EQ(empty.position().frame, 2'000u);
}

TEST(AudioEngine, SoundFontPlaysAForteChordNearMinusSixDecibels) {
    // A forte C major chord on the piano, at the plain engine's default part and master gains.
    AudioEngine engine = AudioEngine::new_with_soundfont(
        plan_of({"Piano"},
                {{0, 48, 0, 1920, 100}, {0, 60, 0, 1920, 100}, {0, 64, 0, 1920, 100}, {0, 67, 0, 1920, 100}}),
        {2, 64, 48'000}, false);
    ASSERT_TRUE(engine.uses_soundfont());
    engine.set_playing(true);
    // One second, half of the notes' 1,920 ticks (48,000 frames), so the chord is held throughout
    // the measurement.
    std::vector<float> buffer(2 * 48'000);
    engine.render_interleaved_f32(buffer);
    float top = std::max(peak(buffer, 0, 2), peak(buffer, 1, 2));
    double dbfs = 20.0 * std::log10(top);
    // The bounds are peak amplitudes of about 0.25 and 0.71; the range leaves room for the
    // samples' own shape while still catching a wrong gain stage or a level close to clipping.
    EXPECT_GT(dbfs, -12.0);
    EXPECT_LT(dbfs, -3.0);
}

}  // namespace
