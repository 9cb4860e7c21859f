/*
 * Checks the length and beam groups of time signatures, and what makes two key signatures differ.
 * Lengths and group boundaries are exact fractions of a whole note, and a boundary is the end of a
 * group measured from the start of the bar. Most time signatures come from TimeSignature::simple;
 * measured() builds the additive and composite ones that simple cannot express.
 */
#include "stavel/model/attributes.h"
#include "stavel/model/time_signature.h"

#include <gtest/gtest.h>

#include <vector>

namespace stavel_model::music {
namespace {

using ratio::Ratio;

TimeSignature measured(std::vector<TimeSignatureComponent> components) {
    return TimeSignature{MeasuredTime{std::move(components), TimeSymbol::Normal}};
}

// One row of the table below. An empty length means the time has no measured bar, which is
// distinct from a length of zero.
struct TimeCase {
    const char* name;
    TimeSignature time;
    std::optional<Ratio> length;
    std::vector<Ratio> boundaries;
};

TEST(TimeSignature, LengthAndBeatGroups) {
    // Over 8, counts of 6, 9 and 12 group in threes, but 3/8 and 6/4 go beat by beat. An additive
    // count makes each term a group, so 3+2/8 ends groups at 3/8 and 5/8, and a zero term repeats
    // the boundary before it. Composite times continue from the previous component: 3/4+3/8 goes
    // on from 3/4 to 7/8. A zero count or beat type gives length zero and no groups.
    const TimeCase cases[] = {
        {"4/4", TimeSignature::simple(4, 4), Ratio(1, 1), {{1, 4}, {1, 2}, {3, 4}, {1, 1}}},
        {"3/4", TimeSignature::simple(3, 4), Ratio(3, 4), {{1, 4}, {1, 2}, {3, 4}}},
        {"6/8", TimeSignature::simple(6, 8), Ratio(3, 4), {{3, 8}, {3, 4}}},
        {"9/8", TimeSignature::simple(9, 8), Ratio(9, 8), {{3, 8}, {3, 4}, {9, 8}}},
        {"12/8", TimeSignature::simple(12, 8), Ratio(3, 2), {{3, 8}, {3, 4}, {9, 8}, {3, 2}}},
        {"3/8", TimeSignature::simple(3, 8), Ratio(3, 8), {{1, 8}, {1, 4}, {3, 8}}},
        {"4/8", TimeSignature::simple(4, 8), Ratio(1, 2), {{1, 8}, {1, 4}, {3, 8}, {1, 2}}},
        {"6/4", TimeSignature::simple(6, 4), Ratio(3, 2), {{1, 4}, {1, 2}, {3, 4}, {1, 1}, {5, 4}, {3, 2}}},
        {"2/2", TimeSignature::simple(2, 2), Ratio(1, 1), {{1, 2}, {1, 1}}},
        {"0/4", TimeSignature::simple(0, 4), Ratio(), {}},
        {"3/0", TimeSignature::simple(3, 0), Ratio(), {}},
        {"3+2/8", measured({{{3, 2}, 8}}), Ratio(5, 8), {{3, 8}, {5, 8}}},
        {"3/4+3/8", measured({{{3}, 4}, {{3}, 8}}), Ratio(9, 8), {{1, 4}, {1, 2}, {3, 4}, {7, 8}, {1, 1}, {9, 8}}},
        {"3+0/8", measured({{{3, 0}, 8}}), Ratio(3, 8), {{3, 8}, {3, 8}}},
        {"no components", measured({}), Ratio(), {}},
        {"senza misura", TimeSignature{SenzaMisura{"X"}}, std::nullopt, {}},
    };
    for (const TimeCase& c : cases) {
        EXPECT_EQ(c.time.measure_ratio(), c.length) << c.name;
        EXPECT_EQ(c.time.beam_group_boundaries(), c.boundaries) << c.name;
    }
}

TEST(TimeSignature, FifteenEightGroupsInFiveDottedQuarters) {
    const auto boundaries = TimeSignature::simple(15, 8).beam_group_boundaries();
    ASSERT_EQ(boundaries.size(), 5u);
    EXPECT_EQ(boundaries.back(), Ratio(15, 8));
}

TEST(TimeSignature, HugeNumeratorStopsAtTheGroupCap) {
    // One group a beat would mean over four billion boundaries. The cap limits only that list; the
    // length stays exact.
    const TimeSignature huge = TimeSignature::simple(4294967295u, 4);
    EXPECT_EQ(huge.measure_ratio(), Ratio(4294967295, 4));
    const auto boundaries = huge.beam_group_boundaries();
    ASSERT_EQ(boundaries.size(), kMaximumBeamGroups);
    // The 4096 groups kept are a quarter each, so the last one ends far before the bar does.
    EXPECT_EQ(boundaries.back(), Ratio(4096, 4));

    // The cap holds across components and additive numerators too.
    std::vector<std::uint32_t> many_counts(5000, 1);
    // The first component uses 3000 groups, leaving 1096 of the 4096 for the 5000 eighths of the
    // second.
    const TimeSignature composite = measured({{{3000}, 4}, {many_counts, 8}});
    const auto composite_boundaries = composite.beam_group_boundaries();
    ASSERT_EQ(composite_boundaries.size(), kMaximumBeamGroups);
    // Index 2999 is the end of the 3000th quarter, 3000/4 = 750. The next group is an eighth, so
    // it ends at 750 + 1/8 = 6001/8.
    EXPECT_EQ(composite_boundaries[2999], Ratio(750, 1));
    EXPECT_EQ(composite_boundaries[3000], Ratio(6001, 8));
}

TEST(TimeSignature, SimpleBuildsOneNormalComponent) {
    const TimeSignature time = TimeSignature::simple(3, 4);
    EXPECT_EQ(time, measured({{{3}, 4}}));
}

TEST(KeySignature, ComparesListsInOrderAndModesByVariant) {
    KeySignature a{TraditionalKey{2, {}}, key_mode::Major{}, {{1, 5, false}, {2, 4, false}}};
    KeySignature b = a;
    // The same two octave entries in another order make a different key signature.
    std::swap(b.octaves[0], b.octaves[1]);
    EXPECT_NE(a, b);

    KeySignature other_major = a;
    // A mode given as the text "Major" is not the Major variant, even though the words agree.
    other_major.mode = key_mode::Other{"Major"};
    EXPECT_NE(a, other_major);

    KeySignature cancelled = a;
    // Each copy starts from a, so the added cancellation is the only difference here.
    std::get<TraditionalKey>(cancelled.kind).cancel = KeyCancel{-1, CancelLocation::Left};
    EXPECT_NE(a, cancelled);
}

}  // namespace
}  // namespace stavel_model::music
