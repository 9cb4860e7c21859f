/*
 * Runs the audio output backend against a simulated device that moves only when a test steps it,
 * so positions, peaks and end flags can be checked to the exact frame. The device tests create a
 * WithHost first, so it outlives the backend built after it; then they play, step the device and
 * read what the callback published. Commands go the other way: they wait in a ring until a cycle
 * takes them. The last tests need no device and call the stem mixer, the return peak registry, the
 * park state transitions and the owned slot directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "quova/audio/backend.h"
#include "quova/audio/manual_host.h"
#include "quova/audio/plan_fixture.h"

namespace {

using namespace quova_audio::backend;
using quova_audio::command::Seek;
using quova_audio::command::SetPartGain;
using quova_audio::command::SetPartMute;
using quova_audio::command::SetPartPan;
using quova_audio::command::SetPartSolo;
using quova_audio::shared_pcm::SharedPcm;
using quova_audio::tempo::BeatClock;
using quova_audio_tests::NoteAt;
using quova_audio_tests::plan_of;
using quova_audio_tests::WithHost;

// One device with default settings. The numbers in the tests rest on what these defaults give: 48
// kHz, stereo and cycles of 256 frames.
std::vector<platform_audio::ManualDeviceSpec> one_device() {
    return {platform_audio::ManualDeviceSpec{}};
}

// The factory gets the rate and channel count from the backend, so the engine is built to fit the
// opened device. The plan is moved out inside the factory, so it serves one call only.
std::unique_ptr<AudioOutputBackend> plain_backend(quova_audio::plan::PlaybackPlan plan) {
    auto backend = AudioOutputBackend::try_new_selected(AutomaticOutput{}, [&](std::uint32_t rate, std::uint16_t c) {
        return quova_audio::engine::AudioEngine::new_with_soundfont(std::move(plan), {c, 64, rate}, false);
    });
    EXPECT_TRUE(backend) << backend.error().message();
    return std::move(*backend);
}

// Stems are interleaved samples, so a vector of 600 floats is 300 stereo frames. The empty tempo
// map makes the clock run at 120 BPM, which is two beats a second.
std::unique_ptr<AudioOutputBackend> stem_backend(std::vector<std::vector<float>> stems) {
    auto backend = AudioOutputBackend::try_new_prerendered_stems_selected(
        AutomaticOutput{}, BeatClock::from_tempo_map({}, 960.0),
        [&](std::uint32_t, std::uint16_t) { return std::move(stems); });
    EXPECT_TRUE(backend) << backend.error().message();
    return std::move(*backend);
}

// Takes the largest magnitude over all channels together. An empty recording also gives 0, so a
// zero result says nothing about whether cycles were run.
float recorded_peak(const platform_audio::ManualOutputDevice& device) {
    float largest = 0.0f;
    for (float sample : device.recorded()) {
        largest = std::max(largest, std::fabs(sample));
    }
    return largest;
}

TEST(AudioOutputBackend, NewStreamStaysParkedUntilPlay) {
    WithHost with(one_device());
    auto backend = plain_backend(plan_of({"Piano"}, {{0, 60, 0, 9'600}}));
    auto device = with.host().device(0);
    ASSERT_TRUE(backend->start_stream_paused());
    device->set_recording(true);
    device->step();
    // One cycle has to run before this reads Parked, because the callback's side finishes a park
    // that the control side has only requested.
    EXPECT_EQ(backend->control().park_state.load(), static_cast<std::uint8_t>(ParkState::Parked));
    device->step_frames(4'800);
    // The device keeps running while parked: silence goes out and the position must not advance
    // with it.
    EXPECT_EQ(recorded_peak(*device), 0.0f);
    EXPECT_EQ(backend->position().frames, 0u);
    ASSERT_TRUE(backend->play());
    // 4,800 / 256 is 18.75, so the device runs 19 cycles and the position lands on 19 * 256 =
    // 4,864.
    device->step_frames(4'800);
    EXPECT_GT(recorded_peak(*device), 0.0f);
    EXPECT_GT(backend->master_peak().first, 0.0f);
    EXPECT_EQ(backend->position().frames, 4'864u);  // whole 256-frame cycles
    EXPECT_EQ(backend->duration_samples(), 48'000u * 5);
}

TEST(AudioOutputBackend, PauseAndStopResumeWhereTheyWereAndRewindReturnsToZero) {
    WithHost with(one_device());
    auto backend = plain_backend(plan_of({"Piano"}, {{0, 60, 0, 9'600}}));
    auto device = with.host().device(0);
    ASSERT_TRUE(backend->play());
    // 2,560 frames are exactly ten cycles, so no rounding up enters the positions checked below.
    device->step_frames(2'560);
    backend->pause();
    device->step_frames(2'560);
    EXPECT_EQ(backend->position().frames, 2'560u);
    ASSERT_TRUE(backend->play());
    // Stop keeps the position just as pause does: the ten cycles that follow add nothing, and the
    // single cycle after the next play gives 2,560 + 256 = 2,816.
    backend->stop();
    device->step_frames(2'560);
    ASSERT_TRUE(backend->play());
    device->step();
    EXPECT_EQ(backend->position().frames, 2'816u);
    EXPECT_TRUE(backend->rewind());
    EXPECT_EQ(backend->position().frames, 0u);  // at once, before any callback
    EXPECT_NEAR(backend->position().beat, 0.0, 1e-12);
}

// The ring holds 64 commands and is emptied by the callback, so with no cycle run the sender gets
// a refusal rather than a wait or an overwritten command.
TEST(AudioOutputBackend, SixtyFifthCommandWithoutACallbackIsRefused) {
    WithHost with(one_device());
    auto backend = plain_backend(plan_of({"Piano"}, {}));
    for (int i = 0; i < 64; ++i) {
        ASSERT_TRUE(backend->send_command(SetPartMute{.muted = true, .part = 0}));
    }
    backend->control().completed.load();
    EXPECT_FALSE(backend->send_command(Seek{.frame = 10}));
    EXPECT_FALSE(backend->seek_beats(1.0));  // the plain kind has no beat clock
    // Play succeeds although the ring is full, and the single cycle after it frees room for the
    // next command.
    ASSERT_TRUE(backend->play());
    with.host().device(0)->step();
    EXPECT_TRUE(backend->send_command(Seek{.frame = 10}));
}

TEST(AudioOutputBackend, StemsEndNaturallyOnceAndPlayAgainFromTheStart) {
    WithHost with(one_device());
    // Two stereo stems of 300 and 500 frames: the material is 500 frames long.
    auto backend = stem_backend({std::vector<float>(600, 0.5f), std::vector<float>(1'000, 0.25f)});
    auto device = with.host().device(0);
    EXPECT_EQ(backend->duration_samples(), 500u);
    ASSERT_TRUE(backend->play());
    device->step();
    EXPECT_FALSE(backend->take_natural_end());
    // The first cycle ends at frame 256. This one has 244 frames of material left, so the position
    // stops at 500 and not at 512.
    device->step();  // reaches 500
    EXPECT_TRUE(backend->playback_completed());
    EXPECT_TRUE(backend->take_natural_end());
    // Taking the natural end clears it, so a caller that polls sees each end once, while
    // playback_completed is a separate reading.
    EXPECT_FALSE(backend->take_natural_end());
    EXPECT_FALSE(backend->control().playing.load());
    EXPECT_EQ(backend->position().frames, 500u);
    // Playing after a natural end starts over, and the position already reads 0 before a callback
    // has run.
    ASSERT_TRUE(backend->play());
    EXPECT_EQ(backend->position().frames, 0u);
    device->step();
    EXPECT_EQ(backend->position().frames, 256u);
    // A beat before the start is accepted and held to frame 0 instead of being refused.
    EXPECT_TRUE(backend->seek_beats(-1.0));
    device->step();
    EXPECT_EQ(backend->position().frames, 256u);  // sought to 0, then one more cycle
}

TEST(AudioOutputBackend, StemPeaksFollowPanSoloAndMute) {
    WithHost with(one_device());
    auto backend = stem_backend({std::vector<float>(2'000, 0.5f), std::vector<float>(2'000, 0.25f)});
    auto device = with.host().device(0);
    // Sent before play, so the command waits in the ring and already shapes the first block.
    backend->send_command(SetPartPan{.pan = 1.0f, .part = 0});
    ASSERT_TRUE(backend->play());
    device->step();
    auto peaks = backend->part_peaks();
    // Full right pan removes the left side and leaves the right at its own level, while the
    // centred stem keeps 0.25 on both sides. These values are exact in binary, so comparing for
    // equality works.
    EXPECT_EQ(peaks[0], (std::pair{0.0f, 0.5f}));
    EXPECT_EQ(peaks[1], (std::pair{0.25f, 0.25f}));
    backend->send_command(SetPartSolo{.soloed = true, .part = 1});
    // Mute wins over solo: the solo on part 1 silences part 0, and the mute then silences part 1
    // as well.
    backend->send_command(SetPartMute{.muted = true, .part = 1});
    device->step();
    peaks = backend->part_peaks();
    EXPECT_EQ(peaks[0], (std::pair{0.0f, 0.0f}));
    EXPECT_EQ(peaks[1], (std::pair{0.0f, 0.0f}));
}

TEST(AudioOutputBackend, AnUnpluggedDeviceIsAStoppedStreamAndPlayFailsParked) {
    WithHost with(one_device());
    auto backend = stem_backend({std::vector<float>(2'000, 0.5f)});
    auto device = with.host().device(0);
    EXPECT_EQ(backend->stream_failure(), std::nullopt);
    device->set_stalled(true);
    ASSERT_TRUE(backend->play());
    // The stalled cycle is the one underrun counted below. It must not be reported as a stream
    // failure, which is kept for a stream that has stopped.
    device->step();
    device->set_stalled(false);
    EXPECT_EQ(backend->stream_failure(), std::nullopt);  // an underrun is only counted
    EXPECT_EQ(backend->telemetry_snapshot().device_xruns, 1u);
    device->unplug();
    EXPECT_EQ(backend->stream_failure(), StreamFailure::Stopped);
    backend->stop();
    auto played = backend->play();
    ASSERT_FALSE(played);
    EXPECT_EQ(played.error().message(), "audio backend error: the output device was unplugged");
    // A failed play has to undo its own start, so the playing flag is false again. The park stays
    // requested and not finished, since no cycle runs after the unplug to complete it.
    EXPECT_FALSE(backend->control().playing.load());
    EXPECT_EQ(backend->control().park_state.load(), static_cast<std::uint8_t>(ParkState::ParkRequested));
}

TEST(AudioOutputBackend, BeatSeeksFollowTheTempoAndExtrapolatePastTheLastChange) {
    WithHost with(one_device());
    // 120 BPM, then 60 BPM from beat 2 (one second in).
    std::vector<quova_audio::tempo::TempoPoint> tempo{{0, 500'000}, {1'920, 1'000'000}};
    auto made = AudioOutputBackend::try_new_prerendered_stems_selected(
        AutomaticOutput{}, BeatClock::from_tempo_map(tempo, 960.0),
        [](std::uint32_t, std::uint16_t) { return std::vector<std::vector<float>>{std::vector<float>(2'000'000)}; });
    ASSERT_TRUE(made);
    auto& backend = **made;
    auto device = with.host().device(0);
    ASSERT_TRUE(backend.play());
    // 2.5 seconds at 48 kHz is frame 120,000.
    ASSERT_TRUE(backend.seek_beats(3.5));  // 1 s + 1.5 beats at one a second
    device->step();
    EXPECT_EQ(backend.position().frames, 120'000u + 256u);
    EXPECT_NEAR(backend.position().beat, 3.5 + 256.0 / 48'000.0, 1e-6);
    // Ticks are cut, not rounded: 3.505333 beats * 960 is 3,365.12, which gives 3,365.
    EXPECT_EQ(backend.position().ticks, static_cast<std::uint64_t>((3.5 + 256.0 / 48'000.0) * 960.0));
    // Two million stereo samples are 1,000,000 frames or about 20.83 s. The first second holds 2
    // beats and the rest runs at one beat a second, about 21.83 beats in all.
    EXPECT_DOUBLE_EQ(*backend.duration_beats(), 2.0 + (1'000'000.0 / 48'000.0 - 1.0));
}

TEST(AudioOutputBackend, BeatDurationAndHeartbeat) {
    WithHost with(one_device());
    auto backend = stem_backend({std::vector<float>(2 * 48'000, 0.0f)});  // one second
    EXPECT_DOUBLE_EQ(*backend->duration_beats(), 2.0);
    EXPECT_EQ(backend->callback_heartbeat()->second, 0u);
    EXPECT_TRUE(backend->rack_return_peaks().empty());
    // The block size is known without any play or step before it.
    EXPECT_EQ(backend->output_block_frames(), 256u);
}

TEST(StemMixer, LoopingWrapsInsideOneBlockAndNeverEnds) {
    std::vector<SharedPcm> stems{SharedPcm::from(std::vector<float>{0.1f, 0.2f, 0.3f})};  // mono, 3 frames
    StemMixState mix(1);
    mix.looping = true;
    std::vector<float> out(5);
    std::vector<std::pair<float, float>> peaks(1);
    // Starting at frame 2 of 3, the five output frames read 2, 0, 1, 2, 0. The returned cursor is
    // the next frame to read, (2 + 5) mod 3 = 1.
    std::uint64_t cursor = mix_stems_block(out, stems, 1, 2, 3, mix, 1.0f, peaks);
    EXPECT_EQ(cursor, 1u);
    EXPECT_EQ(out, (std::vector<float>{0.3f, 0.1f, 0.2f, 0.3f, 0.1f}));
    std::uint64_t sought = 0;
    // A seek past the end is held to the length, 3, which is one past the last frame.
    apply_stem_command(sought, 3, mix, Seek{.frame = 99});
    EXPECT_EQ(sought, 3u);
    // Peaks are magnitudes for each side, so -0.75 counts as 0.75. The third sample has no right
    // partner and, at 0.1, does not change the left peak.
    EXPECT_EQ(master_peak_from_interleaved(std::vector<float>{0.5f, -0.75f, 0.1f}, 2), (std::pair{0.5f, 0.75f}));
}

// Gains are held to 0..2 and pans to -1..1; a NaN leaves the stem as it was, so the mix never turns to NaN.
TEST(StemMixer, PartControlsAreHeldToTheirRangesAndNaNIsRefused) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        float gain;
        float pan;
        float held_gain;
        float held_pan;
    };
    // Infinities are held to the nearest bound like any other large value. The NaN row expects the
    // 0.8 and -0.5 set beforehand, which tells a refused value from one replaced by a default or a
    // bound.
    const Case cases[] = {
        {0.5f, 0.25f, 0.5f, 0.25f}, {3.0f, -4.0f, 2.0f, -1.0f}, {-1.0f, 2.0f, 0.0f, 1.0f},
        {kInf, -kInf, 2.0f, -1.0f}, {kNaN, kNaN, 0.8f, -0.5f},
    };
    for (const Case& c : cases) {
        StemMixState mix(1);
        std::uint64_t cursor = 0;
        // Values other than the bounds are set first, so that a refused command leaves something
        // recognisable behind.
        apply_stem_command(cursor, 3, mix, SetPartGain{.gain = 0.8f, .part = 0});
        apply_stem_command(cursor, 3, mix, SetPartPan{.pan = -0.5f, .part = 0});
        apply_stem_command(cursor, 3, mix, SetPartGain{.gain = c.gain, .part = 0});
        apply_stem_command(cursor, 3, mix, SetPartPan{.pan = c.pan, .part = 0});
        EXPECT_EQ(mix.gains[0], c.held_gain) << c.gain;
        EXPECT_EQ(mix.pans[0], c.held_pan) << c.pan;
        std::vector<SharedPcm> stems{SharedPcm::from(std::vector<float>{0.5f, 0.5f})};  // stereo, one frame
        std::vector<float> out(2);
        std::vector<std::pair<float, float>> peaks(1);
        (void)mix_stems_block(out, stems, 2, 0, 1, mix, 1.0f, peaks);
        EXPECT_TRUE(std::isfinite(out[0]) && std::isfinite(out[1])) << c.gain;
    }
}

TEST(ReturnPeakRegistry, PublishesOnlyWhatStillMatches) {
    CallbackControl control(0, 2, 48'000, 2, 0.32f);
    std::vector<ReturnPeakSource> returns{{1, 10, 0, 0}, {1, 11, 0, 0}, {2, 20, 0, 0}};
    refresh_return_peak_registry(control, returns);
    EXPECT_EQ(control.return_count.load(), 2u);
    // The first source still matches its registered slot and is published. The pair 3 and 30 was
    // never registered, so its 0.9 must not land in the second slot.
    std::vector<ReturnPeakSource> now{{1, 10, 0.5f, 0.25f}, {3, 30, 0.9f, 0.9f}};
    publish_return_peaks(control, now);
    EXPECT_EQ(control.return_peaks[0].left.load(), 0.5f);
    EXPECT_EQ(control.return_peaks[1].left.load(), 0.0f);
    clear_return_peaks(control);
    EXPECT_EQ(control.return_peaks[0].left.load(), 0.0f);
}

TEST(ParkHandshake, TransitionsAreCompareAndSwaps) {
    std::atomic<std::uint8_t> state{0};
    EXPECT_TRUE(request_callback_end_drain(state));
    EXPECT_FALSE(finish_callback_end_drain(state, false));
    // A park request may replace a pending end drain, but a second one finds the park already
    // requested and reports false. Once parked, a drain request is refused too, so a late end
    // cannot disturb the park.
    EXPECT_TRUE(request_callback_park(state));
    EXPECT_FALSE(request_callback_park(state));
    EXPECT_TRUE(finish_callback_park(state));
    EXPECT_FALSE(request_callback_end_drain(state));
}

TEST(RtOwned, TheCallbackBorrowsAndTheClosedSlotStaysEmpty) {
    RtOwned<int> slot(std::make_unique<int>(3));
    EXPECT_EQ(slot.try_with_mut([](int& v) { return ++v; }), 4);
    EXPECT_TRUE(slot.claim([](int& v) { v *= 2; }));
    // Closing hands ownership back to the caller. The value shows that both earlier calls worked
    // on the same object: 3 + 1 = 4, then 4 * 2 = 8.
    auto taken = slot.close();
    EXPECT_EQ(*taken, 8);
    EXPECT_TRUE(slot.closed());
    EXPECT_EQ(slot.try_with_mut([](int& v) { return v; }), std::nullopt);
    // After closing, neither form of access runs its function; each reports the empty slot through
    // its return value.
    EXPECT_FALSE(slot.claim([](int&) {}));
}

}  // namespace
