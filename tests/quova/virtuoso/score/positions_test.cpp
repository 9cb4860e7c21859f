/*
 * Checks an index search over sorted values and the beat grid built from measures and time
 * signatures. measures_at and meter make the input for beat_positions, which returns positions in
 * ticks or an error and also marks as implicit, in the document, measures whose length does not
 * fit the meter. The documents are therefore not const and are looked at again after the call. The
 * meters here have 2 ticks to a quarter, so a 4/4 measure is 8 ticks long.
 */
#include "quova/virtuoso/score/positions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace quova_virtuoso::score::positions {
namespace {

using musicxml::Document;
using musicxml::TimeSignature;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

TEST(BinaryIndex, FindsTheLastValueNotAboveTheTarget) {
    const std::vector<double> values{0, 4, 4, 8};
    // Of the two equal 4s the later wins, so 4 and 7 give index 2. Targets outside the range are
    // clamped: -1 gives 0 and 100 gives 3.
    const std::vector<std::pair<double, std::size_t>> cases{{-1, 0}, {3, 0}, {4, 2}, {7, 2}, {8, 3}, {100, 3}};
    for (const auto& [x, expected] : cases)
        EXPECT_EQ(binary_index(values, x), expected) << x;
    EXPECT_EQ(binary_index(std::vector<double>{5}, 100), 0u);
    // An empty list also gives 0, so a result of 0 does not prove that there is an element to
    // read.
    EXPECT_EQ(binary_index(std::vector<double>{}, 1), 0u);
}

// One part whose measures start at the given positions; the last measure holds one note of the given length.
Document measures_at(const std::vector<std::int64_t>& starts, std::int64_t last_length) {
    // The starts must not be empty, as the last one is read. A measure gets its length from the
    // next start; the last has no successor, so its note has to supply the length.
    Document document;
    auto& part = document.parts.emplace_back();
    for (const auto start : starts)
        part.measures.push_back({.start = start});
    musicxml::XmlNote note;
    note.start = starts.back();
    note.duration = last_length;
    document.notes.push_back(note);
    part.measures.back().notes.push_back(0);
    return document;
}

TimeSignature meter(std::int64_t numerator, std::int64_t denominator, std::int64_t divisions,
                    std::int64_t position = 0) {
    return {.numerator = numerator, .denominator = denominator, .position = position, .divisions = divisions};
}

TEST(BeatPositions, FullMeasuresGetTheirMetersBeats) {
    struct Case {
        TimeSignature signature;
        std::int64_t measure_length;
        std::vector<double> grid;
    };
    // Each grid covers two full measures. In 4/4 a beat is 2 ticks, which gives 8 beats in 16
    // ticks. In 6/8 and 12/8 a beat is three eighths, 3 ticks, so a measure has two beats and
    // four.
    const std::vector<Case> cases{
        {meter(4, 4, 2), 8, {0, 2, 4, 6, 8, 10, 12, 14}},
        {meter(3, 4, 2), 6, {0, 2, 4, 6, 8, 10}},
        {meter(6, 8, 2), 6, {0, 3, 6, 9}},
        {meter(12, 8, 2), 12, {0, 3, 6, 9, 12, 15, 18, 21}},
    };
    for (const auto& c : cases) {
        auto document = measures_at({0, c.measure_length}, c.measure_length);
        const std::vector<TimeSignature> signatures{c.signature};
        EXPECT_THAT(beat_positions(document, signatures).value(), ElementsAreArray(c.grid));
        EXPECT_FALSE(document.parts[0].measures[0].implicit);
    }
}

TEST(BeatPositions, PickupIsCountedBackFromTheFirstFullMeasure) {
    // 3/4 with one beat of pickup.
    auto document = measures_at({0, 2}, 6);
    const std::vector<TimeSignature> three_four{meter(3, 4, 2)};
    EXPECT_THAT(beat_positions(document, three_four).value(), ElementsAre(0, 2, 4, 6));
    EXPECT_TRUE(document.parts[0].measures[0].implicit);

    // 4/4 with a beat and a half of pickup takes two beats.
    auto longer = measures_at({0, 3}, 8);
    const std::vector<TimeSignature> four_four{meter(4, 4, 2)};
    // The pickup's 3 ticks are 1.5 beats, rounded up to 2. Counting back from the full measure at
    // 3 gives 1 and -1, so a grid may begin before the first note.
    EXPECT_THAT(beat_positions(longer, four_four).value(), ElementsAre(-1, 1, 3, 5, 7, 9));
}

TEST(BeatPositions, IrregularLaterMeasuresRoundUpAndNeverStepBack) {
    // 4/4, divisions 2: a regular measure, one of two and a half beats, and a short last measure of one beat.
    auto document = measures_at({0, 8, 13}, 2);
    const std::vector<TimeSignature> four_four{meter(4, 4, 2)};
    // The middle measure is 5 ticks, 2.5 beats, rounded up to 3 and counted from its own start: 8,
    // 10, 12. The last measure still begins at 13, so that gap is a single tick.
    EXPECT_THAT(beat_positions(document, four_four).value(), ElementsAre(0, 2, 4, 6, 8, 10, 12, 13));
    EXPECT_TRUE(document.parts[0].measures[1].implicit);
    EXPECT_TRUE(document.parts[0].measures[2].implicit);
}

TEST(BeatPositions, LaterSignatureGovernsFromItsPosition) {
    auto document = measures_at({0, 8, 14}, 6);
    const std::vector<TimeSignature> signatures{meter(4, 4, 2), meter(3, 4, 2, 8)};
    // The measure that starts at 8, where the second signature stands, already follows it: four
    // beats before, then three from 8 and three from 14.
    EXPECT_THAT(beat_positions(document, signatures).value(), ElementsAre(0, 2, 4, 6, 8, 10, 12, 14, 16, 18));
}

TEST(BeatPositions, UnrecognisedMeterAddsNoBeats) {
    auto document = measures_at({0, 8}, 8);
    const std::vector<TimeSignature> symbol_only{meter(-1, -1, 2)};
    // A meter without usable numbers is no error: the call succeeds with an empty grid.
    EXPECT_THAT(beat_positions(document, symbol_only).value(), ElementsAre());
}

TEST(BeatPositions, NonFiniteCountAddsNoBeats) {
    // A numerator of 0 gives a measure of no nominal length, whose beat count is not a number.
    auto document = measures_at({0, 8, 16}, 8);
    const std::vector<TimeSignature> no_beats{meter(0, 4, 2)};
    EXPECT_THAT(beat_positions(document, no_beats).value(), ElementsAre());
    EXPECT_TRUE(document.parts[0].measures[0].implicit);
}

TEST(BeatPositions, Failures) {
    struct Case {
        Document document;
        std::vector<TimeSignature> signatures;
        const char* text;
    };
    auto empty_last = measures_at({0, 8}, 8);
    // The note stays in the document but its measure no longer refers to it, so the last measure
    // has nothing to give its length.
    empty_last.parts[0].measures[1].notes.clear();
    // 3 ticks are less than a 4/4 measure, and no full measure follows from which beats could be
    // counted back.
    auto one_pickup = measures_at({0}, 3);
    auto huge_measure = measures_at({0, 8}, 8'000'000'000);
    std::vector<Case> cases;
    cases.push_back({measures_at({0}, 8), {}, "the score has no time signature"});
    cases.push_back({empty_last, {meter(4, 4, 2)}, "the last measure is empty"});
    cases.push_back({one_pickup, {meter(4, 4, 2)}, "a one-measure pickup score"});
    cases.push_back({huge_measure, {meter(4, 4, 2)}, "a measure holds more than 4096 beats"});
    // The limit is reached in three ways: a last measure of 8,000,000,000 ticks above, here a full
    // measure whose meter itself has 2,000,000,000 beats, and below a denominator so large that a
    // beat is a tiny fraction of a tick.
    cases.push_back({measures_at({0, 4'000'000'000}, 4'000'000'000),
                     {meter(2'000'000'000, 4, 2)},
                     "a measure holds more than 4096 beats"});
    cases.push_back({measures_at({0, 8}, 8), {meter(4, 1'000'000'000'000, 2)}, "a measure holds more than 4096 beats"});
    for (auto& c : cases) {
        const auto grid = beat_positions(c.document, c.signatures);
        ASSERT_FALSE(grid.has_value()) << c.text;
        EXPECT_EQ(grid.error(), unsupported(c.text));
    }
}

}  // namespace
}  // namespace quova_virtuoso::score::positions
