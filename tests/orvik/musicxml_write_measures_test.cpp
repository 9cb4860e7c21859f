// Measures, lanes and durations: voice numbers, the backups and forwards between and inside lanes, and the
// conversion of exact durations to divisions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "musicxml_read_support.h"
#include "musicxml_write_support.h"
#include "orvik/musicxml/write/measures.h"

namespace orvik_test {
namespace {

using orvik_core::model::Fraction;
using orvik_core::model::MeasureId;
using orvik_core::model::Part;
using orvik_core::model::Score;
using orvik_core::model::TimedEvent;
using orvik_core::model::Voice;
using testing::ElementsAre;
using testing::HasSubstr;

// The numbering test needs nothing but an id; measures and events are added by the tests that use
// them.
Voice voice_named(std::string id) {
    Voice voice;
    voice.id.text = std::move(id);
    return voice;
}

// The start counts from the beginning of the event's own measure, and both fractions are parts of
// a whole note, so {1, 4} lasts a quarter. No span is set; a test that checks a diagnostic's place
// fills it in.
TimedEvent note_event(std::uint32_t measure, Fraction start, Fraction duration, char32_t letter = 'C') {
    return TimedEvent{.kind = orvik_core::model::NoteEvent{.letter = letter},
                      .measure = MeasureId::at(measure),
                      .start = start,
                      .duration = duration};
}

/// One voice with one measure per event measure, filled by its events.
void add_measures(Voice& voice, std::uint32_t count) {
    // Only the measure entries are made here, with indices 0 to count - 1. Events refer to them
    // through MeasureId, so a test must ask for as many measures as its events use.
    for (std::uint32_t m = 0; m < count; ++m) {
        voice.measures.push_back(orvik_core::model::Measure{.measure = MeasureId::at(m)});
    }
}

TEST(MusicXmlMeasures, VoiceNumbersFollowTheReaderAndCountUpWhereTaken) {
    Part part;
    part.id = "P1";
    for (const char* id : {"P1", "P1#3", "P1#2", "X", "P1# 3 ", "P1#"}) {
        part.voices.push_back(voice_named(id));
    }
    // P1 itself is voice 1 and P1#3 asks for 3. X asks for nothing and gets 4, the first number
    // not taken. The last two end up without a free number of their own, since 3 is gone and
    // nothing follows the sign, and continue with 5 and 6.
    EXPECT_THAT(orvik_core::musicxml::score::part_voice_numbers(part), ElementsAre("1", "3", "2", "4", "5", "6"));

    Part choir;
    choir.id = "Choir";
    for (const char* id : {"S", "A", "T"}) {
        choir.voices.push_back(voice_named(id));
    }
    // None of these ids builds on the part's id, so they are numbered in order.
    EXPECT_THAT(orvik_core::musicxml::score::part_voice_numbers(choir), ElementsAre("1", "2", "3"));
}

TEST(MusicXmlMeasures, AnOverlayKeepsItsVoiceNumberInEveryMeasure) {
    const Written written = write_tune("CDEF & A,B,CD | EFGA | CDEF & A,B,CD |", "L:1/4\n");
    std::vector<std::string> voices;
    for (const base::XmlNode note : written.all("note")) {
        voices.emplace_back(note.child("voice").text().value_or(""));
    }
    // The second measure has no overlay, yet the overlay of the third is again voice 2, not 3.
    EXPECT_THAT(voices, ElementsAre("1", "1", "1", "1", "2", "2", "2", "2", "1", "1", "1", "1", "1", "1", "1", "1", "2",
                                    "2", "2", "2"));
    EXPECT_EQ(written.all("backup").size(), 2U) << "each overlay starts again from the start of its measure";
}

TEST(MusicXmlMeasures, AnOverlayWritesItsRestsAndChordsInItsOwnTime) {
    const Written written = write_tune("c d e f & z [GB] x A |", "L:1/4\nM:4/4\n");
    EXPECT_THAT(written.flat, HasSubstr("<backup><duration>32</duration></backup><note><rest>"));
    // A quarter is 8 divisions here: four notes, the backup of 4 times 8, then z, the two tones of
    // [GB], x and A.
    EXPECT_THAT(written.texts("duration"), ElementsAre("8", "8", "8", "8", "32", "8", "8", "8", "8", "8"));
    EXPECT_TRUE(written.all("forward").empty()) << "each overlay rest moves its lane's clock";
    EXPECT_EQ(written.all("chord").size(), 1U);
}

TEST(MusicXmlMeasures, LanesOfOneStaffAreJoinedByABackupOverTheFirstLane) {
    const Written written = write_tune("V:S\nC2 D2 E2 | \nV:A\nA,2 B,2 C2 |\n", "L:1/8\nM:3/4\n%%score (S A)\n");
    // S fills the 3/4 bar with three quarters of 8 divisions, so the writer goes back 24 before
    // voice A starts at the same barline.
    EXPECT_THAT(written.flat, HasSubstr("<voice>1</voice><type>quarter</type><stem>up</stem></note>"
                                        "<backup><duration>24</duration></backup>"));
    EXPECT_EQ(written.all("backup").size(), 1U) << "the measure ends where its last lane ends";
}

TEST(MusicXmlMeasures, MeasureOfOneVoiceHasOnlyThatLane) {
    Score score;
    score.divisions = 1;
    Part part;
    part.id = "P1";
    Voice first = voice_named("A");
    add_measures(first, 1);
    first.events.push_back(note_event(0, {0, 1}, {1, 1}));
    Voice second = voice_named("B");
    // B has one measure more than A, so the second measure holds no lane for A.
    add_measures(second, 2);
    second.events.push_back(note_event(0, {0, 1}, {1, 1}, 'E'));
    second.events.push_back(note_event(1, {0, 1}, {1, 1}, 'G'));
    // A voice's spacer that carries nothing writes nothing, so it opens no lane.
    first.events.push_back(TimedEvent{.kind = orvik_core::model::SpacerEvent{}, .measure = MeasureId::at(0)});
    // The list copies both voices, so an event pushed to first or second after this point would
    // not reach the score.
    part.voices = {first, second};
    score.parts.push_back(part);
    const Written written = write_score(score);
    const auto measures = written.all("measure");
    ASSERT_EQ(measures.size(), 2U);
    EXPECT_THAT(written.texts("step"), ElementsAre("C", "E", "G"));
    // The note follows the measure tag at once: no backup or forward stands in for the voice that
    // has ended.
    EXPECT_THAT(written.flat, HasSubstr("<measure number=\"2\"><note><pitch><step>G</step>"));
}

TEST(MusicXmlMeasures, EventsAreFoundByMeasureInTheOrderWrittenWhateverTheModelsOrder) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> event_measures;         // the measure of each event, in the voice's order
        std::vector<std::vector<std::uint32_t>> expected;  // the positions of measures 0, 1 and 2
    };
    // In the last case events 0 and 2 lie in measure 0, events 1 and 4 in measure 1, and event 3
    // in measure 2; positions within a measure stay in ascending order.
    const Case cases[] = {
        {"in measure order", {0, 0, 1, 2, 2}, {{0, 1}, {2}, {3, 4}}},
        {"a measure out of order", {1, 0, 0, 2}, {{1, 2}, {0}, {3}}},
        {"a measure that comes back", {0, 1, 0, 2, 1}, {{0, 2}, {1, 4}, {3}}},
    };
    for (const Case& c : cases) {
        Part part;
        part.id = "P1";
        Voice voice = voice_named("P1");
        add_measures(voice, 3);
        for (const std::uint32_t measure : c.event_measures) {
            // Equal starts keep time out of the lookup, so the grouping depends on the measure
            // alone.
            voice.events.push_back(note_event(measure, Fraction{0, 1}, Fraction{1, 4}));
        }
        part.voices.push_back(std::move(voice));
        const orvik_core::musicxml::score::PartIndex index(part);
        EXPECT_THAT(index.ids(), ElementsAre(MeasureId::at(0), MeasureId::at(1), MeasureId::at(2))) << c.name;
        for (std::uint32_t m = 0; m < 3; ++m) {
            // The lookup yields positions in the voice's event list, not the events themselves;
            // the first argument is the voice's index in the part.
            const auto events = index.voice_events(0, MeasureId::at(m));
            EXPECT_EQ(std::vector<std::uint32_t>(events.begin(), events.end()), c.expected[m]) << c.name << ", " << m;
        }
    }
}

TEST(MusicXmlMeasures, GapsInALaneAreForwardsAndAZeroDurationIsOneDivision) {
    Score score;
    // Divisions count per quarter, so a quarter is 4 here.
    score.divisions = 4;
    Part part;
    part.id = "P1";
    Voice voice = voice_named("P1");
    add_measures(voice, 1);
    voice.events.push_back(note_event(0, {0, 1}, {1, 4}));
    // The first note ends at 1/4 and this one starts at 1/2, which leaves a gap of a quarter, 4
    // divisions. Its own length of 0 would give a duration of 0, which is raised to 1.
    voice.events.push_back(note_event(0, {1, 2}, {0, 1}, 'D'));
    part.voices.push_back(voice);
    score.parts.push_back(part);
    const Written written = write_score(score);
    EXPECT_THAT(written.texts("duration"), ElementsAre("4", "4", "1"));
    EXPECT_THAT(written.flat, HasSubstr("</note><forward><duration>4</duration></forward><note><pitch><step>D"));
}

TEST(MusicXmlMeasures, DurationsThatDoNotDivideAreTruncatedWithAWarning) {
    Score score;
    score.divisions = 2;
    Part part;
    part.id = "P1";
    Voice voice = voice_named("P1");
    add_measures(voice, 1);
    // A third of a whole is 4/3 of a quarter, and at 2 divisions per quarter that is 8/3, cut down
    // to 2.
    voice.events.push_back(note_event(0, {0, 1}, {1, 3}));
    voice.events.back().span = {5, 7};
    part.voices.push_back(voice);
    score.parts.push_back(part);
    const Written written = write_score(score);
    EXPECT_THAT(written.texts("duration"), ElementsAre("2"));
    ASSERT_THAT(written.codes(), testing::Contains("abc.musicxml.duration.non_integral"));
    // The warning has to come first, not just be present; the assertion above also keeps front()
    // from reading an empty list.
    const auto& warning = written.output.diagnostics.front();
    EXPECT_EQ(warning.code, "abc.musicxml.duration.non_integral");
    EXPECT_EQ(warning.span, (orvik_core::diagnostic::Span{5, 7}));
    EXPECT_EQ(warning.severity, orvik_core::diagnostic::Severity::Warning);
    ASSERT_TRUE(warning.spec_reference);
    EXPECT_EQ(warning.spec_reference->title, "MusicXML 4.0 `duration` element");
    EXPECT_EQ(warning.note, "The duration was truncated to a positive MusicXML duration value.");
}

TEST(MusicXmlMeasures, ClefWithACursorBacksUpOverMusicAlreadyWritten) {
    const Written written =
        write_tune("C2 D2 [I:orvik-clef-cursor clef=bass back-n=1 back-d=4] E2 F2 |", "L:1/8\nM:4/4\n");
    EXPECT_THAT(written.flat, HasSubstr("<step>D</step><octave>4</octave></pitch><duration>8</duration>"));
    // A quarter back is 8 divisions, the length of D, so the clef lands where D starts. The
    // forward of equal length then returns to the end of D; without it E would sound together with
    // D.
    EXPECT_THAT(written.flat, HasSubstr("</note><backup><duration>8</duration></backup><attributes><clef><sign>F"
                                        "</sign><line>4</line></clef></attributes><forward><duration>8</duration>"
                                        "</forward><note><pitch><step>E</step>"));
}

TEST(MusicXmlMeasures, TheScoreTempoOpensTheFirstPartOnly) {
    const Written written = write_tune("V:A\nC4|\nV:B\nC4|\n", "L:1/4\nQ:1/4=96\n");
    EXPECT_EQ(written.all("part").size(), 2U);
    // A tempo holds for the whole score, so a second metronome in the other part would repeat it.
    EXPECT_EQ(written.all("metronome").size(), 1U);
    EXPECT_THAT(written.flat, HasSubstr("</attributes><direction placement=\"above\"><direction-type><metronome>"
                                        "<beat-unit>quarter</beat-unit><per-minute>96</per-minute>"));
}

TEST(MusicXmlMeasures, ABarShortInEveryVoiceIsMarkedImplicit) {
    struct Case {
        std::string_view music;
        std::string_view header;
        std::vector<std::string> implicit;  // per measure: the attribute's value, empty when absent
    };
    // One value is expected per measure, part after part, so two parts of two bars give four. In
    // 6/8 the pickup D is one eighth and G3 G2 is five, both short of six. A z is a written
    // quarter and falls short of 4/4, while a lone Z fills the bar.
    const std::vector<Case> cases = {
        {"G | c d e f | g |]\n", "L:1/4\nM:4/4\n", {"yes", "", "yes"}},
        // The half bars on both sides of a repeat, and the pickup of the next strain.
        {"D | GAB cBA | G3 G2 :|\n|: d | efg fed | B3 B2 :|\n", "L:1/8\nM:6/8\n", {"yes", "", "yes", "yes", "", "yes"}},
        // Measured against the meter in force, not the tune's first one.
        {"c d e f | [M:3/4] c d e | c d |]\n", "L:1/4\nM:4/4\n", {"", "", "yes"}},
        {"c d e f | g |]\n", "L:1/4\nM:4/4\n", {"", "yes"}},
        {"z | c d e f |]\n", "L:1/4\nM:4/4\n", {"yes", ""}},
        {"G | c d e f |]\n", "L:1/4\nM:none\n", {"", ""}},
        // Voices of one part: a full bar in any of them makes the opening a whole measure.
        {"V:S\nG | c d e f |]\nV:A\nC D E F | G A B c |]\n", "L:1/4\nM:4/4\n%%score (S A)\n", {"", ""}},
        // So does a full bar in another part.
        {"V:S\nG | c d e f |]\nV:A\nC D E F | G A B c |]\n", "L:1/4\nM:4/4\n", {"", "", "", ""}},
        {"V:S\nG | c d e f |]\nV:A\nE | G A B c |]\n", "L:1/4\nM:4/4\n%%score (S A)\n", {"yes", ""}},
        // A bar rested through lasts what the other voices make it; alone it is a whole measure.
        {"V:S\nG | c d e f | c2 :|\nV:A\nZ | C D E F | Z :|\n", "L:1/4\nM:4/4\n%%score (S A)\n", {"yes", "", "yes"}},
        {"Z | c d e f |]\n", "L:1/4\nM:4/4\n", {"", ""}},
    };
    for (const Case& c : cases) {
        const Written written = write_tune(c.music, c.header);
        std::vector<std::string> implicit;
        for (const base::XmlNode measure : written.all("measure")) {
            implicit.emplace_back(measure.attribute("implicit").value_or(""));
        }
        EXPECT_EQ(implicit, c.implicit) << c.music;
    }
}

TEST(MusicXmlMeasures, AnImplicitOpeningMeasureReadFromMusicXmlStaysImplicitWhenWrittenBack) {
    // One note of one division, with one division per quarter, is a quarter in a 4/4 bar: a true
    // upbeat.
    const std::string pickup = R"(<measure number="0" implicit="yes"><attributes><divisions>1</divisions>
<time><beats>4</beats><beat-type>4</beat-type></time></attributes>)" +
                               note_xml("G4", 1) + "</measure>";
    // Four notes of one division fill 4/4, so neither of the later measures is short, whatever its
    // implicit mark says.
    const std::string bar = [] {
        std::string notes;
        for (int i = 0; i < 4; ++i)
            notes += note_xml("C5", 1);
        return notes;
    }();
    // Only the opening measure is an upbeat; a later measure marked implicit (a bar split by a repeat) is not.
    const ReadScore read = read_xml(one_part(pickup + R"(<measure number="1">)" + bar +
                                             R"(</measure><measure number="2" implicit="yes">)" + bar + "</measure>"));
    const Written written = write_score(read.score);
    std::vector<std::string> implicit, numbers;
    for (const base::XmlNode measure : written.all("measure")) {
        implicit.emplace_back(measure.attribute("implicit").value_or(""));
        numbers.emplace_back(measure.attribute("number").value_or(""));
    }
    EXPECT_THAT(implicit, ElementsAre("yes", "", ""));
    // The opening measure keeps its number 0, so the later ones are not shifted.
    EXPECT_THAT(numbers, ElementsAre("0", "1", "2"));
}

}  // namespace
}  // namespace orvik_test
