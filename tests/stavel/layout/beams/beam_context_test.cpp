/*
 * Checks three beam helpers on small hand-made inputs: forming groups from written level-1 marks,
 * finding the beat length of a signature, and finding the phrase that a one-note hook group should
 * follow. Mark strings pass through `pairs`, while `phrase` and `hook` build the descriptors for
 * the context search. That search takes the list of groups and an index into it, and answers with
 * the index of a phrase or with nothing.
 */
#include "stavel/layout/beams/beam_context.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace stavel_layout::beams {
namespace {

using stavel_model::music::TimeSignature;
using stavel_model::notation::BeamMark;

// One letter a note: b, c, e, f (forward hook), k (backward hook), r (a begin with the repeater flag), "." none.
std::vector<std::optional<PrimaryPair>> pairs(std::string_view marks) {
    std::vector<std::optional<PrimaryPair>> result;
    for (const char mark : marks) {
        switch (mark) {
            case 'b':
                result.push_back(PrimaryPair{BeamMark::Begin, false});
                break;
            case 'c':
                result.push_back(PrimaryPair{BeamMark::Continue, false});
                break;
            case 'e':
                result.push_back(PrimaryPair{BeamMark::End, false});
                break;
            case 'f':
                result.push_back(PrimaryPair{BeamMark::ForwardHook, false});
                break;
            case 'k':
                result.push_back(PrimaryPair{BeamMark::BackwardHook, false});
                break;
            case 'r':
                result.push_back(PrimaryPair{BeamMark::Begin, true});
                break;
            default:
                // An unbeamed note still takes a slot, because the expected groups hold note
                // indices. In "bc.ce" this is what makes the second run {3, 4}.
                result.emplace_back();
                break;
        }
    }
    return result;
}

using Groups = std::vector<std::vector<std::size_t>>;

TEST(ExplicitBeamGroups, PrimaryMarksFormTheGroups) {
    struct Case {
        std::string_view marks;
        Groups expected;
    };
    // A run of one ordinary mark is dropped, but a hook or a begin with the repeater flag forms a
    // group by itself. In "brce" the b is cut off and dropped, r gives {1}, and the c after it
    // opens a new run, {2, 3}.
    const std::vector<Case> cases{
        {"bce", {{0, 1, 2}}},
        {"bebe", {{0, 1}, {2, 3}}},
        {"e", {}},          // a lone end
        {"b.", {}},         // a begin followed by an unbeamed note
        {"beb", {{0, 1}}},  // a begin at the end of the walk
        {"cce", {{0, 1, 2}}},
        {"bfe", {{1}}},  // a hook closes the run it interrupts
        {"brce", {{1}, {2, 3}}},
        {"bc.ce", {{0, 1}, {3, 4}}},  // a note with level-2 marks only breaks the run
    };
    for (const Case& c : cases) {
        const auto p = pairs(c.marks);
        EXPECT_EQ(explicit_beam_group_indices(p), c.expected) << c.marks;
    }
}

TEST(ContextualBeat, IsTheShortestBeatGroup) {
    EXPECT_EQ(contextual_beat(TimeSignature::simple(6, 8)), Ratio(3, 8));
    EXPECT_EQ(contextual_beat(TimeSignature::simple(4, 4)), Ratio(1, 4));
    TimeSignature additive = TimeSignature::simple(3, 8);
    // Turns 3/8 into 3+2 eighths, with groups of 3/8 and 2/8; the shorter one gives the expected
    // 1/4. std::get relies on `simple` having made a measured signature.
    std::get<stavel_model::music::MeasuredTime>(additive.form).components.front().beats = {3, 2};
    EXPECT_EQ(contextual_beat(additive), Ratio(1, 4));
    // Unmeasured time has no beat groups, and a quarter is used instead.
    EXPECT_EQ(contextual_beat(TimeSignature{stavel_model::music::SenzaMisura{}}), Ratio(1, 4));
}

// The fields not set here keep their defaults, which the search accepts; the refusal cases below
// change them one at a time.
BeamContextDescriptor phrase(Ratio start, Ratio end, std::set<std::uint8_t> levels = {1},
                             GroupStemDirection direction = GroupStemDirection::Up) {
    return {.start = start,
            .end = end,
            .levels = std::move(levels),
            .kind = BeamContextKind::Phrase,
            .stem_direction = direction};
}

// Start and end are the same point, so the gaps to the phrase before and to the phrase after are
// measured from one onset.
BeamContextDescriptor hook(Ratio at, std::set<std::uint8_t> levels = {1}) {
    return {.start = at,
            .end = at,
            .levels = std::move(levels),
            .kind = BeamContextKind::SingleHook,
            .stem_direction = GroupStemDirection::Up};
}

TEST(NearestCompatibleBeamContext, TakesTheNearerPhraseAndTheOneBeforeOnEqualGaps) {
    const auto four_four = TimeSignature::simple(4, 4);
    std::vector<BeamContextDescriptor> groups{phrase(Ratio(), Ratio(1, 8)), hook(Ratio(1, 4)),
                                              phrase(Ratio(3, 8), Ratio(1, 2))};
    // Both gaps are 1/8: from 1/8 to 1/4 before the hook, and from 1/4 to 3/8 after it. The tie
    // goes to index 0.
    EXPECT_EQ(nearest_compatible_beam_context(groups, 1, four_four, GroupStemDirection::Up), 0u);
    groups[2].start = Ratio(5, 16);
    // The later phrase is now only 1/16 away, against 1/8 for the earlier one.
    EXPECT_EQ(nearest_compatible_beam_context(groups, 1, four_four, GroupStemDirection::Up), 2u);
    // Two hook groups in a row both look past each other.
    groups.insert(groups.begin() + 2, hook(Ratio(9, 32)));
    // The insertion moves the later phrase to index 3. From the hook at 9/32 it is 1/32 away,
    // while the first phrase, reached past the other hook, is 5/32 away.
    EXPECT_EQ(nearest_compatible_beam_context(groups, 2, four_four, GroupStemDirection::Mixed), 3u);
    // Only one-note hook groups look for a context.
    EXPECT_FALSE(nearest_compatible_beam_context(groups, 0, four_four, GroupStemDirection::Mixed));
}

TEST(NearestCompatibleBeamContext, RefusesPhrasesThatDoNotMatch) {
    const auto six_eight = TimeSignature::simple(6, 8);
    // Puts one phrase before the hook and asks for index 1, so the answer is either 0 or empty.
    // The default direction, Mixed, accepts an Up phrase, which keeps the stem direction out of
    // the other cases.
    const auto context = [&](BeamContextDescriptor before, BeamContextDescriptor group,
                             GroupStemDirection direction = GroupStemDirection::Mixed) {
        const std::vector groups{before, group};
        return nearest_compatible_beam_context(groups, 1, six_eight, direction);
    };
    // The gap limit is one beat group of 6/8, inclusive.
    EXPECT_EQ(context(phrase(Ratio(), Ratio()), hook(Ratio(3, 8))), 0u);
    // EXPECT_FALSE tests that the optional is empty; a found index 0 would still count as true.
    // The gap of 1/2 exceeds the limit of 3/8.
    EXPECT_FALSE(context(phrase(Ratio(), Ratio()), hook(Ratio(1, 2))));
    // The hook's levels must all be the phrase's.
    EXPECT_FALSE(context(phrase(Ratio(), Ratio(1, 8)), hook(Ratio(1, 4), {1, 2})));
    // The gap of 1/8 and the levels would fit; only the Down phrase against the requested Up rules
    // it out.
    EXPECT_FALSE(context(phrase(Ratio(), Ratio(1, 8), {1}, GroupStemDirection::Down), hook(Ratio(1, 4)),
                         GroupStemDirection::Up));
    auto fanned = phrase(Ratio(), Ratio(1, 8));
    fanned.unfanned = false;
    EXPECT_FALSE(context(fanned, hook(Ratio(1, 4))));
    // A fanned beam is refused on either side, so the flag is tried on the hook as well as on the
    // phrase.
    auto fanned_hook = hook(Ratio(1, 4));
    fanned_hook.unfanned = false;
    EXPECT_FALSE(context(phrase(Ratio(), Ratio(1, 8)), fanned_hook));
    auto two_staves = phrase(Ratio(), Ratio(1, 8));
    two_staves.single_staff = false;
    EXPECT_FALSE(context(two_staves, hook(Ratio(1, 4))));
    // Each group stays on a single staff here, but the hook's staff differs from the phrase's
    // default one.
    auto other_staff = hook(Ratio(1, 4));
    other_staff.staff = 1;
    EXPECT_FALSE(context(phrase(Ratio(), Ratio(1, 8)), other_staff));
}

}  // namespace
}  // namespace stavel_layout::beams
