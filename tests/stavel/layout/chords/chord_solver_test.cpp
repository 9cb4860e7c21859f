/*
 * Solves single onsets and checks where heads, stems, dots, flags and parentheses end up. Most
 * tests write a measure as MusicXML fragments, which become a score, then the inputs of an onset,
 * then one solved result whose lists are compared. Lengths are in staff spaces: y is 0 on the top
 * line and grows down the page, and x is 0 at the normal head column. Expected offsets are
 * expressed in widths of the Leland black head, so they follow the font's own metrics. Where an
 * exact position does not matter, the tests compare ink shapes for overlap instead.
 */
#include "stavel/layout/chords/chord_solver.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "stavel/layout/chords/accidental_stacking.h"
#include "stavel/layout/support/chord_inputs.h"

namespace stavel_layout::chords {
namespace {

using stavel_layout::testing::backup;
using stavel_layout::testing::chord_note;
using stavel_layout::testing::leland;
using stavel_layout::testing::note;
using stavel_layout::testing::onset_inputs;
using stavel_layout::testing::score_of;

// Default style and Leland's engraving defaults are fixed here, so a test's result depends on its
// notes alone.
PreparedSimultaneous solve(std::vector<SimultaneousNoteInput> inputs) {
    return solve_simultaneous(std::move(inputs), style::LayoutStyle{}, leland().engraving_defaults());
}

PreparedSimultaneous solve_measure(const std::vector<std::string>& measure) {
    return solve(onset_inputs(score_of(measure), 0));
}

/// The solved heads from the lowest staff position up (from the bottom of the page).
std::vector<ResolvedNotehead> heads_bottom_up(const PreparedSimultaneous& solved) {
    std::vector<ResolvedNotehead> heads(solved.noteheads->begin(), solved.noteheads->end());
    // A larger y is lower on the page, hence the descending order. The sort is stable, so heads at
    // the same height keep the order in which the solver listed them.
    std::ranges::stable_sort(heads, [](const auto& a, const auto& b) { return a.y > b.y; });
    return heads;
}

// The wider of advance and ink is taken, because the tests expect a displaced head to move by
// exactly this width.
double black_head_width() {
    const auto box = leland().glyph("noteheadBlack")->bounds();
    return std::max(leland().glyph("noteheadBlack")->advance_width, box.max_x - box.min_x);
}

std::string voice(int number) {
    return "<voice>" + std::to_string(number) + "</voice>";
}

TEST(SecondOffsets, TheHeadThatCarriesTheStemStaysAndEverySecondHeadOfARunCrosses) {
    struct Case {
        std::vector<std::int32_t> positions;
        bool stem_down;
        std::vector<double> offsets;
    };
    // The walk starts at the stem's end of the chord. For {0, 1, 3, 4} with stem down, 4 stays, 3
    // crosses, the gap to 1 starts a new run, so 1 stays and 0 crosses. Offsets come back in the
    // order of the input, as {2, 0, 1} shows: only its last entry, position 1, moves. Equal
    // positions are no second, so {4, 4} stays put.
    const Case cases[] = {
        // A cluster of three: the stem's own head and the far head keep their side, the middle one crosses.
        {{0, 1, 2}, false, {0, 1, 0}},
        {{0, 1, 2}, true, {0, -1, 0}},
        {{2, 0, 1}, false, {0, 0, 1}},
        // A second: stem up, the upper head goes right; stem down, the lower head goes left.
        {{3, 4}, false, {0, 1}},
        {{3, 4}, true, {-1, 0}},
        // Two runs, each walked from the stem's end of the chord.
        {{0, 1, 3, 4}, true, {-1, 0, -1, 0}},
        {{0, 1, 3, 4}, false, {0, 1, 0, 1}},
        {{0, 1, 2, 3}, false, {0, 1, 0, 1}},
        {{0, 2, 4}, false, {0, 0, 0}},
        {{4, 4}, false, {0, 0}},
        {{}, false, {}},
    };
    for (const Case& c : cases) {
        // With a head width of 1.0 the offsets read directly as whole heads, positive to the right
        // and negative to the left.
        EXPECT_EQ(second_offsets(c.positions, c.stem_down, 1.0), c.offsets)
            << c.positions.size() << (c.stem_down ? " down" : " up");
    }
}

TEST(ChordSolver, ANoteOnTheMiddleLineTakesAStemDown) {
    // No stem is written, so the solver has to choose. B4 lies as far from the top line as from
    // the bottom line, and that tie goes down.
    const auto solved = solve_measure({note("B4")});
    ASSERT_EQ(solved.noteheads->size(), 1u);
    EXPECT_TRUE(solved.noteheads->front().stem_down);
    ASSERT_EQ(solved.stems->size(), 1u);
    EXPECT_EQ(solved.stems->front().direction, StemDirection::Down);
    EXPECT_GT(solved.stems->front().end.y, solved.stems->front().start.y);
    // B4 is at staff position 4, and y is (8 - 4) / 2 = 2.0, two spaces below the top line.
    EXPECT_EQ(solved.noteheads->front().y, 2.0);
}

TEST(ChordSolver, InAClusterOfThreeTheStemsHeadStaysBesideItsStem) {
    const double w = black_head_width();
    for (const std::string_view stem : {"up", "down"}) {
        const std::string mark = "<stem>" + std::string(stem) + "</stem>";
        const auto solved = solve_measure({note("E4", "quarter", 4, mark) + chord_note("F4", "quarter", 4, mark) +
                                           chord_note("G4", "quarter", 4, mark)});
        const auto heads = heads_bottom_up(solved);
        ASSERT_EQ(heads.size(), 3u);
        // The displaced head always goes to the far side of the stem: right of a stem that goes
        // up, left of one that goes down.
        const double across = stem == "up" ? w : -w;
        EXPECT_DOUBLE_EQ(heads[0].x, 0.0) << stem;
        EXPECT_DOUBLE_EQ(heads[1].x, across) << stem;
        EXPECT_DOUBLE_EQ(heads[2].x, 0.0) << stem;
        // The stem leaves from a head on the normal side: the lowest for up, the highest for down.
        ASSERT_EQ(solved.stems->size(), 1u);
        const ResolvedStem& s = solved.stems->front();
        const ResolvedNotehead& carrier = stem == "up" ? heads[0] : heads[2];
        // The stem may start a little above or below the centre of its head, but half a space is
        // less than the distance that would put it at the far head of the cluster.
        EXPECT_NEAR(s.start.y, carrier.y, 0.5) << stem;
        EXPECT_NEAR(s.start.x, stem == "up" ? w : 0.0, 0.05) << stem;
    }
}

TEST(ChordSolver, TwoPitchesOnOneLineOfAChordAreTwoHeadsSideBySide) {
    const double w = black_head_width();
    struct Case {
        std::string_view lower, upper, stem;
        double apart;  // how far apart the two heads stand
    };
    const Case cases[] = {
        // C and C sharp stand as a second does, one head on each side of the stem.
        {"C4", "C#4", "up", w},
        {"C4", "C#4", "down", w},
        {"Bb4", "B4", "down", w},
        // The same pitch written twice is one head.
        {"C4", "C4", "up", 0.0},
    };
    // The stem is written in both notes, so the direction is given and the test looks at the head
    // positions alone.
    for (const Case& c : cases) {
        const std::string mark = "<stem>" + std::string(c.stem) + "</stem>";
        const auto solved =
            solve_measure({note(c.lower, "quarter", 4, mark) + chord_note(c.upper, "quarter", 4, mark)});
        ASSERT_EQ(solved.noteheads->size(), 2u);
        const ResolvedNotehead& first = (*solved.noteheads)[0];
        const ResolvedNotehead& second = (*solved.noteheads)[1];
        // An alteration does not change the staff position, so B flat and B share a height
        // although their pitches differ.
        EXPECT_EQ(first.y, second.y) << c.lower << c.upper;
        // The distance is taken without its sign, because the test leaves open which of the two
        // heads crosses the stem.
        EXPECT_NEAR(std::abs(second.x - first.x), c.apart, 1e-6) << c.lower << " " << c.upper << " " << c.stem;
        // The stem runs between them: the right edge of the left head for up, the left edge of the right for down.
        ASSERT_EQ(solved.stems->size(), 1u);
        // With stem up the heads stand at 0 and w, which puts the stem at 0 + w. For the pitch
        // written twice both x are equal, and the same formula gives the right edge of that one
        // head.
        const double stem_x = c.stem == "up" ? std::min(first.x, second.x) + w : std::max(first.x, second.x);
        EXPECT_NEAR(solved.stems->front().start.x, stem_x, 0.05) << c.lower << " " << c.upper << " " << c.stem;
    }
}

TEST(ChordSolver, TwoVoicesStandAQuarterHeadApartWithOppositeStems) {
    const double w = black_head_width();
    const auto solved =
        solve_measure({note("E5", "quarter", 4, voice(1)) + backup(4) + note("E4", "quarter", 4, voice(2))});
    ASSERT_EQ(solved.noteheads->size(), 2u);
    const auto heads = heads_bottom_up(solved);
    EXPECT_EQ(heads[0].voice, 2);
    EXPECT_TRUE(heads[0].stem_down);
    // Voice 2 moves a quarter of a head left of the column and voice 1 a quarter right, so the two
    // origins are half a head apart. The heads are three spaces and a half apart in height and
    // need no more room.
    EXPECT_DOUBLE_EQ(heads[0].x, -w / 4);
    EXPECT_FALSE(heads[1].stem_down);
    EXPECT_DOUBLE_EQ(heads[1].x, w / 4);
}

TEST(ChordSolver, AUnisonOfTwoVoicesIsOneHeadAndOneDot) {
    const std::string dotted = "<dot/>";
    // A dotted quarter lasts 4 + 2 = 6 divisions, and the backup takes the same 6.
    const auto solved = solve_measure(
        {note("A4", "quarter", 6, voice(1) + dotted) + backup(6) + note("A4", "quarter", 6, voice(2) + dotted)});
    ASSERT_EQ(solved.noteheads->size(), 2u);
    const ResolvedNotehead& first = (*solved.noteheads)[0];
    const ResolvedNotehead& second = (*solved.noteheads)[1];
    // The second voice's head stays in the list as a record of its own and points to the head it
    // coincides with. Code that walks the heads must therefore expect two entries for one place on
    // the page.
    EXPECT_EQ(second.unison_of, first.source);
    EXPECT_EQ(second.x, first.x);
    EXPECT_EQ(second.y, first.y);
    ASSERT_EQ(solved.dots->size(), 1u);
    // The one dot belongs to both notes, while each voice keeps a stem of its own.
    EXPECT_EQ(solved.dots->front().owners->size(), 2u);
    EXPECT_EQ(solved.stems->size(), 2u);

    // A different notehead is no unison.
    const auto apart = solve_measure({note("A4", "quarter", 4, voice(1)) + backup(4) +
                                      note("A4", "quarter", 4, voice(2) + "<notehead>x</notehead>")});
    EXPECT_FALSE((*apart.noteheads)[1].unison_of);
    // Sharing a pitch is not enough: a cross and a normal head cannot stand for each other, so
    // they are set at different x.
    EXPECT_NE((*apart.noteheads)[0].x, (*apart.noteheads)[1].x);
}

TEST(ChordSolver, ADottedAndAnUndottedUnisonAreTwoHeads) {
    // One head carrying the dot would read dotted in both voices: the heads stand side by side, the dot is the dotted
    // note's and touches neither head nor stem.
    const auto solved =
        solve_measure({note("G4", "quarter", 6, voice(1) + "<dot/>") + backup(6) + note("G4", "quarter", 4, voice(2))});
    ASSERT_EQ(solved.noteheads->size(), 2u);
    const ResolvedNotehead& dotted = (*solved.noteheads)[0];
    const ResolvedNotehead& plain = (*solved.noteheads)[1];
    EXPECT_FALSE(plain.unison_of);
    EXPECT_FALSE(dotted.shape().overlaps(plain.shape()));
    ASSERT_EQ(solved.dots->size(), 1u);
    ASSERT_EQ(solved.dots->front().owners->size(), 1u);
    // The dot names the dotted note as its only owner, unlike in a true unison where both notes
    // are listed.
    EXPECT_EQ(solved.dots->front().owners->front(), dotted.source);
    const auto dot = prepare::placed_glyph_shape(solved.dots->front().glyph, solved.dots->front().scale,
                                                 {solved.dots->front().x, solved.dots->front().y});
    for (const ResolvedNotehead& head : *solved.noteheads) {
        EXPECT_FALSE(dot->overlaps(head.shape()));
    }
    for (const ResolvedStem& stem : *solved.stems) {
        // The stem shape is dereferenced without a check, which relies on the stem having length,
        // since a stroke without length gives no shape.
        EXPECT_FALSE(dot->overlaps(*line_engraving_shape(stem.start, stem.end, stem.thickness)));
    }
}

TEST(ChordSolver, VoicesASecondApartMoveTheOddVoiceClear) {
    const auto solved =
        solve_measure({note("B4", "quarter", 4, voice(1)) + backup(4) + note("A4", "quarter", 4, voice(2))});
    const auto heads = heads_bottom_up(solved);
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_EQ(heads[1].voice, 1);
    // B4 is the upper head and voice 1, so it is the odd voice that stands further right, with its
    // ink wholly clear of the A4.
    EXPECT_GT(heads[1].x, heads[0].x);
    EXPECT_FALSE(heads[1].shape().overlaps(heads[0].shape()));
    // Neither voice's stem runs into the other voice.
    for (const ResolvedStem& stem : *solved.stems) {
        const auto line = line_engraving_shape(stem.start, stem.end, stem.thickness);
        ASSERT_TRUE(line);
        for (const ResolvedNotehead& head : heads) {
            // A stem meets the heads of its own voice by design, so only heads of the other voice
            // are tested against it.
            if (head.voice != stem.voice) {
                EXPECT_FALSE(line->overlaps(head.shape())) << "voice " << int(stem.voice);
            }
        }
    }
}

TEST(ChordSolver, VoicesThatShareAnArpeggioAlignWithoutShifting) {
    const auto arpeggiated = [](int number) {
        return "<notations><arpeggiate number=\"" + std::to_string(number) + "\"/></notations>";
    };
    // The voice numbers run against the pitches on purpose: voice 2 has the upper chord and voice
    // 1 the lower. That makes a direction taken from the pitch differ from one taken from the
    // voice number.
    const auto measure = [&](int upper, int lower) {
        return std::vector<std::string>{note("C5", "quarter", 4, voice(2) + arpeggiated(upper)) +
                                        chord_note("E5", "quarter", 4, voice(2) + arpeggiated(upper)) + backup(4) +
                                        note("C4", "quarter", 4, voice(1) + arpeggiated(lower)) +
                                        chord_note("E4", "quarter", 4, voice(1) + arpeggiated(lower))};
    };
    // Both chords carry arpeggio number 1 and so belong to one arpeggio. The directions follow the
    // pitch, voice 1 down, and all four heads stay in the normal column.
    const auto aligned = solve_measure(measure(1, 1));
    for (const ResolvedNotehead& head : *aligned.noteheads) {
        EXPECT_EQ(head.stem_down, head.voice == 1) << "the upper voice's stems go up";
        EXPECT_DOUBLE_EQ(head.x, 0.0);
    }
    // Numbers 1 and 2 make two arpeggios, so the ordinary rule for two voices returns: voice 1 up,
    // voice 2 down, and both moved off the column.
    const auto apart = solve_measure(measure(1, 2));
    for (const ResolvedNotehead& head : *apart.noteheads) {
        EXPECT_EQ(head.stem_down, head.voice == 2) << "odd voices up without the shared arpeggio";
        EXPECT_NE(head.x, 0.0);
    }
}

TEST(ChordSolver, ParenthesesKeepATenthOfASpaceFromTheirHead) {
    const auto solved = solve_measure({note("G4", "quarter", 4, "<notehead parentheses=\"yes\">normal</notehead>")});
    const ResolvedNotehead& head = solved.noteheads->front();
    ASSERT_TRUE(head.left_parenthesis && head.right_parenthesis);
    // The head's ink is built from its glyph alone, because head.shape() would include the
    // parentheses and hide the gap being measured.
    const auto ink = prepare::placed_glyph_shape(head.glyph, head.scale, {head.x, head.y})->bounds();
    const auto left =
        prepare::placed_glyph_shape(head.left_parenthesis->glyph, head.scale, head.left_parenthesis->origin)->bounds();
    const auto right =
        prepare::placed_glyph_shape(head.right_parenthesis->glyph, head.scale, head.right_parenthesis->origin)
            ->bounds();
    EXPECT_NEAR(ink.min_x - left.max_x, 0.1, 1e-9);
    EXPECT_NEAR(right.min_x - ink.max_x, 0.1, 1e-9);
    // The left extent is a positive distance from x 0 to the leftmost ink, here the left
    // parenthesis, hence the change of sign.
    EXPECT_NEAR(solved.left_extent, -left.min_x, 1e-9);
}

TEST(ChordSolver, ParenthesisedHeadsASecondApartAreMovedClearTogetherWithTheirParentheses) {
    const std::string paren = "<notehead parentheses=\"yes\">normal</notehead><stem>up</stem>";
    const auto solved = solve_measure({note("G4", "quarter", 4, paren) + chord_note("A4", "quarter", 4, paren)});
    const auto heads = heads_bottom_up(solved);
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_FALSE(heads[0].shape().overlaps(heads[1].shape()));
    // A plain second with stem up would put the A4 exactly one head width to the right. There its
    // left parenthesis needs room as well, so the offset must be larger.
    EXPECT_GT(heads[1].x, black_head_width()) << "pushed past the plain second's offset";
    // Both parentheses stand at the same distance from their heads, which shows that the head and
    // its parentheses move as one piece.
    EXPECT_NEAR(heads[1].left_parenthesis->origin.x - heads[1].x, heads[0].left_parenthesis->origin.x - heads[0].x,
                1e-9);
}

TEST(ChordSolver, NoNotesGiveNoInk) {
    const auto solved = solve({});
    // The lists exist even when there is nothing to solve: they are dereferenced here and found
    // empty, so a caller needs no null check for this case.
    EXPECT_TRUE(solved.noteheads->empty());
    EXPECT_TRUE(solved.stems->empty());
    EXPECT_TRUE(solved.accidentals->empty());
    EXPECT_TRUE(solved.dots->empty());
    EXPECT_EQ(solved.left_extent, 0.0);
    EXPECT_EQ(solved.right_extent, 0.0);
}

TEST(ChordSolver, ExtentsCoverAccidentalsOnTheLeftAndFlagsOnTheRight) {
    // An eighth without a beam gets a flag, and the written stem up fixes the side on which it
    // hangs.
    const auto solved = solve_measure({note("F#4", "eighth", 2, "<stem>up</stem>")});
    ASSERT_EQ(solved.accidentals->size(), 1u);
    ASSERT_EQ(solved.flags->size(), 1u);
    const auto accidental = accidental_composite_shape(solved.accidentals->front()).bounds();
    EXPECT_NEAR(solved.left_extent, -accidental.min_x, 1e-9);
    const auto& flag = solved.flags->front();
    const auto flag_ink = prepare::placed_glyph_shape(flag.glyph, flag.scale, flag.origin)->bounds();
    // The flag does not have to reach further than the head, so the extent is the larger of the
    // two right edges.
    EXPECT_NEAR(solved.right_extent, std::max(flag_ink.max_x, solved.noteheads->front().shape().bounds().max_x), 1e-9);
}

}  // namespace
}  // namespace stavel_layout::chords
