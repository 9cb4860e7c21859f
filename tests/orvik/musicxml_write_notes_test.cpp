// Notes, rests and chords: note types and dots from exact durations, accidentals, chords, slur and tuplet
// numbering, and lyric syllables.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "musicxml_write_support.h"
#include "orvik/musicxml/write/notes.h"

namespace orvik_test {
namespace {

using orvik_core::model::Fraction;
using orvik_core::model::SlurRole;
using orvik_core::musicxml::note::note_spelling;
using orvik_core::musicxml::note::NoteSpelling;
using orvik_core::musicxml::note::tied_values;
using testing::ElementsAre;
using testing::HasSubstr;

TEST(MusicXmlNotes, DurationsSpellAsNoteTypesDotsAndTuplets) {
    using Ratio = std::pair<std::uint32_t, std::uint32_t>;
    const struct {
        Fraction duration;
        // The ratio the note already has from its tuplet. With 3:2 given, 1/12 times 3/2 is a
        // plain eighth and nothing needs adding; without it the same length comes out as an eighth
        // with 3:2.
        std::optional<Ratio> tuplet;
        // Type, ratio to add, whether the quarter is a mere fallback, and dots. 7/16 is 1/4 + 1/8
        // + 1/16, so a quarter with two dots; 1/20 is 4/5 of a sixteenth, so 5:4; 31/32 would need
        // a half with four dots, which is not spelled, so the flag is set.
        NoteSpelling expected;
    } cases[] = {
        {{0, 1}, std::nullopt, {"eighth", std::nullopt, false, 0}},
        {{1, 12}, Ratio{3, 2}, {"eighth", std::nullopt, false, 0}},
        {{1, 12}, std::nullopt, {"eighth", Ratio{3, 2}, false, 0}},
        {{1, 6}, std::nullopt, {"quarter", Ratio{3, 2}, false, 0}},
        {{7, 16}, std::nullopt, {"quarter", std::nullopt, false, 2}},
        {{15, 16}, std::nullopt, {"half", std::nullopt, false, 3}},
        {{3, 8}, Ratio{1, 1}, {"quarter", std::nullopt, false, 1}},
        {{12, 1}, std::nullopt, {"maxima", std::nullopt, false, 1}},
        {{1, 20}, std::nullopt, {"16th", Ratio{5, 4}, false, 0}},
        {{31, 32}, std::nullopt, {"quarter", std::nullopt, true, 0}},
        {{1, 256}, std::nullopt, {"128th", Ratio{2, 1}, false, 0}},
        {{1, 512}, std::nullopt, {"quarter", std::nullopt, true, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(note_spelling(c.duration.numerator, c.duration.denominator, c.tuplet), c.expected)
            << c.duration.numerator << "/" << c.duration.denominator;
    }
}

TEST(MusicXmlNotes, LengthsThatNoNoteValueSpellsAreTiedNotesOfTheValuesThatDo) {
    // In these cases each value is the largest plain or single-dotted one that fits what is left:
    // 31/32 gives 24/32, then 6/32, then 1/32. An empty list means the length is not split,
    // whether one value already spells it, as a half with two dots does for 7/8, or none can.
    const struct {
        Fraction length;
        std::vector<Fraction> values;
    } cases[] = {
        {{5, 8}, {{1, 2}, {1, 8}}},
        {{9, 16}, {{1, 2}, {1, 16}}},
        {{11, 16}, {{1, 2}, {3, 16}}},
        {{13, 16}, {{3, 4}, {1, 16}}},
        {{31, 32}, {{3, 4}, {3, 16}, {1, 32}}},
        {{5, 1}, {{4, 1}, {1, 1}}},
        // One value spells these, a tuplet's ratio does, or nothing does.
        {{7, 8}, {}},
        {{1, 12}, {}},
        {{5, 24}, {}},
        {{1, 512}, {}},
        {{17, 1}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tied_values(c.length), c.values) << c.length.numerator << "/" << c.length.denominator;
    }
}

TEST(MusicXmlNotes, ANoteOfFiveEighthsIsAHalfTiedToAnEighthThatKeepsItsMarksWhereTheyBelong) {
    const Written written = write_tune("(D ^C5-) C D |\nw: la di", "L:1/8\nM:4/4\n");
    EXPECT_TRUE(written.codes().empty());
    EXPECT_THAT(written.texts("type"), ElementsAre("eighth", "half", "eighth", "eighth", "eighth"));
    // With 8 divisions to a quarter, C5 is 5/8 of a whole and comes out as 16 + 4 divisions, so
    // four written notes make five elements.
    EXPECT_THAT(written.texts("duration"), ElementsAre("4", "16", "4", "4", "4"));
    EXPECT_THAT(written.texts("accidental"), ElementsAre("sharp")) << "the tied eighth repeats no sharp";
    EXPECT_TRUE(written.all("time-modification").empty());
    // The half is tied to the eighth, and the eighth to the note its written tie names; the syllable stays on the
    // half, and the slur ends on the eighth, where the sound ends.
    const auto notes = written.all("note");
    ASSERT_EQ(notes.size(), 5U);
    const auto attributes = [&](std::size_t n, std::string_view element, std::string_view attribute) {
        std::vector<std::string> values;
        // Looking through descendants reaches tie, a child of the note, as well as tied and slur,
        // which sit inside its notations.
        for (const base::XmlNode mark : notes[n].descendant_elements(element)) {
            values.push_back(std::string(mark.attribute(attribute).value_or("")));
        }
        return values;
    };
    EXPECT_THAT(attributes(1, "tie", "type"), ElementsAre("start"));
    // The eighth ends the tie from the half and starts the written one to the next C, so it
    // carries both, stop first.
    EXPECT_THAT(attributes(2, "tie", "type"), ElementsAre("stop", "start"));
    EXPECT_THAT(attributes(3, "tie", "type"), ElementsAre("stop"));
    EXPECT_THAT(attributes(1, "tied", "number"), ElementsAre("1"));
    // The number tells the two ties apart: the added one is 1 and the written one 2, and each stop
    // repeats its start's number.
    EXPECT_THAT(attributes(2, "tied", "number"), ElementsAre("1", "2"));
    EXPECT_THAT(attributes(3, "tied", "number"), ElementsAre("2"));
    EXPECT_THAT(attributes(2, "slur", "type"), ElementsAre("stop"));
    EXPECT_THAT(attributes(1, "slur", "type"), ElementsAre());
    EXPECT_THAT(written.texts("text"), ElementsAre("la", "di"));
    EXPECT_TRUE(notes[1].child("lyric"));
    EXPECT_FALSE(notes[2].child("lyric"));
}

TEST(MusicXmlNotes, MarksOfTheAttackStayOnTheFirstTiedValueAndAHoldOrBreathMovesToTheLast) {
    // Each note is a half tied to an eighth: the accent and the trill stand where the note is struck, the fermata
    // over the eighth, where the sound is held, and the breath mark after it.
    const Written written = write_tune("!>!HC5 z3 | T!breath!D5 z3 | H[CE]5 z3 |", "L:1/8\nM:4/4\n");
    const auto notes = written.all("note");
    // Each of the first two bars gives a half, an eighth and a rest; the chord doubles its two
    // values, so the last bar gives five elements, at indices 6 to 10.
    ASSERT_EQ(notes.size(), 11U);
    const auto marks = [&](std::size_t n) {
        std::vector<std::string> names;
        for (const char* name : {"accent", "trill-mark", "fermata", "breath-mark"}) {
            if (!notes[n].descendant_elements(name).empty()) {
                names.emplace_back(name);
            }
        }
        return names;
    };
    EXPECT_THAT(marks(0), ElementsAre("accent"));
    EXPECT_THAT(marks(1), ElementsAre("fermata"));
    EXPECT_THAT(marks(3), ElementsAre("trill-mark"));
    EXPECT_THAT(marks(4), ElementsAre("breath-mark"));
    // The chord's fermata hangs on the first tone of its last value.
    EXPECT_THAT(marks(6), ElementsAre());
    // Indices 6 and 7 are the tones of the half, 8 and 9 those of the eighth, so 8 is the first
    // tone of the last value.
    EXPECT_THAT(marks(8), ElementsAre("fermata"));
}

TEST(MusicXmlNotes, ChordsAndRestsOfLengthsNoNoteValueSpellsAreWrittenInTheValuesThatDo) {
    const Written written = write_tune("[CE]9 z7 |", "L:1/16\nM:C\n");
    EXPECT_THAT(written.texts("type"), ElementsAre("half", "half", "16th", "16th", "quarter"));
    // 9/16 splits into 1/2 and 1/16, 16 and 2 divisions, each for two tones. z7 is 7/16, which a
    // quarter with two dots spells, so it stays whole.
    EXPECT_THAT(written.texts("duration"), ElementsAre("16", "16", "2", "2", "14"));
    EXPECT_EQ(written.all("chord").size(), 2U) << "each value of the chord holds both tones";
    EXPECT_EQ(written.all("tie").size(), 4U) << "each tone is tied on";
    const Written rest = write_tune("C3 z5 |", "L:1/8\nM:C\n");
    EXPECT_THAT(rest.texts("type"), ElementsAre("quarter", "half", "eighth"));
    EXPECT_TRUE(rest.all("tie").empty()) << "a rest's values simply follow each other";
    // A rest through a whole measure of five eighths stays one rest, which the page draws as the measure's.
    const Written bar_rest = write_tune("z5 | C5 |", "L:1/8\nM:5/8\n");
    EXPECT_EQ(bar_rest.all("rest").size(), 1U);
    // The rest lasts 5 times 4 divisions in one piece, while C5 of the same length is split into
    // 16 and 4, since the exception is for rests.
    EXPECT_THAT(bar_rest.texts("duration"), ElementsAre("20", "16", "4"));
}

TEST(MusicXmlNotes, AnUnspellableNoteIsAQuarterWithAWarningAndAnUnspellableRestHasNoType) {
    const Written written = write_tune("C/64 z/64 |", "L:1/8\n");
    // Both lengths are 1/8 divided by 64, or 1/512. The one type belongs to the note; the rest is
    // written without one and raises no warning.
    EXPECT_THAT(written.texts("type"), ElementsAre("quarter"));
    EXPECT_THAT(written.texts("duration"), ElementsAre("1", "1"));
    ASSERT_THAT(written.codes(), ElementsAre("abc.musicxml.duration.unsupported_note_type"));
    EXPECT_EQ(written.output.diagnostics[0].message,
              "Duration 1/512 does not map cleanly to a supported MusicXML note type");
}

TEST(MusicXmlNotes, WrittenAccidentalsAreShownAndHiddenRestsAreNotPrinted) {
    const Written written = write_tune("^c =c _B x C |", "L:1/8\nK:C\n");
    EXPECT_THAT(written.texts("accidental"), ElementsAre("sharp", "natural", "flat"));
    EXPECT_THAT(written.flat, HasSubstr("<note print-object=\"no\"><rest/><duration>4</duration>"));
}

TEST(MusicXmlNotes, AZOrXBarIsAWholeMeasureRestInEveryMeterAndAZRestIsNot) {
    struct Case {
        std::string_view music;
        std::string_view header;
        std::string_view expected;
    };
    // Z lasts one bar of the meter, 24 divisions in 3/4, and Z2 is two such measures, not one of
    // 48. z6 is just as long as the 3/4 bar but is an ordinary rest, so the measure attribute is
    // missing.
    const Case cases[] = {
        {"Z | C6 |", "L:1/8\nM:3/4\n",
         "<rest measure=\"yes\"/><duration>24</duration><voice>1</voice><type>half</type><dot/>"},
        {"Z2 | C6 |", "L:1/8\nM:6/8\n",
         "<rest measure=\"yes\"/><duration>24</duration><voice>1</voice><type>half</type><dot/>"},
        {"Z | C8 |", "L:1/8\nM:C|\n",
         "<rest measure=\"yes\"/><duration>32</duration><voice>1</voice><type>whole</type>"},
        {"z6 | C6 |", "L:1/8\nM:3/4\n", "<rest/><duration>24</duration><voice>1</voice><type>half</type><dot/>"},
        // A hidden one too, so that its duration never passes for the measure's length.
        {"X | C6 |", "L:1/8\nM:3/4\n", "<note print-object=\"no\"><rest measure=\"yes\"/><duration>24</duration>"},
    };
    for (const Case& c : cases) {
        const Written written = write_tune(c.music, c.header);
        EXPECT_THAT(written.flat, HasSubstr(c.expected)) << c.music << "\n" << written.flat;
    }
}

TEST(MusicXmlNotes, ChordMembersFollowTheFirstAndKeepTheirOwnDurations) {
    const Written written = write_tune("[C2E4] [DF]2 [DF]2 |", "L:1/8\nM:4/4\n");
    // C2 is 8 divisions and E4 is 16, so each tone keeps its length; the two later chords are even
    // and give 8 for each tone.
    EXPECT_THAT(written.texts("duration"), ElementsAre("8", "16", "8", "8", "8", "8"));
    EXPECT_EQ(written.all("chord").size(), 3U);
    ASSERT_THAT(written.codes(), ElementsAre("abc.musicxml.chord.variable_duration"));
    for (const base::XmlNode note : written.all("note")) {
        EXPECT_TRUE(note.child("stem")) << "every tone shows the chord's stem";
    }
}

TEST(MusicXmlNotes, ChordTonesInATupletShareItsTimeModification) {
    const Written written = write_tune("(3[CE][DF][EG] c2 |", "L:1/8\nM:2/4\n");
    // Three chords of two tones give six, and c2 after the triplet has none.
    EXPECT_EQ(written.all("time-modification").size(), 6U);
    EXPECT_THAT(written.texts("beam"), ElementsAre("begin", "continue", "end")) << "beams only on the first tone";
}

TEST(MusicXmlNotes, SlurNumbersPairWithinAVoiceAndStayWithinSixteen) {
    orvik_core::musicxml::SlurNumbers numbers;
    // The stop gets 1 but does not hold it: voice W is given 1 further down.
    EXPECT_EQ(numbers.number_for("V", 7, SlurRole::Stop), 1U) << "a stop whose start was never seen";
    EXPECT_EQ(numbers.number_for("V", 5, SlurRole::Start), 5U);
    EXPECT_EQ(numbers.number_for("V", 5, SlurRole::Start), 5U) << "a second start of an open slur";
    EXPECT_EQ(numbers.number_for("W", 5, SlurRole::Start), 1U) << "number 5 is held by voice V";
    // 40 is out of range, 1 belongs to W and 5 to V, so the smallest free number is 2.
    EXPECT_EQ(numbers.number_for("V", 40, SlurRole::Start), 2U) << "MusicXML numbers stop at 16";
    EXPECT_EQ(numbers.number_for("V", 5, SlurRole::Stop), 5U);
    EXPECT_EQ(numbers.number_for("V", 40, SlurRole::Stop), 2U);
    // A slur across voices pairs by its id alone, whichever end comes first.
    EXPECT_EQ(numbers.number_for("A", 1'000'000, SlurRole::Stop), 2U);
    // The stop seen first in A took 2, as 1 is still held by W, and the start in B with the same
    // id gets that number back.
    EXPECT_EQ(numbers.number_for("B", 1'000'000, SlurRole::Start), 2U);
    EXPECT_EQ(numbers.number_for("W", 5, SlurRole::Stop), 1U);
}

TEST(MusicXmlNotes, ManySlursAndTiesInOneVoiceKeepValidNumbers) {
    std::string music;
    for (int bar = 0; bar < 20; ++bar) {
        // Each bar adds one slur and one tie, closed before the next opens, so the numbers move on
        // even though earlier ones are free again.
        music += "(CD) E2- E2 z2 |";
    }
    const Written written = write_tune(music, "L:1/8\nM:4/4\n");
    // Each start and its stop share a number from 1 to 16; past sixteen the smallest free number is reused.
    for (const char* element : {"slur", "tied"}) {
        const auto marks = written.all(element);
        ASSERT_EQ(marks.size(), 40U) << element;
        for (std::size_t m = 0; m < marks.size(); m += 2) {
            const auto number = marks[m].attribute("number");
            EXPECT_EQ(marks[m + 1].attribute("number"), number) << element;
            // m = 30 is the sixteenth pair, 30 / 2 + 1 = 16; m = 32 is the seventeenth, with the
            // earlier ones closed, and falls back to 1.
            EXPECT_EQ(*number, m < 32 ? std::to_string(m / 2 + 1) : "1") << element;
        }
    }
}

TEST(MusicXmlNotes, TupletNumbersAreSharedOutToSixteenOpenAtOnce) {
    std::vector<orvik_core::model::TimedEvent> events(18);
    // The first event opens 17 tuplets and the last closes them, so they are all open together,
    // one more than the numbers allow.
    for (std::uint32_t id = 1; id <= 17; ++id) {
        events[0].attachments.tuplets.push_back(
            {.id = id, .actual = 3, .normal = 2, .role = orvik_core::model::TupletRole::Start});
        events[17].attachments.tuplets.push_back(
            {.id = id, .actual = 3, .normal = 2, .role = orvik_core::model::TupletRole::Stop});
    }
    orvik_core::musicxml::MeasureSequence lane;
    for (std::size_t e = 0; e < events.size(); ++e) {
        lane.events.emplace_back(events[e], e);
    }
    const auto numbers = orvik_core::musicxml::note::sequence_tuplet_numbers(lane);
    ASSERT_EQ(numbers.size(), 17U);
    EXPECT_EQ(numbers[0], (std::pair<std::uint32_t, std::uint32_t>{1, 1}));
    EXPECT_EQ(numbers[15], (std::pair<std::uint32_t, std::uint32_t>{16, 16}));
    // Each pair is a tuplet id and its number. With 1 to 16 in use, the seventeenth shares 16 and
    // is not dropped.
    EXPECT_EQ(numbers[16], (std::pair<std::uint32_t, std::uint32_t>{17, 16}));
}

TEST(MusicXmlNotes, NestedTupletsOpenOutsideInAndCloseInsideOut) {
    const Written written = write_tune("(3(3CDE F G |", "L:1/8\n");
    EXPECT_THAT(written.flat, HasSubstr("<notations><tuplet type=\"start\" number=\"1\" bracket=\"yes\"/>"
                                        "<tuplet type=\"start\" number=\"2\" bracket=\"yes\"/></notations>"));
    EXPECT_THAT(written.flat,
                HasSubstr("<actual-notes>9</actual-notes><normal-notes>4</normal-notes></time-modification>"));
}

TEST(MusicXmlNotes, LyricSyllablesKnowWhereTheirWordsBeginAndEnd) {
    const Written written = write_tune("C D E F G A | B c d e |\nw: a-b c d-e-f g h_ i", "L:1/8\n");
    // A hyphen joins the syllables of a word: d-e-f has a begin, a middle and an end, while c,
    // with a space on either side, is single.
    EXPECT_THAT(written.texts("syllabic"),
                ElementsAre("begin", "end", "single", "begin", "middle", "end", "single", "single", "single"));
    EXPECT_THAT(written.texts("text"), ElementsAre("a", "b", "c", "d", "e", "f", "g", "h", "i"));
    // The underscore holds h over one more note, so nine syllables cover the ten notes.
    EXPECT_EQ(written.all("extend").size(), 1U);
}

TEST(MusicXmlNotes, ARestCarryingTheForwardCarrierIsAForward) {
    const Written written = write_tune("C2 [I:ov mf] x2 D4 |", "L:1/8\nM:4/4\n");
    // The [I:ov mf] before x2 makes it a bare step in time: 8 divisions pass with no note element.
    EXPECT_THAT(written.flat, HasSubstr("</note><forward><duration>8</duration></forward><note><pitch><step>D"));
    EXPECT_TRUE(written.all("rest").empty());
}

TEST(MusicXmlNotes, ANoteInstrumentNamesItsScoreInstrument) {
    const Written written = write_tune(
        "V:1\n%%orvik-musicxml-instrument id=fl name=\"Flute\" program=73\n[I:orvik-note-instrument id=fl] C4 |",
        "L:1/4\n");
    EXPECT_THAT(written.flat, HasSubstr("<score-instrument id=\"fl\"><instrument-name>Flute</instrument-name>"));
    // The id on the note matches the score-instrument declared above, and the element has to stand
    // after duration and before voice in MusicXML, so its place is checked too.
    EXPECT_THAT(written.flat, HasSubstr("<duration>32</duration><instrument id=\"fl\"/><voice>1</voice>"));
}

}  // namespace
}  // namespace orvik_test
