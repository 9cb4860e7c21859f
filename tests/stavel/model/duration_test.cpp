/*
 * Checks how a written duration becomes an exact fraction of a whole note, and how notes and
 * pitches behave as values. The cases cover dots, tuplets, the pitch at which a note is displayed,
 * and pitches as keys of a hash set.
 */
#include "stavel/model/duration.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include "stavel/model/note.h"

namespace stavel_model {
namespace {

using music::Duration;
using music::NoteBase;
using music::NoteTimeModification;
using ratio::Ratio;

struct DurationCase {
    Duration duration;
    Ratio expected;
};

TEST(Duration, RatioCountsDotsAndTuplets) {
    // With n dots the base is multiplied by (2^(n+1) - 1) / 2^n, so a quarter with one dot is 1/4
    // * 3/2 = 3/8. A modification {3, 2} multiplies by 2/3, turning 1/8 into 1/12. A zero on
    // either side of it gives 0/1.
    const DurationCase cases[] = {
        {{NoteBase::Quarter, 1, {}}, {3, 8}},
        {{NoteBase::Half, 2, {}}, {7, 8}},
        {{NoteBase::Breve, 1, {}}, {3, 1}},
        {{NoteBase::OneThousandTwentyFourth, 0, {}}, {1, 1024}},
        {{NoteBase::Eighth, 0, NoteTimeModification{3, 2}}, {1, 12}},
        {{NoteBase::Sixteenth, 0, NoteTimeModification{5, 4}}, {1, 20}},
        {{NoteBase::Sixteenth, 0, NoteTimeModification{0, 4}}, {0, 1}},
        {{NoteBase::Sixteenth, 0, NoteTimeModification{5, 0}}, {0, 1}},
        // Only 30 dots count: just short of twice the base.
        {{NoteBase::Quarter, 30, {}}, {(std::int64_t{1} << 31) - 1, std::int64_t{1} << 32}},
        {{NoteBase::Breve, 255, {}}, {(std::int64_t{1} << 31) - 1, std::int64_t{1} << 29}},
    };
    for (const DurationCase& c : cases) {
        EXPECT_EQ(c.duration.ratio(), c.expected) << ratio::to_string(c.duration.ratio());
    }
}

TEST(Duration, ManyDotsKeepTheirCountButAddNoMoreThanThirty) {
    const Duration forty{NoteBase::Quarter, 40, {}};
    const Duration thirty{NoteBase::Quarter, 30, {}};
    EXPECT_EQ(forty.ratio(), thirty.ratio());
    EXPECT_EQ(forty.dots, 40);
    // Equality looks at the stored dots, so two durations of the same length can still differ.
    EXPECT_NE(forty, thirty);
}

TEST(Note, DisplayPitchOfPitchedUnpitchedAndRest) {
    score::Note pitched;
    pitched.pitch = music::Pitch{music::Step::D, Ratio(1, 2), 5};
    EXPECT_EQ(pitched.display_pitch(), pitched.pitch);

    score::Note unpitched;
    // A default Unpitched shows at G4. Changing just the step keeps octave 4.
    unpitched.unpitched = score::Unpitched{};
    EXPECT_EQ(unpitched.display_pitch(), (music::Pitch{music::Step::G, Ratio(), 4}));
    unpitched.unpitched->display_step = music::Step::E;
    EXPECT_EQ(unpitched.display_pitch(), (music::Pitch{music::Step::E, Ratio(), 4}));

    EXPECT_EQ(score::Note{}.display_pitch(), std::nullopt);
}

TEST(Pitch, EqualAlterationsKeyOneHashEntry) {
    // 0.5 and 0.50 are both read as the reduced 1/2.
    const music::Pitch a{music::Step::C, Ratio(5, 10), 4};
    const music::Pitch b{music::Step::C, Ratio(50, 100), 4};
    std::unordered_set<music::Pitch> pitches = {a, b};
    EXPECT_EQ(pitches.size(), 1u);
    EXPECT_NE(a, (music::Pitch{music::Step::C, Ratio(1, 2), 5}));
}

}  // namespace
}  // namespace stavel_model
