/*
 * Checks the stems and flags that come out of solving the notes of one onset. Most cases write a
 * measure as MusicXML fragments, solve it through one helper, and compare stems, heads and flags
 * of the same result, so the expected values follow the solved geometry. Two cases go around the
 * helper: the stem mark cases ask the direction rule about single notes, and the grace note is
 * prepared by hand. Distances are in staff spaces, with y growing downward from the top staff
 * line.
 */
#include "stavel/layout/chords/stems.h"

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

// The 0 picks the first onset, so later notes of the measure get no stems or flags in the result.
// Chord notes must be joined to their first note in the same string.
PreparedSimultaneous solve_measure(const std::vector<std::string>& measure) {
    return solve_simultaneous(onset_inputs(score_of(measure), 0), style::LayoutStyle{}, leland().engraving_defaults());
}

TEST(StemValues, FollowTheStemMarkElseTheGivenDirection) {
    struct Case {
        std::string extra;
        std::string type;
        std::vector<StemDirection> stems;
    };
    // The given direction is Down in each row, so an Up can come only from the mark. An empty list
    // means no stem: a plain whole note has none, yet one marked up gets its stem.
    const Case cases[] = {
        {"", "quarter", {StemDirection::Down}},
        {"", "whole", {}},
        {"", "breve", {}},
        {"<stem>up</stem>", "whole", {StemDirection::Up}},
        {"<stem>none</stem>", "quarter", {}},
        {"<stem>double</stem>", "half", {StemDirection::Up, StemDirection::Down}},
    };
    for (const Case& c : cases) {
        // Durations count four to a quarter, so 16 fills a whole note and 32 a breve. The quarter
        // row also gets 16 and still has a stem, which shows that the written type decides and not
        // the duration.
        const auto s = score_of({note("C4", c.type, c.type == "breve" ? 32 : 16, c.extra)});
        const auto& n = std::get<stavel_model::score::Note>(s.parts[0].measures[0].events.back().kind);
        EXPECT_EQ(stem_values(n, StemDirection::Down), c.stems) << c.type << c.extra;
    }
    stavel_model::score::Note grace;
    // Being a grace note outweighs the note value: the plain whole note above had no stem, while
    // this one takes the given direction.
    grace.kind = stavel_model::score::note_kind::Grace{};
    grace.written.base = stavel_model::music::NoteBase::Whole;
    EXPECT_EQ(stem_values(grace, StemDirection::Up), std::vector{StemDirection::Up}) << "a grace whole note";
}

TEST(SolveStems, AStemRunsAStemLengthBeyondTheFarthestHead) {
    const double length = style::LayoutStyle{}.stem_length;
    for (const std::string_view direction : {"up", "down"}) {
        const std::string mark = "<stem>" + std::string(direction) + "</stem>";
        const auto solved = solve_measure({note("E4", "quarter", 4, mark) + chord_note("B4", "quarter", 4, mark) +
                                           chord_note("A5", "quarter", 4, mark)});
        ASSERT_EQ(solved.stems->size(), 1u);
        const ResolvedStem& stem = solved.stems->front();
        // Both start values lie far outside the staff, so the first head replaces them. The top is
        // the smallest y.
        double top = 1e9;
        double bottom = -1e9;
        for (const ResolvedNotehead& head : *solved.noteheads) {
            top = std::min(top, head.shape().bounds().min_y);
            bottom = std::max(bottom, head.shape().bounds().max_y);
        }
        if (direction == "up") {
            EXPECT_DOUBLE_EQ(stem.end.y, top - length);
            // E4 is centred on the bottom line at y 4. The half space of tolerance leaves room for
            // the stem to join the head off its centre.
            EXPECT_NEAR(stem.start.y, 4.0, 0.5) << "from the lowest head";
        } else {
            EXPECT_DOUBLE_EQ(stem.end.y, bottom + length);
            // A5 is centred at y -1, so the accepted range of -1 to 0 reaches from there to one
            // space lower.
            EXPECT_NEAR(stem.start.y, -0.5, 0.5) << "from the highest head";
        }
        EXPECT_EQ(stem.start.x, stem.end.x);
        EXPECT_DOUBLE_EQ(stem.thickness, leland().engraving_defaults().stem_thickness);
    }
}

TEST(SolveStems, ADoubleStemGivesAnUpAndADownStem) {
    // Only the first note carries the mark, yet the whole chord gets both stems. G4 lies at y 3
    // and D5 at y 1, far enough apart to tell the two starting points.
    const auto solved = solve_measure({note("G4", "half", 8, "<stem>double</stem>") + chord_note("D5", "half", 8)});
    ASSERT_EQ(solved.stems->size(), 2u);
    EXPECT_EQ((*solved.stems)[0].direction, StemDirection::Up);
    EXPECT_EQ((*solved.stems)[1].direction, StemDirection::Down);
    EXPECT_GT((*solved.stems)[0].start.y, (*solved.stems)[1].start.y) << "up from the lowest, down from the highest";
}

TEST(SolveStems, AnAuthoredStemEndIsKept) {
    // MusicXML's tenths: default-y -50 is 5 staff spaces below the top line; relative-y 10 is one space up.
    const auto fixed = solve_measure({note("G4", "quarter", 4, "<stem default-y=\"-50\">down</stem>")});
    // The sign flips because MusicXML counts upward: -50 tenths become y 5.0. With G4 at y 3 this
    // leaves a short stem, so the end is not worked out again from the style's stem length.
    EXPECT_DOUBLE_EQ(fixed.stems->front().end.y, 5.0);
    // A relative offset moves the end as written: one space up lengthens a stem up and shortens a stem down.
    for (const std::string_view direction : {"up", "down"}) {
        const auto moved =
            solve_measure({note("G4", "quarter", 4, "<stem relative-y=\"10\">" + std::string(direction) + "</stem>")});
        const auto plain = solve_measure({note("G4", "quarter", 4, "<stem>" + std::string(direction) + "</stem>")});
        EXPECT_DOUBLE_EQ(moved.stems->front().end.y, plain.stems->front().end.y - 1.0) << direction;
    }
}

TEST(SolveFlags, AnUnbeamedNoteHangsItsFlagOnTheStemEnd) {
    const auto solved = solve_measure({note("G4", "eighth", 2, "<stem>up</stem>")});
    ASSERT_EQ(solved.flags->size(), 1u);
    const ResolvedFlag& flag = solved.flags->front();
    EXPECT_EQ(*flag.glyph.name, "flag8thUp");
    // The anchor is optional and is dereferenced below, so the test has to stop here if the glyph
    // has none.
    ASSERT_TRUE(flag.glyph.stem_up_nw);
    // The origin is not the stem end itself: it is set back by the glyph's anchor, so that origin
    // plus anchor lands on the stem end in both axes.
    EXPECT_DOUBLE_EQ(flag.origin.x + flag.glyph.stem_up_nw->x, solved.stems->front().end.x);
    EXPECT_DOUBLE_EQ(flag.origin.y + flag.glyph.stem_up_nw->y, solved.stems->front().end.y);

    const auto beamed = solve_measure({note("G4", "eighth", 2, "<beam number=\"1\">begin</beam>") +
                                       note("A4", "eighth", 2, "<beam number=\"1\">end</beam>")});
    EXPECT_TRUE(beamed.flags->empty());

    const auto cue_grace =
        score_of({"<note><grace/><cue/><pitch><step>G</step><octave>4</octave></pitch>"
                  "<type>eighth</type><stem>up</stem></note>" +
                  note("C4")});
    // The fixture leaves grace notes out; prepare this one as its own onset.
    stavel_layout::prepare::ShapeCache cache;
    const auto& n = std::get<stavel_model::score::Note>(cue_grace.parts[0].measures[0].events.front().kind);
    std::vector<SimultaneousNoteInput> grace{stavel_layout::testing::note_input(n, 1, 1, {}, 2, std::nullopt, cache)};
    const auto solved_grace = solve_simultaneous(grace, style::LayoutStyle{}, leland().engraving_defaults());
    ASSERT_EQ(solved_grace.flags->size(), 1u);
    // The note is both grace and cue, but it is reduced once, to 0.6, and the stem thickness takes
    // the same factor.
    EXPECT_DOUBLE_EQ(solved_grace.flags->front().scale, 0.6);
    EXPECT_DOUBLE_EQ(solved_grace.stems->front().thickness, 0.6 * leland().engraving_defaults().stem_thickness);
}

}  // namespace
}  // namespace stavel_layout::chords
