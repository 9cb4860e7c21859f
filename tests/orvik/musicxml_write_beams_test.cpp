// Beams, stems and rest positions: groups from the beat structure of the meter, beam levels with hooks, tuplet
// brackets, stem directions from the staff, and the voices of a shared staff.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "musicxml_write_support.h"
#include "orvik/musicxml/write/engrave/beam.h"
#include "orvik/musicxml/write/engrave/stem.h"

namespace orvik_test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

/// One word a note (grace notes and chord tones left out): its beams as level and value initial ("1b 2h" for a
/// begin at level 1 and a backward hook at level 2), "-" for none.
std::vector<std::string> beams(const Written& written) {
    std::vector<std::string> result;
    for (const base::XmlNode note : written.all("note")) {
        if (note.child("grace") || note.child("chord")) {
            continue;
        }
        std::string word;
        for (const base::XmlNode beam : note.elements("beam")) {
            const std::string_view value = beam.text().value_or("");
            const char initial = value == "forward hook" ? 'f' : value == "backward hook" ? 'h' : value[0];
            word += (word.empty() ? "" : " ") + std::string(beam.attribute("number").value_or("?")) + initial;
        }
        result.push_back(word.empty() ? "-" : word);
    }
    return result;
}

std::vector<std::string> stems(const Written& written) {
    std::vector<std::string> result;
    for (const base::XmlNode note : written.all("note")) {
        result.emplace_back(note.child("stem") ? note.child("stem").text().value_or("") : "-");
    }
    return result;
}

TEST(MusicXmlBeams, EighthsOfATextThatWritesEveryNoteApartGroupByTheBeatsOfTheMeter) {
    // As the ABC written from a MusicXML score is: a space after every note, so the text says nothing of beams.
    const struct {
        std::string_view meter;
        std::string_view music;
        std::vector<std::string> expected;
    } cases[] = {
        {"4/4", "C D E F G A B c|", {"1b", "1c", "1c", "1e", "1b", "1c", "1c", "1e"}},
        {"3/4", "C D E F G A|", {"1b", "1c", "1c", "1c", "1c", "1e"}},
        {"6/8", "C D E F G A|", {"1b", "1c", "1e", "1b", "1c", "1e"}},
        {"7/8", "C D E F G A B|", {"1b", "1e", "1b", "1e", "1b", "1c", "1e"}},
        {"5/8", "C D E F G|", {"1b", "1e", "1b", "1c", "1e"}},
        {"3/8", "C D E|", {"1b", "1c", "1e"}},
        {"4/4", "C D z E F2 G A|", {"1b", "1e", "-", "-", "-", "1b", "1e"}},
        {"2/4", "C D E F|", {"1b", "1c", "1c", "1e"}},
    };
    for (const auto& c : cases) {
        const std::string header = "L:1/8\nM:" + std::string(c.meter) + "\n";
        EXPECT_EQ(beams(write_tune(c.music, header)), c.expected) << c.meter << " " << c.music;
    }
}

TEST(MusicXmlBeams, AVoiceThatStartsInItsOwnMeterIsBeamedByIt) {
    const Written written = write_tune(
        "[V:1] C2 E2 G2 |\n[V:2] [I:orvik-initial-meter display=\"6/8\"] c d e f g a |\n", "L:1/8\nM:3/4\nV:1\nV:2\n");
    ASSERT_EQ(written.all("part").size(), 2U);
    // Six eighths in 3/4 would be one beam; the second part shows 6/8 and beams them in two threes.
    EXPECT_THAT(beams(written), ElementsAre("-", "-", "-", "1b", "1c", "1e", "1b", "1c", "1e"));
}

TEST(MusicXmlBeams, ATuneWhoseMeterFollowsItsKeyBeamsItsFirstMeasureByIt) {
    // The M: line after the K: line sets the meter in the first measure, before its notes.
    const Written written = write_tune("A/G/|F2A d2e|", "L:1/8\nK:D\nM:6/8\n");
    EXPECT_THAT(beams(written), ElementsAre("1b 2b", "1e 2e", "-", "-", "-", "-"));
}

TEST(MusicXmlBeams, NotesWrittenTogetherShareABeamAndASpaceBreaksIt) {
    const struct {
        std::string_view meter;
        std::string_view music;
        std::vector<std::string> expected;
    } cases[] = {
        {"4/4", "AB cd efga|", {"1b", "1e", "1b", "1e", "1b", "1c", "1c", "1e"}},
        {"3/4", "AB cd ef|", {"1b", "1e", "1b", "1e", "1b", "1e"}},
        {"2/4", "A B cd|", {"-", "-", "1b", "1e"}},
        {"6/8", "A Bc def|", {"-", "1b", "1e", "1b", "1c", "1e"}},
        {"4/4", "ABc def g2|", {"1b", "1c", "1e", "1b", "1c", "1e", "-"}},
        // Marks between the notes join them; a space anywhere between two notes parts them.
        {"4/4", "A>B \"G\"c!trill!d e-e (fg)|", {"1b", "1e 2h", "1b", "1e", "1b", "1e", "1b", "1e"}},
        {"4/4", "A>B c \"G\"d e- e (f g)|", {"1b", "1e 2h", "-", "-", "-", "-", "-", "-"}},
        {"2/4", "[CE][DF] [EG]A|", {"1b", "1e", "1b", "1e"}},
        // The space counts up to the note's own letter, wherever its marks stand, but not inside a grace group.
        {"2/4", "AB!p! cd|", {"1b", "1e", "1b", "1e"}},
        {"2/4", "A{g a}B cd|", {"1b", "1e", "1b", "1e"}},
        // A new line parts the notes of a measure that it cuts; a backslash carries the line on, and joins the
        // notes where no space stands on either side of it, comment lines between or not.
        {"2/4", "AB\ncd|", {"1b", "1e", "1b", "1e"}},
        {"2/4", "AB\\\n% a comment\ncd|", {"1b", "1c", "1c", "1e"}},
        {"2/4", "AB \\\ncd|", {"1b", "1e", "1b", "1e"}},
        {"2/4", "AB\\\n cd|", {"1b", "1e", "1b", "1e"}},
        // A voice overlay is beamed as written too.
        {"2/4", "AB cd & e f ga|", {"1b", "1e", "1b", "1e", "-", "-", "1b", "1e"}},
        // A tuplet is beamed as written too: with the notes written against it, apart from those a space parts.
        {"4/4", "(3ABc (3d e f g2a2|", {"1b", "1c", "1e", "-", "-", "-", "-", "-"}},
        {"4/4", "c(3d/e/f/ g2 c4|", {"1b", "1c 2b", "1c 2c", "1e 2e", "-", "-"}},
        {"4/4", "(3cdef c2 G3|", {"1b", "1c", "1c", "1e", "-", "-"}},
        {"4/4", "(3cde(3fga c4|", {"1b", "1c", "1c", "1c", "1c", "1e", "-"}},
        {"4/4", "(3c/d/e/f/g/ c2 G4|", {"1b 2b", "1c 2c", "1c 2c", "1c 2c", "1e 2e", "-", "-"}},
    };
    for (const auto& c : cases) {
        const std::string header = "L:1/8\nM:" + std::string(c.meter) + "\n";
        EXPECT_EQ(beams(write_tune(c.music, header)), c.expected) << c.meter << " " << c.music;
    }
}

TEST(MusicXmlBeams, ShortNotesBeamAtTheirOwnLevelWithHooks) {
    const struct {
        std::string_view music;
        std::vector<std::string> expected;
    } cases[] = {
        {"C3D C4 C4 C4|", {"1b", "1e 2h", "-", "-", "-"}},
        {"CD3 C4 C4 C4|", {"1b 2f", "1e", "-", "-", "-"}},
        {"C2DE C4 C4 C4|", {"1b", "1c 2b", "1e 2e", "-", "-", "-"}},
        {"CDEF C4 C4 C4|", {"1b 2b", "1c 2c", "1c 2c", "1e 2e", "-", "-", "-"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(beams(write_tune(c.music, "L:1/16\nM:4/4\n")), c.expected) << c.music;
    }
}

TEST(MusicXmlBeams, TupletsBeamAsOneGroupAndShowABracketOnlyWithoutOne) {
    const Written eighths = write_tune("C (3DEF G2 C4|", "L:1/8\nM:4/4\n");
    EXPECT_EQ(beams(eighths), (std::vector<std::string>{"-", "1b", "1c", "1e", "-", "-"}));
    EXPECT_THAT(eighths.flat, HasSubstr("<tuplet type=\"start\" number=\"1\" bracket=\"no\"/>"));

    // Beamed with a note outside it, the tuplet's notes are no longer the whole beam: its bracket shows them.
    const Written beyond = write_tune("C(3DEF G2 C4|", "L:1/8\nM:4/4\n");
    EXPECT_EQ(beams(beyond), (std::vector<std::string>{"1b", "1c", "1c", "1e", "-", "-"}));
    EXPECT_THAT(beyond.flat, HasSubstr("<tuplet type=\"start\" number=\"1\" bracket=\"yes\"/>"));

    const Written quarters = write_tune("(3C2D2E2 C4|", "L:1/8\nM:4/4\n");
    EXPECT_EQ(beams(quarters), (std::vector<std::string>{"-", "-", "-", "-"}));
    EXPECT_THAT(quarters.flat, HasSubstr("<tuplet type=\"start\" number=\"1\" bracket=\"yes\"/>"));
}

TEST(MusicXmlBeams, WithoutAMeterOrWithoutOptionsNothingIsBeamed) {
    EXPECT_EQ(beams(write_tune("CDEF|", "L:1/8\n")), (std::vector<std::string>{"-", "-", "-", "-"}));
    const Written plain = write_tune("CDEF (3CDE|", "L:1/8\nM:4/4\n", orvik_core::musicxml::WriterOptions::none());
    EXPECT_TRUE(plain.all("beam").empty());
    EXPECT_TRUE(plain.all("stem").empty());
    EXPECT_THAT(plain.flat, HasSubstr("<tuplet type=\"start\" number=\"1\"/>"));
}

TEST(MusicXmlBeams, BeamGridsLocateGroupsInTheMeasure) {
    using orvik_core::musicxml::engrave::beam::locate;
    using orvik_core::musicxml::engrave::beam::Location;
    using orvik_core::musicxml::engrave::beam::MeterGrid;
    EXPECT_EQ(locate(MeterGrid{6, 8}, 1920 * 3 / 4 + 240), (Location{1, 0, 720, 3, 240}));
    EXPECT_EQ(locate(MeterGrid{7, 8}, 1000), (Location{0, 960, 720, 3, 40}));
    EXPECT_EQ(locate(std::nullopt, 1000), (Location{0, 2, 480, 2, 40}));
    EXPECT_EQ(locate(MeterGrid{3, 7}, 1000), (Location{0, 2, 480, 2, 40})) << "a seventh is no beat";
}

TEST(MusicXmlStems, StemsPointAwayFromTheFartherNotes) {
    using orvik_core::musicxml::engrave::stem::middle_distance;
    EXPECT_EQ(middle_distance(std::nullopt, 'B', 4), 0);
    EXPECT_EQ(middle_distance("bass", 'D', 3), 0);
    EXPECT_EQ(middle_distance("alto", 'c', 4), 0);
    EXPECT_EQ(middle_distance(std::nullopt, 'C', 4), 6);

    EXPECT_EQ(stems(write_tune("B c A [Ac'] [Ec] |", "L:1/4\n")),
              (std::vector<std::string>{"down", "down", "up", "down", "down", "up", "up"}));
    EXPECT_EQ(stems(write_tune("C8 | C,4 |", "L:1/4\nK:C bass\n")), (std::vector<std::string>{"-", "-"}))
        << "notes without stems";
}

TEST(MusicXmlStems, VoicesSharingAStaffTakeOppositeSidesAndRestPositions) {
    const Written written = write_tune("V:S\n(cd) z2 |\nV:A\n(CD) z2 |\n", "L:1/8\nM:2/4\n%%score (S A)\n");
    EXPECT_EQ(stems(written), (std::vector<std::string>{"up", "up", "-", "down", "down", "-"}));
    EXPECT_THAT(written.texts("display-step"), ElementsAre("F", "E"));
    EXPECT_THAT(written.texts("display-octave"), ElementsAre("5", "4"));
    std::vector<std::string> placements;
    for (const base::XmlNode slur : written.all("slur")) {
        placements.emplace_back(slur.attribute("placement").value_or(""));
    }
    EXPECT_THAT(placements, ElementsAre("above", "above", "below", "below"));
}

TEST(MusicXmlStems, TiesBendAwayFromTheStem) {
    const Written written = write_tune("c2- c2 | C2- C2 |", "L:1/8\nM:2/4\n");
    std::vector<std::string> orientations;
    for (const base::XmlNode tie : written.all("tied")) {
        orientations.emplace_back(tie.attribute("orientation").value_or(""));
    }
    EXPECT_THAT(orientations, ElementsAre("over", "over", "under", "under"));
}

}  // namespace
}  // namespace orvik_test
