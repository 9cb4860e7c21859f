/*
 * Plays a click track through a hand-stepped output device and finds the clicks in what the device
 * recorded. The callback renders the voice into two planar buffers, interleaves them into the
 * device buffer and moves a running frame position on. No real time passes, so each onset can be
 * checked to the exact frame.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "platform/audio/manual_output.h"
#include "quova/audio/metronome.h"

namespace {

using namespace quova_audio::metronome;
using quova_audio::effective_clock::AuthoredTempoMap;
using quova_audio::effective_clock::EffectiveClock;

TEST(MetronomeOnTheDevice, ClicksFallEveryBeatAtOneHundredTwentyBeatsPerMinute) {
    platform_audio::ManualDeviceSpec spec;
    spec.default_buffer_frames = 480;  // cycles that do not divide the beat
    auto device = std::make_shared<platform_audio::ManualOutputDevice>(spec);
    std::vector<ClickMeasure> measures;
    for (int m = 0; m < 4; ++m) {
        measures.push_back({MeterPattern{4, 4}, 4.0 * m, 4.0 * (m + 1)});
    }
    auto plan = ClickPlan::prepare(measures);
    ASSERT_TRUE(plan);
    // 500,000 microseconds per quarter note is 120 beats a minute, or 24,000 frames a beat at 48
    // kHz.
    std::vector<quova_audio::tempo::TempoPoint> tempo{{0, 500'000}};
    EffectiveClock clock(AuthoredTempoMap::from_tempo_map(tempo, 960.0), 48'000);
    ClickVoice voice(48'000);
    voice.set_enabled(true);
    std::vector<float> left(480);
    std::vector<float> right(480);
    std::uint64_t frame = 0;
    auto stream = device->build_output_stream(
        {2, 48'000, 480},
        [&](std::span<float> buffer) {
            std::size_t frames = buffer.size() / 2;
            // The voice mixes into what is already there, so the buffers must be cleared or the
            // previous cycle would sound again.
            std::fill_n(left.begin(), frames, 0.0f);
            std::fill_n(right.begin(), frames, 0.0f);
            voice.mix_planar_stereo(plan->clicks(), clock, frame, true, std::span(left).first(frames),
                                    std::span(right).first(frames));
            for (std::size_t i = 0; i < frames; ++i) {
                buffer[2 * i] = left[i];
                buffer[2 * i + 1] = right[i];
            }
            // The position must move by the frames actually asked for, or the next cycle would
            // place its clicks wrongly.
            frame += frames;
        },
        nullptr);
    ASSERT_TRUE(stream);
    ASSERT_TRUE((*stream)->play());
    device->set_recording(true);
    // Eight seconds hold exactly the 16 beats of the four bars.
    device->step_frames(8 * 48'000);
    const std::vector<float>& out = device->recorded();
    std::vector<std::uint64_t> onsets;
    bool sounding = false;
    for (std::size_t f = 0; f < out.size() / 2; ++f) {
        // An onset is a nonzero left sample after a zero one, so clicks must start with a nonzero
        // sample and have no exact zero inside them.
        bool now = out[2 * f] != 0.0f;
        if (now && !sounding) {
            onsets.push_back(f);
        }
        sounding = now;
    }
    ASSERT_EQ(onsets.size(), 16u);
    for (std::size_t i = 0; i < onsets.size(); ++i) {
        EXPECT_EQ(onsets[i], 24'000 * i);
    }
    // The first beat of every bar is accented: louder than the beat after it.
    auto loudest = [&](std::uint64_t from) {
        float top = 0.0f;
        // 960 frames are 20 ms, the full length of a click at 48 kHz.
        for (std::uint64_t f = from; f < from + 960; ++f) {
            top = std::max(top, std::fabs(out[2 * f]));
        }
        return top;
    };
    EXPECT_GT(loudest(0), loudest(24'000) * 1.4f);
    // Frame 96,000 is beat 4, the start of the second bar.
    EXPECT_GT(loudest(96'000), loudest(120'000) * 1.4f);
}

}  // namespace
