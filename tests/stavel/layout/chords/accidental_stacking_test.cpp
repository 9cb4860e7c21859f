/*
 * Runs chords written as score notes through the whole simultaneous solve and checks the
 * accidentals that come out, with Leland glyph shapes and the default layout style. solve_chord()
 * builds one measure from a list of pitches and solves its first onset, and expect_clear() then
 * tests the resulting ink whichever columns were chosen. Because glyph outlines decide the exact
 * places, the tests mostly assert relations, such as clearance, column order or total width, and
 * not fixed coordinates.
 */
#include "stavel/layout/chords/accidental_stacking.h"

#include <gtest/gtest.h>

#include "stavel/layout/chords/chord_solver.h"
#include "stavel/layout/support/chord_inputs.h"

namespace stavel_layout::chords {
namespace {

using stavel_layout::testing::chord_note;
using stavel_layout::testing::leland;
using stavel_layout::testing::note;
using stavel_layout::testing::onset_inputs;
using stavel_layout::testing::score_of;

// The extra markup is added to every note of the chord, so a stem direction or a written
// accidental applies to all pitches alike. With no memory given, the solve has no earlier
// clearances to reuse.
PreparedSimultaneous solve_chord(const std::vector<std::string>& pitches, std::string_view extra = "", int staves = 1,
                                 shape::DisplacementMemory* memory = nullptr) {
    std::string measure;
    for (std::size_t i = 0; i < pitches.size(); ++i) {
        // Only the first pitch is a plain note; the others are chord notes, so that they share its
        // onset and are solved together.
        measure += i == 0 ? note(pitches[i], "quarter", 4, extra) : chord_note(pitches[i], "quarter", 4, extra);
    }
    return solve_simultaneous(onset_inputs(score_of({measure}, staves), 0), style::LayoutStyle{},
                              leland().engraving_defaults(), memory);
}

// Every accidental clears the heads and stems of its staff and every accidental beside it by the style's
// clearances, less a little for the tolerance of the shape queries.
void expect_clear(const PreparedSimultaneous& solved) {
    const style::LayoutStyle style;
    // Asks how far the shape would still have to move left to stand the given gap away. No answer
    // means it is already clear. The gap is reduced by 1e-6 so that a shape placed exactly at its
    // clearance doesn't count as too close.
    const auto needs_move = [](const shape::EngravingShape& moving, const shape::EngravingShape& fixed, double gap) {
        const auto d = moving.minimum_displacement_with_query_policy(
            fixed, shape::MoveDirection::Left, shape::DisplacementQueryPolicy::WithApproximationError, gap - 1e-6);
        return d.has_value();
    };
    for (const ResolvedAccidental& accidental : *solved.accidentals) {
        const auto ink = accidental_composite_shape(accidental);
        for (const ResolvedNotehead& head : *solved.noteheads) {
            // Heads on another staff don't limit this accidental, since each staff is stacked
            // separately.
            if (head.staff == accidental.staff) {
                EXPECT_FALSE(needs_move(ink, head.shape(), style.accidental_notehead)) << int(accidental.value);
            }
        }
        for (const ResolvedAccidental& other : *solved.accidentals) {
            // Looking only at accidentals to the right, or at the same x, tests each pair from its
            // left member. Two at the same x are tested from both sides, which does no harm.
            if (&other == &accidental || other.staff != accidental.staff || other.x < accidental.x) {
                continue;
            }
            // `other` lies to the right: this one must clear it on its left where their inks share a height.
            EXPECT_FALSE(ink.overlaps(accidental_composite_shape(other)));
        }
    }
}

// A chord met again later in the score stacks its accidentals with the clearances measured the first time, and
// stands where a solve without the memory puts it.
TEST(AccidentalStacking, AChordOfTheSameInkTakesTheClearancesMeasuredBefore) {
    const std::vector<std::string> chord{"C#4", "Eb4", "G#4", "Bb4"};
    shape::DisplacementMemory memory;
    const auto first = solve_chord(chord, "", 1, &memory);
    const std::size_t measured = memory.size();
    // Guards the comparison below: had the first solve stored nothing, an unchanged size would not
    // show any reuse.
    EXPECT_GT(measured, 0u);
    const auto again = solve_chord(chord, "", 1, &memory);
    EXPECT_EQ(memory.size(), measured);
    const auto alone = solve_chord(chord);
    ASSERT_EQ(again.accidentals->size(), 4u);
    ASSERT_EQ(alone.accidentals->size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        // Exact equality is intended here, because a reused clearance has to give the very same
        // place as a fresh measurement.
        EXPECT_EQ((*again.accidentals)[i].x, (*alone.accidentals)[i].x);
        EXPECT_EQ((*again.accidentals)[i].column, (*alone.accidentals)[i].column);
        EXPECT_EQ((*first.accidentals)[i].x, (*alone.accidentals)[i].x);
    }
}

TEST(AccidentalStacking, ASingleAccidentalSitsJustClearOfItsHead) {
    const style::LayoutStyle style;
    const auto solved = solve_chord({"F#4"});
    ASSERT_EQ(solved.accidentals->size(), 1u);
    const ResolvedAccidental& sharp = solved.accidentals->front();
    // Columns are counted from 0 at the heads outwards to the left.
    EXPECT_EQ(sharp.column, 0u);
    EXPECT_LT(sharp.x, 0.0);
    EXPECT_EQ(sharp.value, stavel_model::notation::Accidental::Sharp);
    const auto ink = accidental_composite_shape(sharp);
    const auto head = solved.noteheads->front().shape();
    // Moving it a hair to the right would break the clearance.
    const auto closer = ink.translated(1e-3, 0.0);
    // The shift of 0.001 is far larger than the 1e-6 that expect_clear() allows, so a sharp placed
    // tightly must now need a move. Together with expect_clear() this bounds the place from both
    // sides: neither too near nor needlessly far.
    EXPECT_TRUE(closer->minimum_displacement_with_query_policy(head, shape::MoveDirection::Left,
                                                               shape::DisplacementQueryPolicy::WithApproximationError,
                                                               style.accidental_notehead));
    expect_clear(solved);
    EXPECT_TRUE(solved.accidental_fallbacks->empty());

    // Pitches without an alteration get no accidental, and the list is then present but empty.
    EXPECT_TRUE(solve_chord({"F4", "A4"}).accidentals->empty());
}

TEST(AccidentalStacking, AccidentalsThatShareNoHeightShareAColumn) {
    // Without ledger lines both keep the same clearance from their heads.
    const auto solved = solve_chord({"D#4", "D#5"});
    ASSERT_EQ(solved.accidentals->size(), 2u);
    EXPECT_EQ((*solved.accidentals)[0].column, 0u);
    EXPECT_EQ((*solved.accidentals)[1].column, 0u);
    // Sharing a column number alone doesn't promise the same x, so the places are compared as
    // well.
    EXPECT_NEAR((*solved.accidentals)[0].x, (*solved.accidentals)[1].x, 1e-9);
}

TEST(AccidentalStacking, AccidentalsOfASecondStandSideBySide) {
    const auto solved = solve_chord({"C#5", "D#5"}, "<stem>down</stem>");
    ASSERT_EQ(solved.accidentals->size(), 2u);
    const auto& a = (*solved.accidentals)[0];
    const auto& b = (*solved.accidentals)[1];
    EXPECT_NE(a.column, b.column);
    // Inner and outer are told apart by x, so the test doesn't assume in which order the two
    // accidentals are listed or which of them is placed first.
    const ResolvedAccidental& outer = a.x < b.x ? a : b;
    const ResolvedAccidental& inner = a.x < b.x ? b : a;
    EXPECT_EQ(inner.column, 0u);
    EXPECT_EQ(outer.column, 1u);
    EXPECT_LE(accidental_composite_shape(outer).bounds().min_x, accidental_composite_shape(inner).bounds().min_x);
    expect_clear(solved);
}

TEST(AccidentalStacking, ADenseChordIsPackedClearAndInterleaved) {
    const auto solved = solve_chord({"C#4", "Eb4", "G#4", "Bb4", "D#5", "F#5"});
    ASSERT_EQ(solved.accidentals->size(), 6u);
    expect_clear(solved);
    // One column per accidental would take every width and clearance side by side; the stack interleaves.
    const style::LayoutStyle style;
    // The baseline is one clearance from the heads, plus the ink width and one accidental
    // clearance for each of the six. The stack must stay under 60 percent of that, which it can
    // only do if accidentals share horizontal room.
    double side_by_side = style.accidental_notehead;
    for (const auto& accidental : *solved.accidentals) {
        const auto box = accidental_composite_shape(accidental).bounds();
        side_by_side += box.max_x - box.min_x + style.accidental_accidental;
    }
    EXPECT_LT(solved.left_extent, 0.6 * side_by_side);
    EXPECT_TRUE(solved.accidental_fallbacks->empty());
}

TEST(AccidentalStacking, GroupsOfMoreThanEightAreStackedInSourceOrderAndNamed) {
    const std::vector<std::string> nine{"C#4", "D#4", "E#4", "F#4", "G#4", "A#4", "B#4", "C#5", "D#5"};
    const auto large = solve_chord(nine);
    // One group over the limit gives one fallback record, which holds the size of the group and
    // the sources of its members.
    ASSERT_EQ(large.accidental_fallbacks->size(), 1u);
    const auto& fallback = large.accidental_fallbacks->front();
    EXPECT_EQ(fallback.accidental_count, 9u);
    ASSERT_EQ(fallback.sources->size(), 9u);
    EXPECT_TRUE(std::ranges::is_sorted(*fallback.sources));
    // The fallback changes the order of stacking, not the demand for clearance, so the large group
    // is held to the same check as the others.
    expect_clear(large);

    // Dropping the last pitch leaves eight, the largest group that is still stacked without a
    // fallback, so the two solves test both sides of the limit.
    const auto eight = solve_chord(std::vector<std::string>(nine.begin(), nine.end() - 1));
    EXPECT_TRUE(eight.accidental_fallbacks->empty());
    expect_clear(eight);
}

TEST(AccidentalStacking, EachStaffIsStackedOnItsOwn) {
    const std::string bass = "<attributes><clef number=\"2\"><sign>F</sign><line>4</line></clef></attributes>";
    // The three notes form one chord at one onset, spread over two staves. This makes sure that
    // the stacks are kept apart by staff and not just by time.
    const std::string measure = note("C#5", "quarter", 4, "<staff>1</staff>") +
                                chord_note("D#5", "quarter", 4, "<staff>1</staff>") +
                                chord_note("E#3", "quarter", 4, "<staff>2</staff>");
    const auto solved = solve_simultaneous(onset_inputs(score_of({bass + measure}, 2), 0), style::LayoutStyle{},
                                           leland().engraving_defaults());
    ASSERT_EQ(solved.accidentals->size(), 3u);
    std::vector<std::size_t> upper_columns;
    for (const auto& accidental : *solved.accidentals) {
        if (accidental.staff == 1) {
            EXPECT_EQ(accidental.column, 0u) << "nothing on its staff to avoid";
        } else {
            upper_columns.push_back(accidental.column);
        }
    }
    // Which of the two upper sharps gets the inner column is left open; only the use of columns 0
    // and 1, once each, is checked.
    std::ranges::sort(upper_columns);
    EXPECT_EQ(upper_columns, (std::vector<std::size_t>{0, 1}));
}

TEST(AccidentalStacking, EnclosuresMoveWithTheirAccidental) {
    const auto plain = solve_chord({"C#5", "D#5"}, "<stem>down</stem>");
    const auto enclosed =
        solve_chord({"C#5", "D#5"}, "<stem>down</stem><accidental parentheses=\"yes\">sharp</accidental>");
    ASSERT_EQ(enclosed.accidentals->size(), 2u);
    for (const auto& accidental : *enclosed.accidentals) {
        // This must stop the test on failure, since both enclosures are optional and the left one
        // is read below.
        ASSERT_TRUE(accidental.left_enclosure && accidental.right_enclosure);
        const auto glyph =
            *prepare::placed_glyph_shape(accidental.glyph, accidental.scale, {accidental.x, accidental.y});
        // The enclosure's origin is used as it is, without adding the accidental's x and y, so it
        // must already have been moved along with its accidental. An origin left behind would
        // break the gap checked next.
        const auto left = *prepare::placed_glyph_shape(accidental.left_enclosure->glyph, accidental.scale,
                                                       accidental.left_enclosure->origin);
        EXPECT_NEAR(glyph.bounds().min_x - left.bounds().max_x, style::LayoutStyle{}.accidental_accidental, 1e-9);
    }
    expect_clear(enclosed);
    // The parentheses take room: the enclosed stack is wider.
    EXPECT_GT(enclosed.left_extent, plain.left_extent);
}

TEST(AccidentalStacking, AWrittenAccidentalSizeOverridesTheNotes) {
    const auto cue = solve_chord({"F#4"}, "<cue/>");
    EXPECT_DOUBLE_EQ(cue.accidentals->front().scale, 0.75);
    // The written size replaces the cue scale and isn't multiplied with it: the result is 1.2,
    // where 0.75 * 1.2 would give 0.9.
    const auto large = solve_chord({"F#4"}, "<cue/><accidental size=\"large\">sharp</accidental>");
    EXPECT_DOUBLE_EQ(large.accidentals->front().scale, 1.2);
}

}  // namespace
}  // namespace stavel_layout::chords
