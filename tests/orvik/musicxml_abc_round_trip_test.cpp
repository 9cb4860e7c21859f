// A MusicXML score taken to ABC and compiled again keeps every pitch, onset, duration and tie, also where the two
// formats count differently: tuplets numbered anew in each measure, a chord tied on one tone only, a change of
// divisions that holds for the rest of the part, a credit of two lines and a multimeasure rest; and what ABC writes
// its own way: a dynamic among a note's notations, syllables elided on one note, a meter that adds a grouped term,
// a part's short name, slurs that overlap in one voice; and it leaves out the slur ends a file never pairs.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>
#include <variant>

#include "musicxml_read_support.h"
#include "musicxml_write_support.h"

namespace orvik_test {
namespace {

using orvik_core::model::Fraction;

// The duration counts divisions, so it has to fit the divisions in force: 2 at six a quarter and 4
// at twelve are both a third of a quarter, which is 1/12 of a whole note. An empty end leaves the
// notations out, since the middle note of a triplet neither starts nor stops the tuplet.
std::string triplet(std::string_view pitch, int duration, std::string_view end) {
    std::string notations = end.empty() ? "" : "<notations><tuplet type=\"" + std::string(end) + "\"/></notations>";
    return note_xml(pitch, duration,
                    "<type>eighth</type><time-modification><actual-notes>3</actual-notes><normal-notes>2</normal-notes>"
                    "</time-modification>" +
                        notations);
}

// Ten tones in three measures, which the tests below index in this order: the first triplet 0 to
// 2, the chord's C 3 and E 4, the tied C 5, the second triplet 6 to 8, the half note 9. Adding or
// moving a note shifts those indexes and the expected ABC text. The insert at 6 puts the chord
// element right behind the opening note tag, which is six characters long.
const std::string fixture = one_part(
    // Six divisions a quarter: a triplet of eighths, then a chord whose lower tone alone is tied on.
    "<measure number=\"1\"><attributes><divisions>6</divisions><time><beats>2</beats><beat-type>4</beat-type></time>"
    "</attributes>" +
        triplet("C5", 2, "start") + triplet("D5", 2, "") + triplet("E5", 2, "stop") +
        note_xml("C4", 6, "<tie type=\"start\"/><notations><tied type=\"start\"/></notations>") +
        note_xml("E4", 6, "").insert(6, "<chord/>") +
        "</measure>"
        // Twelve divisions a quarter from here on: the tied tone ends, then another triplet.
        "<measure number=\"2\"><attributes><divisions>12</divisions></attributes>" +
        note_xml("C4", 12, "<tie type=\"stop\"/><notations><tied type=\"stop\"/></notations>") +
        triplet("F5", 4, "start") + triplet("G5", 4, "") + triplet("A5", 4, "stop") +
        "</measure>"
        // Still twelve divisions: 24 of them are a half note.
        "<measure number=\"3\">" +
        note_xml("B4", 24, "") + "</measure>",
    "<credit page=\"1\"><credit-words>Sonatina\nfor a small piano</credit-words></credit>");

TEST(MusicXmlAbcRoundTrip, KeepsPitchesOnsetsDurationsAndTies) {
    const AbcRoundTrip trip = through_abc(fixture);
    // Without a lowered score there is no voice to compare, so these two checks stop the test,
    // where the later ones record a failure and go on.
    ASSERT_FALSE(has_error(trip.again.parsed.diagnostics)) << trip.abc;
    ASSERT_TRUE(trip.again.lowered.value.has_value()) << trip.abc;
    EXPECT_TRUE(trip.again.lowered.diagnostics.empty()) << trip.abc;

    const std::vector<TimedNote> before = timed_notes(trip.read.score.parts.at(0).voices.at(0));
    const std::vector<TimedNote> after = timed_notes(trip.again.voice());
    EXPECT_EQ(before, after) << trip.abc;

    // What the reader made of the measures is what MusicXML says.
    ASSERT_EQ(before.size(), 10U);
    // The comparison above would also hold if the reader got a value wrong and ABC carried it on
    // faithfully, so some values are checked outright. Here 2 of 6 divisions is a third of a
    // quarter, or 1/12.
    EXPECT_EQ(before[1].duration, (Fraction{1, 12}));
    EXPECT_TRUE(before[3].tie_start);
    EXPECT_FALSE(before[4].tie_start);
    EXPECT_TRUE(before[5].tie_stop);
    // Starts count from the beginning of the note's own measure. The tied C fills 12 divisions of
    // measure 2, a quarter, so the F after it stands at 1/4, not at the 3/4 it has reached in the
    // piece.
    EXPECT_EQ(before[6].start, (Fraction{1, 4}));
    EXPECT_EQ(before[8].duration, (Fraction{1, 12}));
    EXPECT_EQ(before[9].duration, (Fraction{1, 2}));
}

TEST(MusicXmlAbcRoundTrip, WritesEachTripletOnceAndTiesOnlyTheTiedTone) {
    const AbcRoundTrip trip = through_abc(fixture);
    // Lengths count sixteenths here: a triplet eighth is written as 2, the quarters as 4, the half
    // note as 8. The hyphen has to stand inside the brackets behind the C, because behind the
    // closing bracket it would tie the E as well.
    EXPECT_NE(trip.abc.find("(3:2:3c2 d2 e2 [C-E]4 | C4 (3:2:3f2 g2 a2 | B8\n"), std::string::npos) << trip.abc;

    // Two tuplets again, one in each measure.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> tuplets;
    for (const auto& event : trip.again.voice().events) {
        for (const auto& tuplet : event.attachments.tuplets) {
            tuplets.emplace_back(event.measure.index, tuplet.id);
        }
    }
    // Each of the six triplet notes carries one entry, in voice order, so 0 to 2 are the first
    // triplet and 3 to 5 the second. The ids are compared with each other and not with fixed
    // numbers: notes of one triplet share an id, and the two triplets must not.
    ASSERT_EQ(tuplets.size(), 6U);
    EXPECT_EQ(tuplets[0].second, tuplets[2].second);
    EXPECT_NE(tuplets[2].second, tuplets[3].second);
}

TEST(MusicXmlAbcRoundTrip, WritesACreditOfTwoLinesAsTwoWordsLines) {
    const AbcRoundTrip trip = through_abc(fixture);
    EXPECT_NE(trip.abc.find("\nW:Sonatina\nW:for a small piano\n"), std::string::npos) << trip.abc;
    const auto& words = trip.again.score().metadata.words;
    ASSERT_EQ(words.size(), 2U);
    EXPECT_EQ(words[0].text, "Sonatina");
    EXPECT_EQ(words[1].text, "for a small piano");
}

TEST(MusicXmlAbcRoundTrip, MarksLeftOnATempoOrARehearsalMarkAtTheEndOfAMeasureStay) {
    // The dynamic waits for a note that never comes; the tempo words, then the rehearsal mark take it.
    const std::string dynamic =
        "<direction placement=\"below\"><direction-type><dynamics><p/></dynamics>"
        "</direction-type><voice>1</voice></direction>";
    // Both closings stand behind the last note of measure 1, so the dynamic before them finds no
    // later note in its own measure.
    for (const std::string& closing : {std::string("<direction><direction-type><words>Cresc.</words></direction-type>"
                                                   "</direction>"),
                                       std::string("<direction><direction-type><rehearsal>B</rehearsal>"
                                                   "</direction-type></direction>")}) {
        const AbcRoundTrip trip = through_abc(
            one_part("<measure number=\"1\"><attributes><divisions>1</divisions></attributes>" + note_xml("C4", 1) +
                     dynamic + closing + "</measure><measure number=\"2\">" + note_xml("D4", 1) + "</measure>"));
        ASSERT_TRUE(trip.again.lowered.value.has_value()) << trip.abc;
        std::vector<std::string> marks;
        for (const auto& event : trip.again.voice().events) {
            for (const auto& decoration : event.attachments.decorations) {
                marks.push_back(decoration.name + " in measure " + std::to_string(event.measure.index));
            }
        }
        // Measure indexes count from zero, so measure 0 is the one numbered 1. A single entry
        // shows that the p was neither lost nor doubled, nor handed on to the D that opens the
        // next measure.
        EXPECT_EQ(marks, (std::vector<std::string>{"p in measure 0"})) << trip.abc;
    }
}

TEST(MusicXmlAbcRoundTrip, ADynamicAmongANotesNotationsIsTheDynamicOfADirectionAtTheNote) {
    // The fp below the first note; the p on the second tone of the chord marks the chord.
    const auto bars = [](std::string_view fp, std::string_view on_note, std::string_view p, std::string_view on_tone) {
        // The arguments are raw XML for two ways of giving the same marks: fp and p are directions
        // in front of the first note and of the chord, on_note and on_tone are extras inside the C
        // and inside the chord's upper tone. A caller fills one pair and leaves the other empty,
        // so the two scores differ in nothing but where the dynamics are written.
        return one_part("<measure number=\"1\"><attributes><divisions>1</divisions></attributes>" + std::string(fp) +
                        note_xml("C4", 1, on_note) + std::string(p) + note_xml("E4", 1) +
                        note_xml("G4", 1, on_tone).insert(6, "<chord/>") + note_xml("F4", 2) + "</measure>");
    };
    const AbcRoundTrip notations =
        through_abc(bars("", "<notations><dynamics placement=\"below\"><fp/></dynamics></notations>", "",
                         "<notations><dynamics><p/></dynamics></notations>"));
    const AbcRoundTrip directions = through_abc(
        bars("<direction placement=\"below\"><direction-type><dynamics><fp/></dynamics></direction-type></direction>",
             "", "<direction><direction-type><dynamics><p/></dynamics></direction-type></direction>", ""));
    EXPECT_TRUE(notations.read.diagnostics.empty());
    EXPECT_EQ(notations.abc, directions.abc);
    // The placement below becomes an inline field in front of the fp, while the p, which states no
    // placement, gets none. Lengths count eighths, so the F4 at the end is the half note F.
    EXPECT_NE(notations.abc.find("[I:ov dp=b]!fp!C2 !p![EG]2 F4"), std::string::npos) << notations.abc;

    ASSERT_TRUE(notations.again.lowered.value.has_value()) << notations.abc;
    std::vector<std::string> marks;
    for (const auto& event : notations.again.voice().events) {
        for (const auto& decoration : event.attachments.decorations) {
            marks.push_back(decoration.name + " at " + std::to_string(event.start.numerator) + "/" +
                            std::to_string(event.start.denominator) +
                            (decoration.placement == orvik_core::model::Placement::Below ? " below" : ""));
        }
    }
    // The C lasts a quarter, so the chord starts at 1/4. The p, given on the chord's second tone,
    // comes back once, on the chord as a whole.
    EXPECT_EQ(marks, (std::vector<std::string>{"fp at 0/1 below", "p at 1/4"})) << notations.abc;
}

TEST(MusicXmlAbcRoundTrip, SyllablesElidedOnOneNoteAreSungOnIt) {
    const auto sung = [](std::string_view lyric) {
        return note_xml("C5", 1, "<lyric number=\"1\">" + std::string(lyric) + "</lyric>");
    };
    const AbcRoundTrip trip = through_abc(
        one_part("<measure number=\"1\"><attributes><divisions>1</divisions></attributes>" +
                 sung("<syllabic>single</syllabic><text>a</text>") +
                 sung("<syllabic>single</syllabic><text>b</text><elision/><syllabic>single</syllabic><text>c</text>") +
                 sung("<syllabic>single</syllabic><text>d</text><elision>\u203f</elision><syllabic>begin</syllabic>"
                      "<text>e</text>") +
                 sung("<syllabic>end</syllabic><text>f</text>") + "</measure>"));
    EXPECT_TRUE(trip.read.diagnostics.empty());
    // The tilde keeps the syllables of one note together, where a space would send the next one on
    // to the following note. An empty elision and one that holds an undertie are both written this
    // way. The last syllable on the note decides how the word goes on: e is a begin, so a hyphen
    // leads to f, while c is a single and ends its word.
    EXPECT_NE(trip.abc.find("\nw:a b~c d~e- f\n"), std::string::npos) << trip.abc;
    ASSERT_TRUE(trip.again.lowered.value.has_value()) << trip.abc;
    std::vector<std::string> syllables;
    for (const auto& event : trip.again.voice().events) {
        for (const auto& lyric : event.attachments.lyrics) {
            syllables.push_back(lyric.text);
        }
    }
    // Coming back, the tilde is a space within one lyric text and the hyphen is an entry of its
    // own, which makes five entries for four notes.
    EXPECT_EQ(syllables, (std::vector<std::string>{"a", "b c", "d e", "-", "f"})) << trip.abc;
}

TEST(MusicXmlAbcRoundTrip, AMeterThatAddsAGroupedTermKeepsItsLengthAndItsSignature) {
    const std::string time =
        "<time><beats>3+2</beats><beat-type>8</beat-type><beats>3</beats><beat-type>4</beat-type></time>";
    // At two divisions a quarter one division is an eighth, so the notes of 5 and 6 divisions fill
    // the two terms of the meter, 3+2 eighths and three quarters.
    const AbcRoundTrip trip =
        through_abc(one_part("<measure number=\"1\"><attributes><divisions>2</divisions>" + time + "</attributes>" +
                             note_xml("B4", 5) + note_xml("B4", 6) + "</measure>"));
    const auto& meter = trip.read.score.metadata.meter;
    ASSERT_TRUE(meter.has_value());
    EXPECT_EQ(meter->text, "(3+2)/8+3/4");
    // The terms add up over a common denominator: 5/8 and 6/8 make 11/8.
    EXPECT_EQ(meter->measure_length, (Fraction{11, 8}));
    ASSERT_TRUE(trip.again.lowered.value.has_value()) << trip.abc;
    EXPECT_TRUE(trip.again.lowered.diagnostics.empty()) << trip.abc;
    const Written written = write_score(trip.again.score(), orvik_core::musicxml::WriterOptions::none());
    // The very fragment that went in is looked for in the MusicXML written from the compiled ABC.
    // Both pairs of beats and beat type must therefore return in their order and with the 3+2
    // still spelled out; a sum such as 5/8 or 11/8 would have the right length and still fail.
    EXPECT_TRUE(written.has(time)) << written.flat;
}

TEST(MusicXmlAbcRoundTrip, AKeyOfMoreThanSevenSharpsOrFlatsKeepsEveryPitch) {
    const auto key = [](int fifths) {
        return "<attributes><key><fifths>" + std::to_string(fifths) + "</fifths></key></attributes>";
    };
    const auto note = [](char step, int alter) {
        // The alter element states how the tone sounds whatever the key says. Holding the key at
        // seven signs may therefore change which accidentals are written, but not a pitch.
        return "<note><pitch><step>" + std::string(1, step) + "</step><alter>" + std::to_string(alter) +
               "</alter><octave>4</octave></pitch><duration>1</duration></note>";
    };
    const AbcRoundTrip trip = through_abc(one_part(
        "<measure number=\"1\"><attributes><divisions>1</divisions></attributes>" + key(9) + note('F', 1) +
        note('F', 2) + "</measure><measure number=\"2\">" + key(-8) + note('B', -1) + note('F', -1) + "</measure>"));
    // Nine sharps become the seven of C sharp major, in which F is sharp already: the F with alter
    // 1 stays bare and the one with alter 2 needs a double sharp. Eight flats become C flat major,
    // whose seven flats cover both the B flat and the F flat, so neither gets a sign.
    EXPECT_NE(trip.abc.find("[K:C#] F2 ^^F2 | [K:Cb] B2 F2"), std::string::npos) << trip.abc;
    ASSERT_TRUE(trip.again.lowered.value.has_value()) << trip.abc;
    EXPECT_EQ(timed_notes(trip.read.score.parts.at(0).voices.at(0)), timed_notes(trip.again.voice())) << trip.abc;
    // One diagnostic comes for each of the two key changes, and the comparison of notes above
    // shows that no pitch is lost with it.
    EXPECT_EQ(codes_of(trip.read.diagnostics),
              (std::vector<std::string>{"musicxml.read.unsupported_key", "musicxml.read.unsupported_key"}));
}

TEST(MusicXmlAbcRoundTrip, APartsShortNameIsTheShortNameOfItsLaterSystemsAgain) {
    const auto score = [](std::string_view abbreviation) {
        // The score is spelled out whole because the abbreviation belongs to the part's entry in
        // the part list, right behind the part name.
        return "<?xml version=\"1.0\"?><score-partwise version=\"4.0\"><part-list><score-part id=\"P1\"><part-name>"
               "Soprano</part-name>" +
               std::string(abbreviation) +
               "</score-part></part-list><part id=\"P1\"><measure number=\"1\"><attributes><divisions>1"
               "</divisions></attributes>" +
               note_xml("C5", 4) + "</measure></part></score-partwise>";
    };
    const AbcRoundTrip shown = through_abc(score("<part-abbreviation>S.</part-abbreviation>"));
    EXPECT_NE(shown.abc.find("V:P1 name=\"Soprano\" snm=\"S.\"\n"), std::string::npos) << shown.abc;
    ASSERT_TRUE(shown.again.lowered.value.has_value()) << shown.abc;
    EXPECT_TRUE(write_score(shown.again.score()).has("<part-abbreviation>S.</part-abbreviation>"));

    // A short name marked as not to be printed gives no snm at all, so ABC does not show what the
    // score hides.
    const AbcRoundTrip hidden = through_abc(score("<part-abbreviation print-object=\"no\">S.</part-abbreviation>"));
    EXPECT_EQ(hidden.abc.find("snm="), std::string::npos) << hidden.abc;
}

/// A quarter note in the fifth octave with slur ends written "1start", "2stop" (number, then type).
std::string slurred_note(char step, std::vector<std::string_view> slurs) {
    std::string text = "<note><pitch><step>" + std::string(1, step) +
                       "</step><octave>5</octave></pitch><duration>1</duration><notations>";
    // Slur ends are written in the order given, which matters when a note both stops and starts a
    // slur. The number is the first character alone, so it has to be a single digit. An empty list
    // still leaves an empty notations element, and in_voice further down relies on finding that
    // tag.
    for (const std::string_view slur : slurs) {
        text +=
            "<slur type=\"" + std::string(slur.substr(1)) + "\" number=\"" + std::string(slur.substr(0, 1)) + "\"/>";
    }
    return text + "</notations></note>";
}

/// Each slur of a voice as the letters of the notes it joins, sorted.
std::vector<std::string> slur_letters(const orvik_core::model::Voice& voice) {
    // Both ends of a slur carry the same id, so gathering letters by id in voice order gives two
    // letters for a paired slur and one for an end without a partner. Sorting the words makes the
    // result independent of the ids that were handed out. Notes inside chords are not looked at.
    std::map<std::uint32_t, std::string> slurs;
    for (const auto& event : voice.events) {
        if (const auto* note = std::get_if<orvik_core::model::NoteEvent>(&event.kind)) {
            for (const auto& slur : event.attachments.slurs) {
                slurs[slur.id] += static_cast<char>(note->letter);
            }
        }
    }
    std::vector<std::string> joined;
    for (const auto& [id, letters] : slurs) {
        joined.push_back(letters);
    }
    std::sort(joined.begin(), joined.end());
    return joined;
}

TEST(MusicXmlAbcRoundTrip, SlursThatOverlapInOneVoiceStayTheSlursTheyWere) {
    // C to D and D to E, the D's stop written before its start, then after it; then C to E crossing D to F.
    const auto bar = [&](std::string_view number, std::vector<std::string_view> d, std::vector<std::string_view> f) {
        return "<measure number=\"" + std::string(number) + "\">" +
               (number == "1" ? "<attributes><divisions>1</divisions></attributes>" : "") +
               slurred_note('C', {"1start"}) + slurred_note('D', d) + slurred_note('E', {"1stop"}) +
               slurred_note('F', f) + "</measure>";
    };
    // In measure 2 the D names its start first, while the slur from C is still open under the same
    // number. The stop that follows on the D must close the slur from C; closing the newest one
    // would join D to itself and C to E. Measure 3 has two numbers open at once, which cross.
    const AbcRoundTrip trip = through_abc(one_part(
        bar("1", {"1stop", "1start"}, {}) + bar("2", {"1start", "1stop"}, {}) + bar("3", {"2start"}, {"2stop"})));
    ASSERT_TRUE(trip.again.lowered.value.has_value()) << trip.abc;
    EXPECT_TRUE(trip.again.lowered.diagnostics.empty()) << trip.abc;
    // Measures 1 and 2 give CD and DE each, measure 3 gives CE and DF. Pairing the ends of measure
    // 3 like nested brackets would give CF and DE instead.
    EXPECT_EQ(slur_letters(trip.again.voice()), (std::vector<std::string>{"CD", "CD", "CE", "DE", "DE", "DF"}))
        << trip.abc;
}

TEST(MusicXmlAbcRoundTrip, ASlurStartNeverStoppedOrAStopOfNothingIsLeftOutWithAWarning) {
    // Slur 3 opens and never closes; slur 1 opens on B and opens again on D before it closes; slur 6 stops unopened.
    const AbcRoundTrip trip = through_abc(one_part(
        "<measure number=\"1\"><attributes><divisions>1</divisions></attributes>" + slurred_note('C', {"3start"}) +
        slurred_note('D', {}) + slurred_note('E', {}) + slurred_note('F', {}) + "</measure><measure number=\"2\">" +
        slurred_note('G', {"1start"}) + slurred_note('A', {"1stop"}) + slurred_note('B', {"1start"}) +
        slurred_note('C', {}) + "</measure><measure number=\"3\">" + slurred_note('D', {"1start"}) +
        slurred_note('E', {"1stop"}) + slurred_note('F', {"6stop"}) + slurred_note('G', {}) + "</measure>"));
    ASSERT_TRUE(trip.again.lowered.value.has_value()) << trip.abc;
    EXPECT_TRUE(trip.again.lowered.diagnostics.empty()) << trip.abc;
    // When a number starts again on a later note, the older start is given up: the stop on E
    // closes the slur from D, and the one from B is dropped. This differs from the overlap test
    // above, where the second start and the stop share a note and the stop goes to the older slur.
    EXPECT_EQ(slur_letters(trip.again.voice()), (std::vector<std::string>{"DE", "GA"})) << trip.abc;
    std::vector<std::string> messages;
    for (const auto& diagnostic : trip.read.diagnostics) {
        EXPECT_EQ(diagnostic.code, "musicxml.read.unpaired_slur");
        messages.push_back(diagnostic.message);
    }
    // The messages follow the order of the measures, although it takes reading on to the end to
    // know that slur 3 of measure 1 is never stopped.
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "<slur number=\"3\" type=\"start\"> in measure 1 is never stopped; the slur is left out",
                            "<slur number=\"1\" type=\"start\"> in measure 2 is never stopped; the slur is left out",
                            "<slur number=\"6\" type=\"stop\"> in measure 3 stops no open slur; ignored",
                        }));

    // Two voices that both number their slur 1, and a slur 2 from the upper voice into the lower: all kept.
    const auto in_voice = [](std::string note, std::string_view voice) {
        // The voice goes in front of the notations because MusicXML orders a note's elements as
        // duration, voice, then notations.
        return note.insert(note.find("<notations>"), "<voice>" + std::string(voice) + "</voice>");
    };
    // The upper voice is C D E F; the backup of four quarters returns to the start of the measure,
    // and the lower voice is G A B C at the same times. In file order the upper slur 1 is closed
    // before the lower one opens. Slur 2 leads from the upper E on the third beat to the lower C
    // on the fourth.
    const ReadScore two =
        read_xml(one_part("<measure number=\"1\"><attributes><divisions>1</divisions></attributes>" +
                          in_voice(slurred_note('C', {"1start"}), "1") + in_voice(slurred_note('D', {}), "1") +
                          in_voice(slurred_note('E', {"1stop", "2start"}), "1") + in_voice(slurred_note('F', {}), "1") +
                          "<backup><duration>4</duration></backup>" + in_voice(slurred_note('G', {}), "2") +
                          in_voice(slurred_note('A', {"1start"}), "2") + in_voice(slurred_note('B', {"1stop"}), "2") +
                          in_voice(slurred_note('C', {"2stop"}), "2") + "</measure>"));
    EXPECT_EQ(messages_of(two.diagnostics), std::vector<std::string>{});
    std::size_t ends = 0;
    for (const auto& voice : two.score.parts.at(0).voices) {
        for (const auto& event : voice.events) {
            ends += event.attachments.slurs.size();
        }
    }
    // Three slurs have two ends each: slur 1 of either voice and the slur 2 they share. The sum
    // runs over both voices because the shared slur has one end in each.
    EXPECT_EQ(ends, 6U);
}

/// Each rest of a voice as its measure, start and length.
std::vector<std::tuple<std::uint32_t, Fraction, Fraction>> rests_of(const orvik_core::model::Voice& voice) {
    std::vector<std::tuple<std::uint32_t, Fraction, Fraction>> rests;
    for (const auto& event : voice.events) {
        if (std::holds_alternative<orvik_core::model::RestEvent>(event.kind)) {
            rests.emplace_back(event.measure.index, event.start, event.duration);
        }
    }
    return rests;
}

TEST(MusicXmlAbcRoundTrip, WritesAMultimeasureRestAsOneCountedRest) {
    const std::string rest = "<note><rest measure=\"yes\"/><duration>4</duration></note>";
    // The count of 3 stands in measure 2 and covers measures 2 to 4. The opening and the closing
    // hold the first and the last of these rests with a note on either side, so a case supplies
    // measure 3 alone.
    const std::string opening =
        "<measure number=\"1\"><attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type>"
        "</time></attributes>" +
        note_xml("C5", 4) +
        "</measure><measure number=\"2\"><attributes><measure-style><multiple-rest>3</multiple-rest>"
        "</measure-style></attributes>" +
        rest + "</measure>";
    const std::string closing =
        "<measure number=\"4\">" + rest + "</measure><measure number=\"5\">" + note_xml("D5", 4) + "</measure>";
    struct Case {
        std::string third_measure;
        std::string_view written;
        std::optional<std::uint32_t> read_back;  ///< the multimeasure rest the ABC starts in the second measure
    };
    // Lengths count eighths, so the whole notes of measures 1 and 5 are c8 and d8. Between them
    // stand the three rests, either as one Z3 or as three single Z with the double bar behind the
    // second, where measure 3 ends.
    const Case cases[] = {
        {"<measure number=\"3\">" + rest + "</measure>", "c8 | Z3 | d8", 3},
        // A double bar inside the rest has no place in a counted rest: the rests are written one by one.
        {"<measure number=\"3\">" + rest +
             "<barline location=\"right\"><bar-style>light-light</bar-style></barline></measure>",
         "c8 | Z | Z || Z | d8", std::nullopt},
    };
    for (const Case& c : cases) {
        const AbcRoundTrip trip = through_abc(one_part(opening + c.third_measure + closing));
        EXPECT_NE(trip.abc.find(c.written), std::string::npos) << trip.abc;
        ASSERT_TRUE(trip.again.lowered.value.has_value()) << trip.abc;
        EXPECT_TRUE(trip.again.lowered.diagnostics.empty()) << trip.abc;
        // The same five measures and the rests as long as before.
        const auto& voice = trip.again.voice();
        const auto& read = trip.read.score.parts.at(0).voices.at(0);
        EXPECT_EQ(timed_notes(read), timed_notes(voice)) << trip.abc;
        EXPECT_EQ(rests_of(read), rests_of(voice)) << trip.abc;
        ASSERT_EQ(voice.measures.size(), 5U) << trip.abc;
        // Index 1 is measure 2, where the rest begins and its count is kept. In either spelling
        // the voice still has five measures, and the three in the middle are each marked as a rest
        // of a full 4/4 measure, 1/1.
        EXPECT_EQ(voice.measures[1].multi_rest, c.read_back) << trip.abc;
        for (std::size_t m = 1; m < 4; ++m) {
            EXPECT_EQ(voice.measures[m].measure_rest, (Fraction{1, 1})) << m << trip.abc;
        }
    }
}

TEST(MusicXmlAbcRoundTrip, AWholeMeasureRestStaysOneInEachVoiceAndAPlainRestStaysPlain) {
    const auto voice_rest = [](std::string_view voice, std::string_view measure) {
        // The measure argument is a complete attribute with its leading space, or empty. Both
        // forms last a dotted half, all of a 3/4 measure, so length cannot tell a whole-measure
        // rest from a plain one here; the attribute alone does.
        return "<note><rest" + std::string(measure) + "/><duration>3</duration><voice>" + std::string(voice) +
               "</voice><type>half</type><dot/></note>";
    };
    const std::string first =
        "<measure number=\"1\"><attributes><divisions>1</divisions><time><beats>3</beats><beat-type>4</beat-type>"
        "</time></attributes>" +
        note_xml("C5", 3, "<voice>1</voice>") + "<backup><duration>3</duration></backup>" +
        voice_rest("2", " measure=\"yes\"") + "</measure>";
    const std::string second = "<measure number=\"2\">" + voice_rest("1", " measure=\"yes\"") +
                               "<backup><duration>3</duration></backup>" + voice_rest("2", "") + "</measure>";
    const AbcRoundTrip trip = through_abc(one_part(first + second));
    const auto& read = trip.read.score.parts.at(0).voices;
    ASSERT_EQ(read.size(), 2U);
    // A whole-measure rest is recorded on the voice's measure with its length. The plain rest of
    // voice 2 in measure 2 is just as long but leaves no such record.
    EXPECT_EQ(read[0].measures.at(1).measure_rest, (Fraction{3, 4}));
    EXPECT_EQ(read[1].measures.at(0).measure_rest, (Fraction{3, 4}));
    EXPECT_EQ(read[1].measures.at(1).measure_rest, std::nullopt);
    ASSERT_TRUE(trip.again.lowered.value.has_value()) << trip.abc;
    const auto& voices = trip.again.lowered.value->parts.at(0).voices;
    ASSERT_EQ(voices.size(), 2U) << trip.abc;
    for (std::size_t v = 0; v < 2; ++v) {
        for (std::size_t m = 0; m < 2; ++m) {
            EXPECT_EQ(voices[v].measures.at(m).measure_rest, read[v].measures.at(m).measure_rest)
                << "voice " << v << " measure " << m << "\n"
                << trip.abc;
        }
        // The marks compared above say nothing of a plain rest, so the rests themselves are
        // compared too: the one in voice 2 must still be there with its place and length.
        EXPECT_EQ(rests_of(voices[v]), rests_of(read[v])) << trip.abc;
    }
}

}  // namespace
}  // namespace orvik_test
