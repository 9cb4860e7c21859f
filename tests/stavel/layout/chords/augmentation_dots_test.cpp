#include "stavel/layout/chords/augmentation_dots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "stavel/layout/chords/chord_solver.h"
#include "stavel/layout/support/chord_inputs.h"

namespace stavel_layout::chords {
namespace {

using stavel_layout::testing::backup;
using stavel_layout::testing::chord_note;
using stavel_layout::testing::leland;
using stavel_layout::testing::note;
using stavel_layout::testing::onset_inputs;
using stavel_layout::testing::score_of;

PreparedSimultaneous solve_measure(const std::vector<std::string>& measure) {
    return solve_simultaneous(onset_inputs(score_of(measure), 0), style::LayoutStyle{}, leland().engraving_defaults());
}

shape::EngravingShape dot_ink(const ResolvedDot& dot) {
    return *prepare::placed_glyph_shape(dot.glyph, dot.scale, {dot.x, dot.y});
}

TEST(AugmentationDots, ADotOnALineMovesIntoTheSpaceAwayFromTheStem) {
    struct Case {
        std::string pitch;
        std::string stem;
        double dy;  // from the head
    };
    const Case cases[] = {
        {"B4", "up", -0.5},  // the middle line
        {"B4", "down", 0.5},
        {"A4", "up", 0.0},  // a space
        {"A4", "down", 0.0},
    };
    for (const Case& c : cases) {
        const auto solved = solve_measure({note(c.pitch, "quarter", 6, "<dot/><stem>" + c.stem + "</stem>")});
        ASSERT_EQ(solved.dots->size(), 1u);
        EXPECT_DOUBLE_EQ(solved.dots->front().y, solved.noteheads->front().y + c.dy) << c.pitch << c.stem;
    }
    // A written placement wins even in a space.
    const auto below = solve_measure({note("A4", "quarter", 6, "<dot placement=\"below\"/><stem>up</stem>")});
    EXPECT_DOUBLE_EQ(below.dots->front().y, below.noteheads->front().y + 0.5);
}

TEST(AugmentationDots, DotsStartOneClearanceRightOfTheHeadsAndClearEachOther) {
    const style::LayoutStyle style;
    const auto solved = solve_measure({note("A4", "quarter", 7, "<dot/><dot/><stem>down</stem>")});
    ASSERT_EQ(solved.dots->size(), 2u);
    const ResolvedDot& first = (*solved.dots)[0];
    const ResolvedDot& second = (*solved.dots)[1];
    const double head_right = solved.noteheads->front().shape().bounds().max_x;
    EXPECT_NEAR(dot_ink(first).bounds().min_x, head_right + style.notehead_dot, 1e-9);
    EXPECT_EQ(second.index, 1);
    EXPECT_NEAR(second.x - first.x, style.dot_dot + first.glyph.metrics.advance_width, 1e-6);
    EXPECT_GE(dot_ink(second).bounds().min_x - dot_ink(first).bounds().max_x, style.dot_dot - 1e-6);
}

TEST(AugmentationDots, ADotClearsTheFlagOfItsOwnStem) {
    const auto solved = solve_measure({note("E5", "32nd", 1, "<dot/><stem>up</stem>")});
    ASSERT_EQ(solved.flags->size(), 1u);
    const auto& flag = solved.flags->front();
    const auto flag_ink = *prepare::placed_glyph_shape(flag.glyph, flag.scale, flag.origin);
    EXPECT_FALSE(dot_ink(solved.dots->front()).overlaps(flag_ink));
}

TEST(AugmentationDots, VoicesInUnisonShareTheirDotAndOtherVoicesShareTheColumn) {
    const auto unison = solve_measure({note("C5", "quarter", 6, "<voice>1</voice><dot/>") + backup(6) +
                                       note("C5", "quarter", 6, "<voice>2</voice><dot/>")});
    ASSERT_EQ(unison.dots->size(), 1u);
    const auto& owners = *unison.dots->front().owners;
    ASSERT_EQ(owners.size(), 2u);
    EXPECT_LT(owners[0], owners[1]);

    // Voice 1 on the top line, voice 2 a third lower: both dots start right of the staff's rightmost head.
    const auto third = solve_measure({note("F5", "quarter", 6, "<voice>1</voice><dot/>") + backup(6) +
                                      note("D5", "quarter", 6, "<voice>2</voice><dot/>")});
    ASSERT_EQ(third.dots->size(), 2u);
    double rightmost = -1e9;
    for (const ResolvedNotehead& head : *third.noteheads) {
        rightmost = std::max(rightmost, head.shape().bounds().max_x);
    }
    const style::LayoutStyle style;
    for (const ResolvedDot& dot : *third.dots) {
        EXPECT_GE(dot_ink(dot).bounds().min_x, rightmost + style.notehead_dot - 1e-9);
        // Voice 1's stem stands at the column's edge: its dot keeps clear of it too.
        EXPECT_LT(dot_ink(dot).bounds().min_x, rightmost + style.notehead_dot + 0.1);
    }
}

TEST(AugmentationDots, AnAuthoredDotStaysAndTheOthersAvoidIt) {
    // relative-x 5 tenths past the automatic place. B4 on the middle line, stem down, would dot into A4's space,
    // which the authored dot holds: its dot takes the space above. A dot after the authored one on its height is
    // pushed past it.
    const auto solved = solve_measure({note("A4", "quarter", 6, "<dot relative-x=\"5\"/><stem>down</stem>") +
                                       chord_note("B4", "quarter", 6, "<dot/>")});
    ASSERT_EQ(solved.dots->size(), 2u);
    const ResolvedDot& authored = (*solved.dots)[0];
    EXPECT_TRUE(authored.explicit_position);
    const ResolvedDot& automatic = (*solved.dots)[1];
    EXPECT_FALSE(automatic.explicit_position);
    EXPECT_DOUBLE_EQ(automatic.y, authored.y - 1.0);

    const auto beside = solve_measure({note("A4", "quarter", 6, "<dot relative-x=\"5\"/><stem>down</stem>") +
                                       chord_note("B4", "quarter", 6, "<dot placement=\"below\"/>")});
    ASSERT_EQ(beside.dots->size(), 2u);
    const ResolvedDot& pushed = (*beside.dots)[1];
    EXPECT_DOUBLE_EQ(pushed.y, (*beside.dots)[0].y) << "the score puts B4's dot into A4's space";
    EXPECT_GE(dot_ink(pushed).bounds().min_x - dot_ink((*beside.dots)[0]).bounds().max_x,
              style::LayoutStyle{}.dot_dot - 1e-6);
}

TEST(AugmentationDots, NotesASecondApartDotSpacesOfTheirOwnInOneColumn) {
    // Two dots side by side in one space read as a double dot. A note on a line gives the space away from its stem
    // to a note in it and dots the space on the other side; where both are held it shares the dot there.
    struct Case {
        std::vector<std::string> pitches;
        std::string stem;
        std::size_t dots;
    };
    const Case cases[] = {
        {{"C4", "D4"}, "up", 2},              // the ledger-line C dots the space below
        {{"E4", "F4", "G4", "A4"}, "up", 3},  // E dots D's space, G shares A's dot
        {{"G4", "A4", "B4", "D5"}, "down", 4},
    };
    for (const Case& c : cases) {
        std::string chord;
        for (const std::string& pitch : c.pitches) {
            chord += note(pitch, "quarter", 6, "<dot/><stem>" + c.stem + "</stem>", !chord.empty());
        }
        const auto solved = solve_measure({chord});
        ASSERT_EQ(solved.dots->size(), c.dots) << c.pitches.front() << c.stem;
        std::vector<double> heights;
        std::size_t owners = 0;
        for (const ResolvedDot& dot : *solved.dots) {
            EXPECT_DOUBLE_EQ(dot.y - std::floor(dot.y), 0.5) << "in a space";
            EXPECT_NEAR(dot.x, solved.dots->front().x, 1e-9) << "one column";
            heights.push_back(dot.y);
            owners += dot.owners->size();
        }
        std::ranges::sort(heights);
        EXPECT_EQ(std::ranges::adjacent_find(heights), heights.end()) << "one dot a space";
        EXPECT_EQ(owners, c.pitches.size()) << "every note has its dot";
    }
}

TEST(AugmentationDots, ADotThatIsNotPrintedIsNotPlaced) {
    const auto solved =
        solve_measure({"<note print-dot=\"no\"><pitch><step>A</step><octave>4</octave></pitch>"
                       "<duration>6</duration><type>quarter</type><dot/></note>"});
    EXPECT_TRUE(solved.dots->empty());
}

}  // namespace
}  // namespace stavel_layout::chords
