/*
 * Checks the click track without a device: plans made from measures, the plan's refusals, and a
 * voice that renders a plan through a tempo clock. A plan holds beat positions and accents, the
 * clock turns beats into frames, and the voice adds sound to the caller's buffers. The clock can
 * be retimed without preparing the plan again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "quova/audio/metronome.h"

namespace {

using namespace quova_audio::metronome;
using quova_audio::effective_clock::AuthoredTempoMap;
using quova_audio::effective_clock::EffectiveClock;

ClickMeasure meter(std::uint16_t numerator, std::uint16_t denominator, double start, double end) {
    return {MeterPattern{numerator, denominator}, start, end};
}

/// The first frame of every click a voice sounds over `frames`, rendered in blocks of `block`.
std::vector<std::uint64_t> onsets(ClickVoice& voice, const ClickPlan& plan, const EffectiveClock& clock,
                                  std::uint64_t frames, std::size_t block) {
    std::vector<float> left(block);
    std::vector<float> right(block);
    std::vector<std::uint64_t> found;
    // Kept across blocks, so a click that runs over a block boundary is counted once.
    bool was_sounding = false;
    // Whole blocks are rendered, so frames should be a multiple of block: 96,000 is 375 blocks of
    // 256.
    for (std::uint64_t start = 0; start < frames; start += block) {
        std::ranges::fill(left, 0.0f);
        std::ranges::fill(right, 0.0f);
        voice.mix_planar_stereo(plan.clicks(), clock, start, true, left, right);
        for (std::size_t i = 0; i < block; ++i) {
            bool sounding = left[i] != 0.0f;
            if (sounding && !was_sounding) {
                found.push_back(start + i);
            }
            was_sounding = sounding;
        }
    }
    return found;
}

TEST(ClickPlan, OneClickPerBeatOfTheMeterAccentingTheFirst) {
    // Positions count quarter notes. In 6/8 a beat is an eighth, or 0.5, so the measure from 4 to
    // 7 gives six clicks from 4 to 6.5, and only its first is accented.
    std::vector<ClickMeasure> measures{meter(4, 4, 0, 4), meter(6, 8, 4, 7)};
    auto plan = ClickPlan::prepare(measures);
    ASSERT_TRUE(plan) << plan.error().message();
    std::vector<Click> expected{{0, true},    {1, false}, {2, false},   {3, false}, {4, true},
                                {4.5, false}, {5, false}, {5.5, false}, {6, false}, {6.5, false}};
    EXPECT_EQ(std::vector<Click>(plan->clicks().begin(), plan->clicks().end()), expected);
}

TEST(ClickPlan, RefusesTheFirstInvalidMeasureByNumber) {
    struct Case {
        std::vector<ClickMeasure> measures;
        std::size_t capacity;
        std::string message;
    };
    // Messages number measures from one. A capacity of 65,537 is refused although four clicks
    // would do, so the limit applies to the request itself.
    std::vector<Case> cases{
        {{}, 10, "metronome plan requires at least one measure"},
        {{meter(4, 4, 0, 4)}, 0, "invalid metronome click capacity 0; maximum is 65536"},
        {{meter(4, 4, 0, 4)}, 65'537, "invalid metronome click capacity 65537; maximum is 65536"},
        {{meter(4, 4, 0, 4), meter(3, 3, 4, 7)}, 100, "measure 2 has invalid meter 3/3"},
        {{meter(4, 4, 2, 2)}, 100, "measure 1 has invalid beat bounds 2..2"},
        {{meter(4, 4, 0, 4), meter(4, 4, 3.5, 7.5)}, 100, "measure 2 starts at 3.5 before the prior end 4"},
        {{{StepPattern{0.0}, 0, 4}}, 100, "measure 1 has invalid click step 0"},
        {{meter(4, 4, 0, 4)}, 3, "metronome click capacity 3 is too small; need at least 4"},
    };
    for (const Case& c : cases) {
        auto plan = ClickPlan::prepare_bounded(c.measures, c.capacity);
        ASSERT_FALSE(plan) << c.message;
        EXPECT_EQ(plan.error().message(), c.message);
    }
}

TEST(ClickVoice, ClickLengthsFollowTheRate) {
    // A click lasts 20 ms and its attack 0.5 ms. At 44.1 kHz the attack comes to 22.05 frames and
    // is held as 22.
    EXPECT_EQ(ClickVoice(48'000).duration_frames(), 960u);
    EXPECT_EQ(ClickVoice(48'000).attack_frames(), 24u);
    EXPECT_EQ(ClickVoice(44'100).duration_frames(), 882u);
    EXPECT_EQ(ClickVoice(44'100).attack_frames(), 22u);
}

TEST(ClickVoice, ClicksFollowTheOverrideAndStopWhenSwitchedOff) {
    auto plan = ClickPlan::prepare(std::vector{meter(4, 4, 0, 4), meter(4, 4, 4, 8)});
    ASSERT_TRUE(plan);
    EffectiveClock clock(AuthoredTempoMap::from_tempo_map({}, 960.0), 48'000);
    // At 240 beats a minute a beat takes 48,000 * 60 / 240 = 12,000 frames, so all eight beats fit
    // in the 96,000 rendered.
    clock.retime(0, 1, 240.0);
    ClickVoice voice(48'000);
    voice.set_enabled(true);
    auto found = onsets(voice, *plan, clock, 96'000, 256);
    EXPECT_EQ(found, (std::vector<std::uint64_t>{0, 12'000, 24'000, 36'000, 48'000, 60'000, 72'000, 84'000}));

    std::vector<float> left(100, 0.0f);
    std::vector<float> right(100, 0.0f);
    ClickVoice muted(48'000);
    muted.set_enabled(true);
    muted.mix_planar_stereo(plan->clicks(), clock, 0, true, left, right);
    // Only 100 of the click's 960 frames have been played, so it is still in progress.
    EXPECT_TRUE(muted.sounding());
    muted.set_enabled(false);
    EXPECT_FALSE(muted.sounding());
    std::ranges::fill(left, 0.0f);
    // Carrying on at frame 100 would bring the rest of the click if switching off had merely
    // paused it.
    muted.mix_planar_stereo(plan->clicks(), clock, 100, true, left, right);
    EXPECT_EQ(std::ranges::count(left, 0.0f), 100);
}

TEST(ClickVoice, LevelIsHeldAndNotANumberIsSilence) {
    ClickVoice voice(48'000);
    voice.set_level(3.0f);
    EXPECT_EQ(voice.level(), 1.0f);
    // Comparisons with NaN are false, so an ordinary clamp would let it through and spoil every
    // sample it scaled.
    voice.set_level(std::nanf(""));
    EXPECT_EQ(voice.level(), 0.0f);
}

}  // namespace
