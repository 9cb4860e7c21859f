/*
 * Checks the performance rules one weight at a time. A fixture supplies parts, melody and phrases,
 * and the plan answers with two kinds of result: stretched tempo spans in quarters, and per-note
 * effects looked up by part, tick and pitch. Weights left out have no effect, which isolates the
 * rule under test. Tempo drift stands apart as a function of seed, time and amount.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "quova/performer/rules.h"

namespace quova_performer::rules {
namespace {

using articulation::SoundNote;
using expression::PartExpression;
using melody::MelodyNote;

// One segment at a constant level covers all time, so loudness comparisons between parts depend on
// this number alone.
PartExpression part_of(std::vector<SoundNote> notes, double level = 74.0) {
    PartExpression part;
    part.notes = std::move(notes);
    part.segments = {{0.0, kInfinity, level, level}};
    part.default_level = level;
    return part;
}

// Inputs are built from the current fields at each call, so a test may change a field and plan
// again. The tempo is fixed at 500,000 microseconds a quarter with 480 ticks, which makes 1 ms
// equal to 0.96 ticks.
struct Fixture {
    std::vector<PartExpression> parts;
    std::vector<MelodyNote> melody;
    std::vector<phrase::Phrase> phrases;
    std::vector<double> measure_starts{0.0};

    RulePlan plan_with(const RuleWeights& w) const {
        RuleInputs in{
            parts, melody, phrases, {}, measure_starts, 4.0, [](std::uint64_t) { return std::uint32_t{500'000}; },
            480.0};
        return plan(in, w);
    }
};

TEST(RuleTiming, DoubleDurationEvensOutTwoToOne) {
    Fixture f;
    f.melody = {{0, 0, 2, 2, 60}, {0, 2, 1, 1, 62}};
    f.phrases = {{0, 3}};
    const RulePlan plan = f.plan_with({.double_duration = 1.0});
    ASSERT_EQ(plan.tempo_spans.size(), 2u);
    // The 2:1 pair moves towards even: 2 * 0.95 = 1.9 and 1 * 1.1 = 1.1. The sum stays 3, so the
    // phrase keeps its total time.
    EXPECT_NEAR(plan.tempo_spans[0].stretch, 0.95, 1e-12);
    EXPECT_NEAR(plan.tempo_spans[1].stretch, 1.1, 1e-12);
    // The tempo scale is the inverse of the stretch, and 1 outside the spans.
    EXPECT_NEAR(plan.tempo_scale_at(2.5), 1.0 / 1.1, 1e-12);
    EXPECT_EQ(plan.tempo_scale_at(3.5), 1.0);
    // Both ends of each span are listed, so the shared border at 2 appears twice.
    EXPECT_EQ(plan.breakpoints(), (std::vector<double>{0, 2, 2, 3}));
}

TEST(RuleTiming, UphillRunsHurryTheirInnerNotesAndSpansAreClamped) {
    Fixture f;
    f.melody = {{0, 0, 1, 1, 60}, {0, 1, 1, 1, 62}, {0, 2, 1, 1, 64}, {0, 3, 1, 1, 65}};
    // No phrases: the whole melody conserves its time, so C and F gain what D and E lose.
    const RulePlan plan = f.plan_with({.faster_uphill = 1.0});
    ASSERT_EQ(plan.tempo_spans.size(), 4u);
    EXPECT_NEAR(plan.tempo_spans[0].stretch, 1.0125, 1e-12);
    EXPECT_NEAR(plan.tempo_spans[1].stretch, 1.0 - 0.0125, 1e-12);
    EXPECT_TRUE(f.plan_with({}).tempo_spans.empty());
    const RulePlan wild = f.plan_with({.faster_uphill = 100.0});
    // Scaled a hundredfold, the offset of 0.0125 would give stretches of -0.25 and 2.25. The
    // limits 0.6 and 1.6 keep time moving forward, at the price of an exact total.
    EXPECT_EQ(wild.tempo_spans[1].stretch, 0.6);
    EXPECT_EQ(wild.tempo_spans[0].stretch, 1.6);
}

TEST(RuleNoteEffects, ARepeatedNoteBreathesBeforeItsRepeat) {
    Fixture f;
    f.melody = {{0, 0, 1, 1, 60}, {0, 1, 1, 1, 60}};
    f.parts = {part_of({{0, 1, 60}, {1, 1, 60}})};
    // A repeated note asks for 25 ms; capped at 40 % of the note, then turned into ticks at 120 a minute.
    const RulePlan plan = f.plan_with({.repetition_articulation = 2.0});
    // The lookup returns null for a note without effects, hence the check before it is read.
    const NoteFx* fx = plan.fx({0, 0, 60});
    ASSERT_NE(fx, nullptr);
    ASSERT_TRUE(fx->release.has_value());
    // Weight 2 doubles 25 ms to 50 ms, or 48 ticks. The cap would be 192 ticks, so it does not
    // apply here.
    EXPECT_EQ(*fx->release, 480u - 48u);
}

TEST(RuleNoteEffects, ANoteHeldWhileTheOtherHandMovesKeepsItsLength) {
    // One piano part: a half-note C5 over eighths; the melody takes the bass's G4 at 0.5 while C5 still sounds.
    Fixture f;
    // The first melody note lasts 2 quarters but the next onset follows after 0.5. Taking the gap
    // between onsets as its length would cut it short.
    f.melody = {{0, 0, 2, 0.5, 72}, {0, 0.5, 0.5, 0.5, 67}, {0, 1, 0.5, 1, 64}, {0, 2, 1, 1, 76}};
    f.parts = {part_of({{0, 2, 72}, {0, 0.5, 60}, {0.5, 0.5, 67}, {1, 0.5, 64}, {2, 1, 76}})};
    const RulePlan plan = f.plan_with({.leap_articulation = 1.0});
    const NoteFx* held = plan.fx({0, 0, 72});
    ASSERT_NE(held, nullptr);
    EXPECT_FALSE(held->release.has_value());  // not cut at 0.5, a quarter of its length
    // The G4 ends where E4 starts and breathes before it; E4 ends half a quarter before E5: nothing to take.
    const NoteFx* legato = plan.fx({0, 240, 67});
    ASSERT_NE(legato, nullptr);
    EXPECT_EQ(legato->release, std::optional<std::uint64_t>(480 - 9));
    const NoteFx* detached = plan.fx({0, 480, 64});
    ASSERT_NE(detached, nullptr);
    EXPECT_FALSE(detached->release.has_value());
}

TEST(RuleNoteEffects, MelodyLeadsItsChordAndBeatsAreLaidBack) {
    Fixture f;
    f.melody = {{0, 0, 1, 1, 72}};
    f.parts = {part_of({{0, 1, 72}, {0, 1, 60}})};
    // 12 ms is 11.52 ticks, rounded to 12, and a lead is negative. The shift is not limited at
    // this stage, even for a note at tick 0.
    EXPECT_EQ(f.plan_with({.melody_lead = 12.0}).fx({0, 0, 72})->onset_shift, -12);
    EXPECT_EQ(f.plan_with({.beat_delay = 25.0}).fx({0, 0, 72})->onset_shift, 24);
}

TEST(RuleNoteEffects, OffbeatEighthsAreAccentedAndShortened) {
    Fixture f;
    f.parts = {part_of({{0.5, 0.5, 60}, {1.5, 1.0, 62}})};
    const RulePlan plan = f.plan_with({.offbeat_accent = 1.0, .offbeat_shortening = 1.0});
    const NoteFx* eighth = plan.fx({0, 240, 60});
    ASSERT_NE(eighth, nullptr);
    EXPECT_DOUBLE_EQ(eighth->velocity_db, 1.5);
    // The eighth is 240 ticks long and keeps 70 % of that, 168. The note at 1.5 is also off the
    // beat but lasts a full quarter, so it gets no entry.
    EXPECT_EQ(eighth->release, std::optional<std::uint64_t>(240 + 168));
    EXPECT_EQ(plan.fx({0, 720, 62}), nullptr);
}

TEST(RuleNoteEffects, HighNotesAreLouderWithinALimit) {
    Fixture f;
    f.parts = {part_of({{0, 1, 60}, {1, 1, 76}, {2, 1, 44}, {3, 1, 100}, {4, 1, 20}})};
    const RulePlan plan = f.plan_with({.high_loud = 1.0});
    // The mean pitch is 300 / 5 = 60. Sixteen semitones above it give 2.4 dB, or 0.15 each; forty
    // would give 6 and are held at 4.
    EXPECT_NEAR(plan.fx({0, 480, 76})->velocity_db, 2.4, 1e-12);
    EXPECT_EQ(plan.fx({0, 1440, 100})->velocity_db, 4.0);
    EXPECT_EQ(plan.fx({0, 0, 60}), nullptr);  // at the mean pitch: no offset
}

TEST(RuleNoteEffects, BalanceBringsALoudMelodyTowardsItsAccompaniment) {
    Fixture f;
    f.parts = {part_of({{0, 2, 72}}, 90.0), part_of({{0, 2, 48}}, 46.0)};
    f.melody = {{0, 0, 2, 2, 72}};
    const RulePlan plan = f.plan_with({.balance = 1.0});
    // The level ratio comes to about 11.66 dB, of which 3 are tolerated. The remaining 8.66 are
    // shared equally, so the melody drops 4.33 and the accompaniment rises by as much.
    const double excess = 40.0 * std::log10(90.0 / 46.0) - 3.0;
    EXPECT_NEAR(plan.fx({0, 0, 72})->balance_db, -0.5 * excess, 1e-12);
    EXPECT_NEAR(plan.fx({1, 0, 48})->balance_db, 0.5 * excess, 1e-12);

    f.parts[0] = part_of({{0, 2, 72}}, 74.0);
    f.parts[1] = part_of({{0, 2, 48}}, 74.0);
    // Equal levels stay within the tolerance, so nothing is corrected. The melody note still has
    // an entry, with zero balance, while the accompaniment has none.
    EXPECT_EQ(f.plan_with({.balance = 1.0}).fx({0, 0, 72})->balance_db, 0.0);
    EXPECT_EQ(f.plan_with({.balance = 1.0}).fx({1, 0, 48}), nullptr);
}

TEST(TempoDrift, WandersSmoothlyAndReproducibly) {
    EXPECT_EQ(drift_scale_at(7, 3.3, 0.0), 1.0);
    double previous = drift_scale_at(7, 0.0, 2.0);
    for (double t = 0.0; t < 200.0; t += 0.1) {
        const double k = drift_scale_at(7, t, 2.0);
        EXPECT_LE(std::abs(k - 1.0), 0.022);
        EXPECT_LT(std::abs(k - previous), 0.0015);
        // Asking again for the same time must give exactly the same value, so the result cannot
        // depend on earlier calls.
        EXPECT_EQ(k, drift_scale_at(7, t, 2.0));
        previous = k;
    }
    EXPECT_NE(drift_scale_at(7, 5.0, 2.0), drift_scale_at(8, 5.0, 2.0));
}

}  // namespace
}  // namespace quova_performer::rules
