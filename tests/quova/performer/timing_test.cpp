/*
 * Checks reading tempo and meter out of MIDI bytes, looking up tempo and time by tick, and
 * building a new tempo map that slows towards the end. Most inputs are built with the fixture and
 * written to bytes, so the reading functions see real files. Tempos are microseconds per quarter
 * note, so a larger number is slower.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "quova/performer/smf_tempo.h"
#include "smf_fixture.h"

namespace quova_performer::smf_tempo {
namespace {

using quova_performer_tests::bytes_of;
using quova_performer_tests::file_of;
using quova_performer_tests::track_of;

TEST(TempoMap, MergesEveryTracksTempoInTickOrder) {
    // Without a tempo event the MIDI default of 500,000 applies from tick 0, while the resolution
    // still comes from the file.
    const auto none = bytes_of(file_of({track_of({{0, base::NoteOn{0, 60, 90}}})}, 96));
    EXPECT_EQ(tempo_map(none), (std::pair(TempoList{{0, 500'000}}, std::uint16_t{96})));
    EXPECT_EQ(conductor_tempo(quova_performer_tests::read(none)), (std::pair(TempoList{{0, 500'000}}, std::size_t{0})));

    const auto two =
        bytes_of(file_of({track_of({}), track_of({{0, base::SetTempo{600'000}}, {960, base::SetTempo{400'000}}}),
                          track_of({{0, base::SetTempo{700'000}}, {480, base::SetTempo{300'000}}})}));
    // At equal ticks the track order decides, so 600,000 precedes 700,000. The conductor lookup
    // instead takes one track alone, the first that has a tempo, and returns its index, here 1
    // because track 0 has none.
    EXPECT_EQ(tempo_map(two).first, (TempoList{{0, 600'000}, {0, 700'000}, {480, 300'000}, {960, 400'000}}));
    EXPECT_EQ(conductor_tempo(quova_performer_tests::read(two)),
              (std::pair(TempoList{{0, 600'000}, {960, 400'000}}, std::size_t{1})));

    const std::vector<std::uint8_t> garbage{1, 2, 3};
    EXPECT_EQ(tempo_map(garbage), (std::pair(TempoList{{0, 500'000}}, std::uint16_t{480})));
    EXPECT_TRUE(time_signature_map(garbage).empty());

    base::MidiFile code = file_of({track_of({})});
    // Time code timing has no ticks per quarter, so the fallback of 480 is reported.
    code.timing = base::TimeCodeTiming{25, 40};
    EXPECT_EQ(tempo_map(bytes_of(code)).second, 480);
}

TEST(TimeSignatureMap, DenominatorIsTheNoteValue) {
    // MIDI stores the denominator as a power of two: 3 means 8. An exponent of 9 would mean 512,
    // which is held at 255.
    const auto file = bytes_of(file_of({track_of({{0, base::TimeSignature{6, 3}}, {960, base::TimeSignature{3, 9}}})}));
    EXPECT_EQ(time_signature_map(file), (std::vector<MeterPoint>{{0, 6, 8}, {960, 3, 255}}));
}

TEST(TempoAt, LooksUpTheTempoInForce) {
    // The list starts at tick 480, so earlier ticks take its first tempo. Tick 1440 is therefore
    // 0.6 + 0.6 + 0.4 seconds in.
    const TempoList list{{480, 600'000}, {960, 400'000}};
    EXPECT_EQ(tempo_at(list, 0), 600'000u);
    EXPECT_EQ(tempo_at(list, 959), 600'000u);
    EXPECT_EQ(tempo_at(list, 960), 400'000u);
    EXPECT_EQ(tempo_at({}, 5), 500'000u);
    EXPECT_DOUBLE_EQ(seconds_at_tick(list, 480, 1440), 0.6 + 0.6 + 0.4);
    EXPECT_DOUBLE_EQ(seconds_at_tick({}, 480, 960), 1.0);
}

TEST(BuildTempoMap, FinalRitardandoSlowsTheLastQuarters) {
    HumanizeOptions o;
    // Rule weights and phrase tempo are turned off so that the ritardando alone shapes the result.
    o.rules = {};
    o.phrase_tempo = false;
    const tempo_words::TempoCurve curve;
    const phrase::PhraseLevels levels;
    const rules::RulePlan rules;
    const TempoList conductor{{0, 500'000}};
    // The shaping holds only the addresses of these locals, so they must outlive it.
    TempoShaping shaping{&o, 1.0, 24.0, &curve, &levels, &rules};
    const TempoList rebuilt = build_tempo_map(conductor, 480, 32.0, shaping);
    ASSERT_FALSE(rebuilt.empty());
    EXPECT_EQ(rebuilt.front(), (TempoPoint{0, 500'000}));
    // The piece ends at 0.65 of its speed: 500,000 / 0.65 rounds to 769,231.
    EXPECT_EQ(rebuilt.back(), (TempoPoint{32 * 480, static_cast<std::uint32_t>(std::round(500'000 / 0.65))}));
    for (std::size_t i = 1; i < rebuilt.size(); ++i) {
        EXPECT_GT(rebuilt[i].microseconds_per_quarter, rebuilt[i - 1].microseconds_per_quarter);
        EXPECT_GE(rebuilt[i].tick, 24u * 480u);
    }

    shaping.intensity = 0.0;
    EXPECT_TRUE(build_tempo_map(conductor, 480, 32.0, shaping).empty());
    shaping.intensity = 1.0;
    shaping.rit_start = kInfinity;
    EXPECT_TRUE(build_tempo_map(conductor, 480, 32.0, shaping).empty());  // nothing shapes the tempo
    shaping.rit_start = 24.0;
    // A length past 200,000 quarters gives an empty map even though a ritardando is set.
    EXPECT_TRUE(build_tempo_map(conductor, 480, 200'001.0, shaping).empty());
}

}  // namespace
}  // namespace quova_performer::smf_tempo
