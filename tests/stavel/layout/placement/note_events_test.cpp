// Note placement through the placement pass: heads beside their stem, ledger lines, rests, ties, slurs, tuplets
// and the marks that hang on a chord, from a few bars of MusicXML.
#include <gtest/gtest.h>

#include <string>

#include "../notation/scene_fixture.h"

namespace stavel_layout::placed {
namespace {

using stavel_layout::notation::testing::SceneFixture;
using stavel_layout::testing::chord_note;
using stavel_layout::testing::note;
using stavel_layout::testing::rest;
using stavel_layout::testing::score_of;

constexpr std::string_view kUp = "<stem>up</stem>";
constexpr std::string_view kDown = "<stem>down</stem>";

// The x offset of each head from its event's x, in note order.
std::vector<double> head_offsets(const SceneFixture& fixture) {
    std::vector<double> offsets;
    for (const auto& [element, head] : fixture.placed_of<kind::Note>()) {
        offsets.push_back(element->x - head->event_x);
    }
    return offsets;
}

double head_width() {
    const auto glyph = stavel_layout::testing::leland().glyph("noteheadBlack");
    return glyph->north_east.x - glyph->south_west.x;
}

TEST(NoteEvents, HeadsOfSecondsStepAcrossTheStemFromTheHeadThatCarriesIt) {
    const double w = head_width();
    struct Case {
        std::vector<std::string_view> pitches;
        std::string_view stem;
        std::vector<double> offsets;
    };
    const std::vector<Case> cases = {
        {{"C4", "D4"}, kUp, {0.0, w}},
        {{"C4", "D4"}, kDown, {-w, 0.0}},
        // An odd cluster: the stem's head stays, the middle head crosses, the far head comes back.
        {{"C4", "D4", "E4"}, kUp, {0.0, w, 0.0}},
        {{"C4", "D4", "E4"}, kDown, {0.0, -w, 0.0}},
        {{"C4", "D4", "E4", "F4"}, kUp, {0.0, w, 0.0, w}},
        {{"C4", "E4", "G4"}, kUp, {0.0, 0.0, 0.0}},
    };
    for (const Case& c : cases) {
        std::string xml;
        for (std::size_t i = 0; i < c.pitches.size(); ++i) {
            xml += i == 0 ? note(c.pitches[i], "quarter", 4, c.stem) : chord_note(c.pitches[i], "quarter", 4, c.stem);
        }
        const SceneFixture fixture(score_of({xml + rest("half", 8) + rest()}));
        const auto offsets = head_offsets(fixture);
        ASSERT_EQ(offsets.size(), c.offsets.size());
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            EXPECT_NEAR(offsets[i], c.offsets[i], 1e-9) << c.pitches.size() << " heads, head " << i;
        }
    }
}

TEST(NoteEvents, StemsPointDownWhenTheNotesLieAsFarAboveTheMiddleAsBelow) {
    // G4 and D5 lie two steps below and above B4.
    const SceneFixture fixture(score_of({note("G4") + chord_note("D5") + note("E4") + note("A5") + rest("half", 8)}));
    const auto heads = fixture.placed_of<kind::Note>();
    ASSERT_EQ(heads.size(), 4u);
    EXPECT_TRUE(heads[0].second->stem_down);
    EXPECT_FALSE(heads[2].second->stem_down);
    EXPECT_TRUE(heads[3].second->stem_down);
}

TEST(NoteEvents, LedgerLinesCountAboveAndBelowTheStaff) {
    // Positions: A3 is -4, B3 -3, G5 9, A5 10, C6 12 on a treble staff.
    const SceneFixture fixture(score_of(
        {note("A3", "quarter", 4) + note("B3", "quarter", 4) + note("G5", "quarter", 4) + note("A5", "quarter", 4),
         note("C6", "whole", 16)}));
    std::vector<int> counts;
    for (const auto& [element, head] : fixture.placed_of<kind::Note>()) {
        counts.push_back(head->ledger_lines);
    }
    EXPECT_EQ(counts, (std::vector<int>{-2, -1, 0, 1, 2}));
}

// The notes between an octave line's start and stop stand octaves away from their pitch: under "8va" an A5 is
// written where an A4 stands, under "15mb" a C3 where a C5 stands. A line starts over the notes that follow it in
// the score and stops after the last, however far its drawn ends are moved.
TEST(NoteEvents, NotesUnderAnOctaveLineStandWhereTheLineWritesThem) {
    const auto shift = [](std::string_view type, std::string_view size, std::string_view offset = "") {
        return "<direction><direction-type><octave-shift type=\"" + std::string(type) + "\" size=\"" +
               std::string(size) + "\"/></direction-type>" + std::string(offset) + "</direction>";
    };
    struct Case {
        std::string name;
        std::string start;
        std::string_view written;   // where the shifted note stands, and the note before the line
        std::string_view sounding;  // the shifted note's pitch, also the pitch of the note after the line
        std::string_view size;
    };
    const std::vector<Case> cases = {
        {"8va", shift("down", "8"), "A4", "A5", "8"},
        {"15mb", shift("up", "15"), "C5", "C3", "15"},
        {"8va drawn a beat early", shift("down", "8", "<offset>-4</offset>"), "A4", "A5", "8"},
    };
    for (const Case& c : cases) {
        const SceneFixture fixture(score_of(
            {note(c.written) + c.start + note(c.sounding) + shift("stop", c.size) + note(c.sounding) + rest()}));
        const auto notes = fixture.placed_of<kind::Note>();
        ASSERT_EQ(notes.size(), 3u) << c.name;
        EXPECT_DOUBLE_EQ(notes[1].first->y, notes[0].first->y) << c.name;
        EXPECT_EQ(notes[1].second->ledger_lines, notes[0].second->ledger_lines) << c.name;
        const SceneFixture plain(score_of({note(c.sounding) + rest("half", 8) + rest()}));
        EXPECT_DOUBLE_EQ(notes[2].first->y, plain.placed_of<kind::Note>().at(0).first->y)
            << c.name << ": the note after the stop stands at its pitch";
    }
}

TEST(NoteEvents, ARestIsPlacedOnTheMiddleLineAndFillsItsMeasureAlone) {
    const SceneFixture fixture(score_of({rest("whole", 16), rest() + note("C5", "half", 8) + rest()}));
    const auto rests = fixture.placed_of<kind::Rest>();
    ASSERT_EQ(rests.size(), 3u);
    EXPECT_DOUBLE_EQ(rests[0].first->y, 2.0);
    EXPECT_TRUE(rests[0].second->measure_rest);
    EXPECT_FALSE(rests[1].second->measure_rest);
    EXPECT_TRUE(fixture.placed_of<kind::Note>().size() == 1);
}

TEST(NoteEvents, TiesCloseOnTheSamePitchAndALetRingTieHasItsOwnLength) {
    const std::string start = "<notations><tied type=\"start\"/></notations>";
    const std::string stop = "<notations><tied type=\"stop\"/></notations>";
    const std::string ring = "<notations><tied type=\"let-ring\"/></notations>";
    // A stop without a start draws nothing; the second start on E4 replaces the first.
    const SceneFixture fixture(score_of({note("C4", "quarter", 4, stop) + note("E4", "quarter", 4, start) +
                                             note("E4", "quarter", 4, start) + note("E4", "quarter", 4, stop),
                                         note("G4", "whole", 16, ring)}));
    const auto ties = fixture.placed_of<kind::Tie>();
    ASSERT_EQ(ties.size(), 2u);
    const auto heads = fixture.placed_of<kind::Note>();
    EXPECT_NEAR(ties[0].second->start_x, heads[2].first->x + head_width(), 1e-9);
    EXPECT_DOUBLE_EQ(ties[0].second->end_x, heads[3].first->x);
    EXPECT_FALSE(ties[0].second->above);  // no placement: on the side away from E4's stem, which points up
    EXPECT_NEAR(ties[1].second->end_x - ties[1].second->start_x, 1.5, 1e-9);  // the hook length 1.0 is too short
}

TEST(NoteEvents, SlursTakeTheirSideAndRaiseTheLanesRoom) {
    const std::string start = "<notations><slur type=\"start\"/></notations>";
    const std::string below = "<notations><slur type=\"start\" number=\"2\" placement=\"below\"/></notations>";
    const std::string stop = "<notations><slur type=\"stop\"/><slur type=\"stop\" number=\"2\"/></notations>";
    const SceneFixture fixture(score_of(
        {note("G4", "quarter", 4, start) + note("A4", "quarter", 4, below) + note("B4", "quarter", 4, stop) + rest()}));
    const auto slurs = fixture.placed_of<kind::Slur>();
    ASSERT_EQ(slurs.size(), 2u);
    EXPECT_FALSE(slurs[0].second->above);  // from a stem-up note, without placement
    EXPECT_FALSE(slurs[1].second->above);
    EXPECT_DOUBLE_EQ(fixture.lanes_room[0].below, 2.2);
}

TEST(NoteEvents, TupletsCarryTheirCountAndSitBesideTheClosingChord) {
    const std::string modification =
        "<time-modification><actual-notes>3</actual-notes><normal-notes>2</normal-notes>"
        "</time-modification><stem>down</stem>";
    const std::string open = modification + "<notations><tuplet type=\"start\"/></notations>";
    const std::string close = modification + "<notations><tuplet type=\"stop\"/></notations>";
    const SceneFixture fixture(score_of({note("C5", "eighth", 2, open) + note("D5", "eighth", 2, modification) +
                                         note("E5", "eighth", 2, close) + rest("quarter", 4) + rest("half", 8)}));
    const auto tuplets = fixture.placed_of<kind::Tuplet>();
    ASSERT_EQ(tuplets.size(), 1u);
    const auto& tuplet = *tuplets[0].second;
    EXPECT_EQ(tuplet.count, 3);
    EXPECT_FALSE(tuplet.above);
    EXPECT_DOUBLE_EQ(tuplet.end_y, 0.5 + 1.1);             // E5 lies at y 0.5
    EXPECT_EQ(tuplet.bracket, std::optional<bool>(true));  // unbeamed
}

TEST(NoteEvents, AccentFermataAndArpeggioHangOnTheChord) {
    const std::string marks = "<notations><articulations><accent/></articulations><fermata/><arpeggiate/></notations>";
    const SceneFixture fixture(
        score_of({note("C5", "half", 8, marks) + chord_note("E5", "half", 8, "<notations><arpeggiate/></notations>") +
                  rest("half", 8)}));
    const auto accents = fixture.placed_of<kind::Accent>();
    const auto fermatas = fixture.placed_of<kind::Fermata>();
    const auto arpeggios = fixture.placed_of<kind::Arpeggio>();
    ASSERT_EQ(accents.size(), 1u);
    ASSERT_EQ(fermatas.size(), 1u);
    ASSERT_EQ(arpeggios.size(), 1u);
    EXPECT_TRUE(accents[0].second->above);  // stems down, no placement
    // E5 lies at y 0.5, C5 at 1.5.
    EXPECT_DOUBLE_EQ(accents[0].first->y, 0.5 - 0.55);
    EXPECT_DOUBLE_EQ(fermatas[0].first->y, -0.6);
    EXPECT_DOUBLE_EQ(arpeggios[0].first->y, 0.5 - 0.35);
    EXPECT_DOUBLE_EQ(arpeggios[0].second->bottom_y, 1.5 + 0.35);
}

}  // namespace
}  // namespace stavel_layout::placed
