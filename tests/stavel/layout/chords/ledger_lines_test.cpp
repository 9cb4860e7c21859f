#include "stavel/layout/chords/ledger_lines.h"

#include <gtest/gtest.h>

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

std::vector<double> ledger_heights(const PreparedSimultaneous& solved) {
    std::vector<double> heights;
    for (const auto& segment : *solved.ledger_segments) {
        if (heights.empty() || heights.back() != segment.start.y) {
            heights.push_back(segment.start.y);
        }
    }
    return heights;
}

TEST(LedgerLines, OneLinePerStepBeyondTheStaffFromTheHighestDown) {
    struct Case {
        std::string pitch;  // treble clef
        std::vector<double> heights;
    };
    const Case cases[] = {
        {"G5", {}},           // position 9, the space above the staff
        {"D4", {}},           // position -1, the space below
        {"A5", {-1}},         // position 10, on the first ledger line
        {"B5", {-1}},         // position 11, above it
        {"C6", {-2, -1}},     // position 12
        {"C4", {5}},          // position -2
        {"A3", {5, 6}},       // position -4
        {"E3", {5, 6, 7}},    // position -7
        {"D3", {5, 6, 7, 8}}  // position -8
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ledger_heights(solve_measure({note(c.pitch, "whole", 16)})), c.heights) << c.pitch;
    }
}

TEST(LedgerLines, AHeadOnALedgerLineCutsItIntoTwoStubs) {
    // A black head covers the line across its width; a whole note's hole would show a third piece.
    const auto& defaults = leland().engraving_defaults();
    const auto solved = solve_measure({note("A5")});
    ASSERT_EQ(solved.ledger_segments->size(), 2u);
    const auto head = solved.noteheads->front().shape().bounds();
    const auto& left = (*solved.ledger_segments)[0];
    const auto& right = (*solved.ledger_segments)[1];
    EXPECT_NEAR(left.start.x, head.min_x - defaults.leger_line_extension, 1e-9);
    EXPECT_NEAR(right.end.x, head.max_x + defaults.leger_line_extension, 1e-9);
    EXPECT_LT(left.end.x, right.start.x);
    EXPECT_GT(left.end.x, head.min_x) << "cut only where the ink covers the line";
    EXPECT_EQ(left.thickness, defaults.leger_line_thickness);

    // A head above its ledger line reaches into it less: the line under B5 keeps a wider middle or is not cut.
    const auto above = solve_measure({note("B5")});
    double drawn = 0.0;
    for (const auto& segment : *above.ledger_segments) {
        drawn += segment.end.x - segment.start.x;
    }
    EXPECT_GT(drawn, left.end.x - left.start.x + right.end.x - right.start.x);
}

TEST(LedgerLines, HeadsSideBySideShareOneLineAcrossTheChord) {
    // A second above the staff with its upper head displaced: the line at y -2 spans both heads.
    const auto& defaults = leland().engraving_defaults();
    const auto solved = solve_measure(
        {note("C6", "quarter", 4, "<stem>up</stem>") + chord_note("D6", "quarter", 4, "<stem>up</stem>")});
    double leftmost = 1e9;
    double rightmost = -1e9;
    for (const auto& head : *solved.noteheads) {
        leftmost = std::min(leftmost, head.shape().bounds().min_x);
        rightmost = std::max(rightmost, head.shape().bounds().max_x);
    }
    double line_start = 1e9;
    double line_end = -1e9;
    for (const auto& segment : *solved.ledger_segments) {
        if (segment.start.y == -2.0) {
            line_start = std::min(line_start, segment.start.x);
            line_end = std::max(line_end, segment.end.x);
        }
    }
    EXPECT_NEAR(line_start, leftmost - defaults.leger_line_extension, 1e-9);
    EXPECT_NEAR(line_end, rightmost + defaults.leger_line_extension, 1e-9);

    // Two voices wanting the same line at different x share one span, hull and all.
    const auto voices = solve_measure(
        {note("A5", "quarter", 4, "<voice>1</voice>") + backup(4) + note("C6", "quarter", 4, "<voice>2</voice>")});
    double first = 1e9;
    double last = -1e9;
    for (const auto& segment : *voices.ledger_segments) {
        if (segment.start.y == -1.0) {
            first = std::min(first, segment.start.x);
            last = std::max(last, segment.end.x);
        }
    }
    double heads_min = 1e9;
    double heads_max = -1e9;
    for (const auto& head : *voices.noteheads) {
        heads_min = std::min(heads_min, head.shape().bounds().min_x);
        heads_max = std::max(heads_max, head.shape().bounds().max_x);
    }
    EXPECT_NEAR(first, heads_min - defaults.leger_line_extension, 1e-9);
    EXPECT_NEAR(last, heads_max + defaults.leger_line_extension, 1e-9);
}

TEST(LedgerLines, ANoteWithoutLedgerLinesStillCutsOthers) {
    const std::string unledgered =
        "<note print-leger=\"no\"><chord/><pitch><step>A</step><octave>5</octave></pitch>"
        "<duration>4</duration><type>quarter</type></note>";
    const auto alone = solve_measure({note("C4") + unledgered});
    for (const auto& segment : *alone.ledger_segments) {
        EXPECT_NE(segment.start.y, -1.0) << "the A5 asks for no line";
    }
    // Under C6 the line at y -1 is C6's, and the A5 head sitting on it still cuts it in two.
    const auto solved = solve_measure({note("C6") + unledgered});
    std::size_t pieces = 0;
    for (const auto& segment : *solved.ledger_segments) {
        pieces += segment.start.y == -1.0 ? 1 : 0;
    }
    EXPECT_EQ(pieces, 2u);
}

TEST(LedgerLines, KeptCutsGiveTheLinesMeasuredAfresh) {
    // Chords that meet the same heads on the same lines again, in a whole-note hole too, and a second beside them.
    const std::vector<std::vector<std::string>> measures{
        {note("A5")},
        {note("C6", "whole", 16)},
        {note("A5")},
        {note("C6", "quarter", 4, "<stem>up</stem>") + chord_note("D6", "quarter", 4, "<stem>up</stem>")},
        {note("C6", "whole", 16)},
        {note("C4") + chord_note("A3")},
        {note("C6", "quarter", 4, "<stem>up</stem>") + chord_note("D6", "quarter", 4, "<stem>up</stem>")},
    };
    const auto& defaults = leland().engraving_defaults();
    LedgerCutMemory cuts;
    for (const auto& measure : measures) {
        const auto inputs = onset_inputs(score_of(measure), 0);
        const auto fresh = solve_simultaneous(inputs, style::LayoutStyle{}, defaults);
        const auto kept = solve_simultaneous(inputs, style::LayoutStyle{}, defaults, nullptr, &cuts);
        ASSERT_EQ(kept.ledger_segments->size(), fresh.ledger_segments->size()) << measure.front();
        for (std::size_t i = 0; i < fresh.ledger_segments->size(); ++i) {
            const auto& a = (*kept.ledger_segments)[i];
            const auto& b = (*fresh.ledger_segments)[i];
            EXPECT_EQ(a.start, b.start) << measure.front();
            EXPECT_EQ(a.end, b.end) << measure.front();
        }
    }
}

TEST(SubtractInterval, KeepsWhatLiesOutsideTheCut) {
    using Spans = std::vector<std::pair<double, double>>;
    EXPECT_EQ(subtract_interval({{0, 4}}, 1, 2), (Spans{{0, 1}, {2, 4}}));
    EXPECT_EQ(subtract_interval({{0, 4}}, 4, 5), (Spans{{0, 4}}));
    EXPECT_EQ(subtract_interval({{0, 4}}, -1, 5), Spans{});
    EXPECT_EQ(subtract_interval({{0, 1}, {2, 4}}, 0.5, 3), (Spans{{0, 0.5}, {3, 4}}));
}

}  // namespace
}  // namespace stavel_layout::chords
