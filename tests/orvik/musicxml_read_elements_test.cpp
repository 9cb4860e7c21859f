// The reader's element readers and marks: pitches, durations, ties and slurs, meters, clefs, endings and keys;
// notations, tempi, chord symbols and tuplet display details; directions, barlines and mid-measure attributes.
#include <gtest/gtest.h>

#include "musicxml_read_support.h"

namespace orvik_test {
namespace {

using orvik_core::model::Fraction;
namespace model = orvik_core::model;

/// One measure of one part with divisions 1, holding `content`.
ReadScore measure(std::string_view content, std::string_view attributes = "") {
    // With divisions of 1, a duration of 1 is a quarter note, which the model counts as 1/4 of a
    // whole note. The extra attributes follow the divisions inside the same element, so they apply
    // from the start of the measure.
    return read_xml(one_part("<measure number=\"1\"><attributes><divisions>1</divisions>" + std::string(attributes) +
                             "</attributes>" + std::string(content) + "</measure>"));
}

const model::Voice& first_voice(const ReadScore& read) {
    // The reference points into `read`, so the result must not be kept longer than the score it
    // came from. `at` throws when there is no part or voice, which fails the test instead of
    // reading past the end.
    return read.score.parts.at(0).voices.at(0);
}

const model::TimedEvent& first_note(const ReadScore& read) {
    // Goes through `sounding_events`, so a tempo or another event that makes no sound cannot be
    // mistaken for the first note. The reference has the lifetime of `read`, as with
    // `first_voice`.
    return *sounding_events(first_voice(read)).at(0);
}

TEST(MusicXmlReadElements, PitchesOctavesAndAlterations) {
    // An empty octave means that the note is skipped, and then the alteration is not looked at; a
    // row gives both values or neither.
    struct Case {
        std::string_view pitch;
        std::optional<int> octave, alter;
        std::string_view warning;
    };
    // Octaves must be whole numbers within range: "+4" passes, while "4.0", "200" and a lone minus
    // sign lose the note. A bad alteration never costs the note. Halves are rounded away from
    // zero, so 0.5 gives 1 and -1.5 gives -2, both with a message. 300 is held at 127 without one,
    // and text that is no number counts as 0.
    const Case cases[] = {
        {"<step>C</step><octave>+4</octave>", 4, 0, ""},
        {"<step>C</step><octave>4.0</octave>", {}, {}, "<pitch> has no usable <octave>; note skipped"},
        {"<step>C</step><octave>200</octave>", {}, {}, "<pitch> has no usable <octave>; note skipped"},
        {"<step>C</step><octave>-</octave>", {}, {}, "<pitch> has no usable <octave>; note skipped"},
        {"<step/><octave>4</octave>", {}, {}, "<pitch> has no usable <step>; note skipped"},
        {"<step>C</step><alter>0.5</alter><octave>4</octave>", 4, 1,
         "<alter> `0.5` is a non-integer (microtonal) alter; rounded to 1 semitone(s) (orvik has no sub-semitone "
         "model)"},
        {"<step>C</step><alter>-1.5</alter><octave>4</octave>", 4, -2,
         "<alter> `-1.5` is a non-integer (microtonal) alter; rounded to -2 semitone(s) (orvik has no sub-semitone "
         "model)"},
        {"<step>C</step><alter>300</alter><octave>4</octave>", 4, 127, ""},
        {"<step>C</step><alter>x</alter><octave>4</octave>", 4, 0,
         "<alter> `x` is not a finite decimal alter; ignored"},
    };
    for (const Case& c : cases) {
        const ReadScore read =
            measure("<note><pitch>" + std::string(c.pitch) + "</pitch><duration>1</duration></note>");
        const auto notes = note_facts(first_voice(read));
        // Stops the row if the number of notes is wrong, because the next checks index the first
        // note.
        if (c.octave) {
            ASSERT_EQ(notes.size(), 1U) << c.pitch;
            EXPECT_EQ(notes[0].octave, *c.octave) << c.pitch;
            EXPECT_EQ(notes[0].alter, *c.alter) << c.pitch;
        } else {
            EXPECT_TRUE(notes.empty()) << c.pitch;
        }
        EXPECT_EQ(messages_of(read.diagnostics),
                  c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{std::string(c.warning)})
            << c.pitch;
    }
}

TEST(MusicXmlReadElements, DurationsCountDivisionsOfAQuarter) {
    // 480 divisions make a quarter, so 240 are half a quarter: 240 / 480 * 1/4 = 1/8 of a whole
    // note.
    EXPECT_EQ(first_note(read_xml(one_part("<measure><attributes><divisions>480</divisions></attributes>" +
                                           note_xml("C4", 240) + "</measure>")))
                  .duration,
              (Fraction{1, 8}));
    // Zero divisions cannot be divided by. The result equals that of divisions 1: a duration of 1
    // is a quarter.
    EXPECT_EQ(first_note(read_xml(one_part("<measure><attributes><divisions>0</divisions></attributes>" +
                                           note_xml("C4", 1) + "</measure>")))
                  .duration,
              (Fraction{1, 4}));
    // One bad value gives two messages: the number is refused first, and the note is then handled
    // as one without a duration, with length zero.
    const ReadScore negative =
        measure("<note><pitch><step>C</step><octave>4</octave></pitch><duration>-1</duration></note>");
    EXPECT_EQ(messages_of(negative.diagnostics),
              (std::vector<std::string>{"<duration> `-1` is not a non-negative integer",
                                        "<note> has no <duration>; treated as zero-length"}));
}

TEST(MusicXmlReadElements, TiesAndSlurs) {
    // The first note mixes marks the reader keeps with marks it refuses; the second only ends the
    // slur. The refused ones, a continuing slur and a let-ring tie, must not change the counts of
    // the kept ones.
    const ReadScore read = measure(note_xml("C4", 1,
                                            "<notations><slur type=\"continue\"/><slur type=\"start\" number=\"2\" "
                                            "line-type=\"dotted\"/><tied type=\"stop\" number=\"x\" "
                                            "line-type=\"dotted\"/><tied type=\"let-ring\"/></notations>") +
                                   note_xml("D4", 1, "<notations><slur type=\"stop\" number=\"2\"/></notations>"));
    const auto& attachments = first_note(read).attachments;
    ASSERT_EQ(attachments.ties.size(), 1U);
    // The tie's number "x" is unusable, so its id falls back to 1 while its role and its dotted
    // line are kept.
    EXPECT_EQ(attachments.ties[0].id, 1U);
    EXPECT_EQ(attachments.ties[0].role, model::SlurRole::Stop);
    EXPECT_TRUE(attachments.ties[0].dotted);
    ASSERT_EQ(attachments.slurs.size(), 1U);
    // A usable number is kept as the id, so the start here and the stop on the next note can be
    // matched by 2.
    EXPECT_EQ(attachments.slurs[0].id, 2U);
    // Ties are handled before slurs: the tie message comes first although the slur is written
    // first.
    EXPECT_EQ(messages_of(read.diagnostics),
              (std::vector<std::string>{"<tied> type `let-ring` is neither start nor stop; ignored",
                                        "<slur> type `continue` is not start/stop; ignored"}));
}

TEST(MusicXmlReadElements, MetersBecomeAbcMeterTexts) {
    // `text` is what the ABC meter field gets and `symbol` is what the MusicXML attribute said;
    // the two can disagree.
    struct Case {
        std::string_view time;
        std::string_view text;
        std::optional<std::string_view> symbol;
    };
    // The common sign becomes "C" only when the beats really are 4/4; with 3/4 the numbers win,
    // while the symbol is still remembered. A sum within one pair is put in parentheses, and
    // several pairs are joined with a plus sign. The cut sign is enough on its own, without beats.
    const Case cases[] = {
        {"<time symbol=\"common\"><beats>4</beats><beat-type>4</beat-type></time>", "C", "common"},
        {"<time symbol=\"common\"><beats>3</beats><beat-type>4</beat-type></time>", "3/4", "common"},
        {"<time><beats>2+3</beats><beat-type>8</beat-type></time>", "(2+3)/8", {}},
        {"<time><beats>3</beats><beat-type>8</beat-type><beats>2</beats><beat-type>4</beat-type></time>",
         "3/8+2/4",
         {}},
        {"<time symbol=\"cut\"/>", "C|", "cut"},
    };
    for (const Case& c : cases) {
        const ReadScore read = measure("", c.time);
        // An assertion, because the next lines look into the optional meter.
        ASSERT_TRUE(read.score.metadata.meter) << c.time;
        EXPECT_EQ(read.score.metadata.meter->text, c.text) << c.time;
        EXPECT_EQ(read.score.metadata.meter->symbol, c.symbol) << c.time;
    }
    const ReadScore empty = measure("", "<time/>");
    EXPECT_FALSE(empty.score.metadata.meter);
    // The score and its first part both take their meter from it; it is reported once.
    EXPECT_EQ(codes_of(empty.diagnostics), (std::vector<std::string>{"musicxml.read.empty_time"}));
}

TEST(MusicXmlReadElements, ClefsBecomeAbcClefNames) {
    // No text means that the voice has no clef property at all, which is different from an empty
    // one.
    struct Case {
        std::string_view clef;
        std::optional<std::string_view> text;
    };
    const Case cases[] = {
        {"<sign>G</sign><line>2</line>", {}},
        {"<sign>G</sign><line>2</line><clef-octave-change>-1</clef-octave-change>", "treble-8"},
        {"<sign>F</sign><line>3</line>", {}},  // read as a treble clef, which needs no text
        {"<sign>F</sign><line>4</line><clef-octave-change>-2</clef-octave-change>", "bass-15"},
        {"<sign>C</sign><line>3</line>", "alto"},
        {"<sign>C</sign><line>4</line>", "tenor"},
        {"<sign>percussion</sign>", "perc"},
    };
    for (const Case& c : cases) {
        const ReadScore read = measure("", "<clef>" + std::string(c.clef) + "</clef>");
        const auto& clef = first_voice(read).properties.clef;
        // Turns the property into an optional view so that a missing clef and a present one
        // compare in one step. The view points into `read`, which outlives the check.
        EXPECT_EQ(clef ? std::optional<std::string_view>(clef->value) : std::nullopt, c.text) << c.clef;
    }
}

// Writes the endings of all measures as one string, in which the kinds stay apart: a number is
// "1;", a range is "1-3;" and a text stands in quotes. One comparison thus checks kind, value and
// order together.
std::string ending_summary(const model::Voice& voice) {
    std::string text;
    for (const auto& measure : voice.measures) {
        for (const auto& ending : measure.endings) {
            for (const auto& part : ending.parts) {
                if (const auto* number = std::get_if<model::EndingNumberPart>(&part)) {
                    text += std::to_string(number->number) + ";";
                } else if (const auto* range = std::get_if<model::EndingRangePart>(&part)) {
                    text += std::to_string(range->first) + "-" + std::to_string(range->last) + ";";
                } else {
                    // The remaining kind. `std::get` throws if the part holds something else, so a
                    // further kind of part would fail the test here instead of being printed as
                    // text.
                    text += "'" + std::get<model::EndingTextPart>(part).text + "';";
                }
            }
        }
    }
    return text;
}

TEST(MusicXmlReadElements, EndingNumbersAndTexts) {
    struct Case {
        std::string_view ending;
        std::string_view parts;
        std::string_view warning;
    };
    // One bad token costs only itself: "1,x,3" keeps 1 and 3, and "1-x,2" keeps 2. If no number is
    // left, there is no ending. A text inside the element takes the place of the number, so number
    // 1 with the text "1. and 3." gives the text alone, which says more than the number.
    const Case cases[] = {
        {"number=\"1, 2\"/>", "1;2;", ""},
        {"number=\"1-3\"/>", "1-3;", ""},
        {"number=\"1,x,3\"/>", "1;3;", "<ending number> token `x` is not a u32; skipped"},
        {"number=\"1-x,2\"/>", "2;", "<ending number> range `1-x` is not `start-end`; skipped"},
        {"number=\",\"/>", "", "<ending number=\",\"> yielded no pass numbers; not reconstructed"},
        {"number=\"1\">1. and 3.</ending>", "'1. and 3.';", ""},
        {"/>", "", "<ending type=\"start\"> has no number and no text; not reconstructed"},
    };
    for (const Case& c : cases) {
        // The row completes the tag opened here: it supplies the rest of the attributes and the
        // closing, which lets one table hold both empty elements and elements with text.
        const ReadScore read =
            measure("<barline location=\"left\"><ending type=\"start\" " + std::string(c.ending) + "</barline>");
        EXPECT_EQ(ending_summary(first_voice(read)), c.parts) << c.ending;
        const std::vector<std::string> messages = messages_of(read.diagnostics);
        EXPECT_EQ(messages,
                  c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{std::string(c.warning)})
            << c.ending;
    }
}

TEST(MusicXmlReadElements, KeysWithExplicitAccidentals) {
    // The usual form, a count of fifths, with flats below zero.
    EXPECT_EQ(measure("", "<key><fifths>-3</fifths></key>").score.metadata.key->fifths, -3);
    // Reads a key given by steps and returns only its list of accidentals, by value, since the
    // score it comes from ends with the call.
    const auto accidentals = [](std::string_view key) {
        return measure("", "<key>" + std::string(key) + "</key>").score.metadata.key->accidentals;
    };
    const auto sharp_f =
        accidentals("<key-step>F</key-step><key-alter>1</key-alter><key-accidental>sharp</key-accidental>");
    ASSERT_EQ(sharp_f.size(), 1U);
    EXPECT_EQ(sharp_f[0].letter, U'F');
    EXPECT_EQ(sharp_f[0].accidental, model::Accidental::Sharp);
    // An empty accidental element names no sign, so the sign comes from the alteration: -1 is a
    // flat.
    EXPECT_EQ(accidentals("<key-step>B</key-step><key-alter>-1</key-alter><key-accidental/>").at(0).accidental,
              model::Accidental::Flat);
    // The accidental is optional: a step and its alteration are the key's, and an accidental after them names the
    // sign. A key of F sharp, A flat and B flat is written so in the ABC.
    const auto keyed = [&](std::string_view key) {
        std::string text;
        for (const auto& accidental : accidentals(key)) {
            // Subtracting 2 turns the enumerator's position into semitones: the double flat stands
            // at 0, the flat at 1 and the sharp at 3, giving -2, -1 and 1. A change to the order
            // of the `Accidental` enumerators would break these texts.
            text += std::string(1, static_cast<char>(accidental.letter)) +
                    std::to_string(static_cast<int>(accidental.accidental) - 2) + " ";
        }
        return text;
    };
    EXPECT_EQ(keyed("<key-step>F</key-step><key-alter>1</key-alter><key-step>A</key-step><key-alter>-1</key-alter>"
                    "<key-step>B</key-step><key-alter>-1</key-alter>"),
              "F1 A-1 B-1 ");
    // When sign and alteration disagree, the sign wins: D has alteration 0 but a double flat, so
    // it gives -2. An alteration of 3 has no sign to stand for it, so G is left out of the key.
    EXPECT_EQ(keyed("<key-step>D</key-step><key-alter>0</key-alter><key-accidental>flat-flat</key-accidental>"
                    "<key-step>G</key-step><key-alter>3</key-alter>"),
              "D-2 ");
    // The same kind of key goes on through the writer, to show that it is spelled as a list of
    // accidentals and that the notes rely on it.
    const AbcRoundTrip trip = through_abc(
        one_part("<measure number=\"1\"><attributes><divisions>1</divisions><key><key-step>F</key-step><key-alter>1"
                 "</key-alter><key-step>B</key-step><key-alter>-1</key-alter></key></attributes>" +
                 note_xml("F#4", 1) + note_xml("Bb4", 1) + "</measure>"));
    // The key field starts from C and adds the two signs in their MusicXML order.
    EXPECT_NE(trip.abc.find("K:C ^f _b\n"), std::string::npos) << trip.abc;
    // Neither note carries an accidental of its own. If the writer lost track of the key, it would
    // write them as ^F and _B. The 2 after each letter is a quarter, counted in eighths.
    EXPECT_NE(trip.abc.find("\nF2 B2"), std::string::npos) << "the key holds the F sharp and the B flat\n" << trip.abc;
}

// Looks at the first sounding note only and keeps the order in which the reader attached the
// decorations, so the tests below also check that order.
std::vector<std::string> decoration_names(const ReadScore& read) {
    std::vector<std::string> names;
    for (const auto& decoration : first_note(read).attachments.decorations) {
        names.push_back(decoration.name);
    }
    return names;
}

TEST(MusicXmlReadElements, NotationsBecomeDecorationsAndCarriers) {
    // `names` holds all the decorations expected on the note and `warning` the one message, if
    // any; a row may have both when one mark is kept and its neighbour is not.
    struct Case {
        std::string_view notations;
        std::vector<std::string> names;
        std::string_view warning;
    };
    // A mark with an ABC decoration gets that name; others travel in a name starting with
    // "musicxml-", with free text as hexadecimal character codes: "6" is 36 and "ab" is 6162.
    // Digits of a string number are copied, so 007 keeps its zeros. Missing attributes are filled
    // in: a bare slide is a solid start numbered 1. The place of an element matters as well: an
    // accent inside `<technical>` is read, one directly under `<notations>` is refused.
    const Case cases[] = {
        {"<technical><fingering>6</fingering></technical>", {"musicxml-tech-fingering-hex-36"}, ""},
        {"<technical><fingering> 3 </fingering></technical>", {"3"}, ""},
        {"<technical><fingering>p</fingering></technical>", {"musicxml-tech-fingering-hex-70"}, ""},
        {"<technical><fingering/></technical>", {}, "<fingering> lacks text; skipped"},
        {"<technical><fret>3a</fret><string>007</string></technical>",
         {"musicxml-tech-string-007"},
         "<fret> lacks decimal text; skipped"},
        {"<ornaments><tremolo>3</tremolo></ornaments>", {"musicxml-tremolo-single-3"}, ""},
        {"<ornaments><tremolo type=\"single\">9</tremolo></ornaments>",
         {},
         "<tremolo type=\"single\">9</tremolo> has no ABC decoration inverse; skipped"},
        {"<slide/>", {"musicxml-slide-start-solid-1"}, ""},
        {"<glissando type=\"start\" line-type=\"wavy\">ab</glissando>",
         {"musicxml-glissando-start-wavy-1-hex-6162"},
         ""},
        {"<slide line-type=\"zigzag\"/>",
         {},
         "<slide type=\"start\" line-type=\"zigzag\" number=\"1\"> has no ABC decoration inverse; skipped"},
        {"<ornaments><wavy-line type=\"continue\" number=\"2\"/></ornaments>", {"musicxml-wavy-line-continue-2"}, ""},
        {"<ornaments><wavy-line number=\"x\"/></ornaments>",
         {},
         "<wavy-line type=\"start\" number=\"x\"> has no ABC decoration inverse; skipped"},
        {"<technical><accent/></technical><articulations><staccatissimo/><strong-accent/></articulations>",
         {"accent", "wedge", "marcato"},
         ""},
        {"<fermata type=\"upright\"/><fermata type=\"inverted\"/><fermata/><arpeggiate/><tied type=\"start\"/>",
         {"fermata", "invertedfermata", "fermata", "arpeggio"},
         ""},
        {"<ornaments><schleifer/></ornaments>", {}, "<schleifer> has no ABC decoration inverse; skipped"},
        {"<dynamics placement=\"below\"><fp/></dynamics><accent/>",
         {"fp"},
         "<accent> has no ABC decoration inverse; skipped"},
        {"<dynamics><other-dynamics>pi\u00f9 p</other-dynamics><sfz/></dynamics>",
         {"sfz"},
         "<dynamics> child <other-dynamics> has no ABC decoration inverse; skipped"},
        {"<non-arpeggiate/>", {}, "<non-arpeggiate> has no ABC decoration inverse; skipped"},
    };
    for (const Case& c : cases) {
        // The table's strings are the content of one `<notations>` element on a single note, so a
        // decoration in the result can only come from the row.
        const ReadScore read = measure(note_xml("C5", 1, "<notations>" + std::string(c.notations) + "</notations>"));
        EXPECT_EQ(decoration_names(read), c.names) << c.notations;
        EXPECT_EQ(messages_of(read.diagnostics),
                  c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{std::string(c.warning)})
            << c.notations;
    }
}

TEST(MusicXmlReadElements, AMeasuredTremoloKeepsItsTimeModification) {
    // A tremolo between two notes is often written with a 2:1 time modification. ABC has no place
    // for it, so it is appended to the carrier's name as "tm-2-1", actual notes first.
    const std::string modification =
        "<time-modification><actual-notes>2</actual-notes><normal-notes>1</normal-notes></time-modification>";
    const std::string tremolo = "<notations><ornaments><tremolo type=\"start\">3</tremolo></ornaments></notations>";
    EXPECT_EQ(decoration_names(measure(note_xml("C5", 1, modification + tremolo))),
              std::vector<std::string>{"musicxml-tremolo-start-3-tm-2-1"});
    // Without a modification the suffix is missing altogether; no 1-1 is made up.
    EXPECT_EQ(decoration_names(measure(note_xml("C5", 1, tremolo))),
              std::vector<std::string>{"musicxml-tremolo-start-3"});
}

TEST(MusicXmlReadElements, EveryNotationsElementOfANoteIsRead) {
    // A note may have several `<notations>` elements. Reading only the first would lose the accent
    // and the tie, which stand in the second.
    const ReadScore read = measure(
        note_xml("C5", 1,
                 "<notations><articulations><staccato/></articulations></notations><notations><tied type=\"start\"/>"
                 "<articulations><accent/></articulations></notations>"));
    EXPECT_EQ(decoration_names(read), (std::vector<std::string>{"staccato", "accent"}));
    EXPECT_EQ(first_note(read).attachments.ties.size(), 1U);
}

TEST(MusicXmlReadElements, TupletDisplayDetailsTravelAsOneCarrier) {
    // The note gets a 3:2 time modification in every case, so the cases differ only in what the
    // `<tuplet>` element says about its display.
    const auto carrier = [](std::string_view tuplet) {
        const std::string modification =
            "<time-modification><actual-notes>3</actual-notes><normal-notes>2</normal-notes></time-modification>";
        return measure(note_xml("C5", 1, modification + "<notations>" + std::string(tuplet) + "</notations>"));
    };
    // The bracket attribute alone is worth a carrier, since the ratio by itself does not say that
    // the bracket is hidden.
    EXPECT_EQ(decoration_names(carrier("<tuplet type=\"start\" bracket=\"no\"/>")),
              std::vector<std::string>{"musicxml-tuplet-detail-v1-bno"});
    // "bnone" says that no bracket attribute was given, as opposed to "bno", where it says no.
    // Each side then gives its number, its note type and a count of its dots: the actual side has
    // none, the normal side has two.
    EXPECT_EQ(decoration_names(carrier(
                  "<tuplet type=\"start\"><tuplet-actual><tuplet-number>3</tuplet-number><tuplet-type>eighth"
                  "</tuplet-type></tuplet-actual><tuplet-normal><tuplet-number>2</tuplet-number><tuplet-type>eighth"
                  "</tuplet-type><tuplet-dot/><tuplet-dot/></tuplet-normal></tuplet>")),
              std::vector<std::string>{"musicxml-tuplet-detail-v1-bnone-a3-eighth-0-n2-eighth-2"});

    // The carrier needs both sides or neither. With the actual side alone nothing is attached, and
    // one message reports the loss.
    const ReadScore only_actual = carrier(
        "<tuplet type=\"start\"><tuplet-actual><tuplet-number>3</tuplet-number><tuplet-type>eighth</tuplet-type>"
        "</tuplet-actual></tuplet>");
    EXPECT_TRUE(decoration_names(only_actual).empty());
    EXPECT_EQ(messages_of(only_actual.diagnostics),
              std::vector<std::string>{"<tuplet> display metadata has no ABC carrier inverse; skipped"});
    // A side without its note type is incomplete, and the message names the element at fault
    // instead of the whole tuplet.
    const ReadScore no_type =
        carrier("<tuplet type=\"start\"><tuplet-actual><tuplet-number>3</tuplet-number></tuplet-actual></tuplet>");
    EXPECT_EQ(messages_of(no_type.diagnostics),
              std::vector<std::string>{"<tuplet-actual> is missing tuplet-number or tuplet-type; skipped"});
    // A tuplet of 0 notes and a type name with a capital letter are values the carrier cannot
    // hold, so none is written even though both sides are present.
    EXPECT_TRUE(decoration_names(
                    carrier("<tuplet type=\"start\"><tuplet-actual><tuplet-number>0</tuplet-number><tuplet-type>Eighth"
                            "</tuplet-type></tuplet-actual><tuplet-normal><tuplet-number>2</tuplet-number><tuplet-type>"
                            "eighth</tuplet-type></tuplet-normal></tuplet>"))
                    .empty());
}

std::optional<model::TempoModel> header_tempo(std::string_view direction) {
    // The note follows the direction because only a tempo before the first note belongs to the
    // header; a later one becomes an event of the voice.
    return measure(std::string(direction) + note_xml("C4", 1)).score.metadata.tempo;
}

TEST(MusicXmlReadElements, TempoMarksAndSoundTempi) {
    // The dot adds half of the quarter: 1/4 + 1/8 = 3/8 of a whole note. A written metronome mark
    // is shown, so it is not marked as sound only.
    const auto metronome = header_tempo(
        "<direction><direction-type><metronome><beat-unit>quarter</beat-unit><beat-unit-dot/><per-minute>60"
        "</per-minute></metronome></direction-type></direction>");
    ASSERT_TRUE(metronome && metronome->beat);
    EXPECT_EQ(*metronome->beat, (Fraction{3, 8}));
    EXPECT_EQ(metronome->bpm, 60U);
    EXPECT_FALSE(metronome->sound_only);

    // Runs of spaces shrink to one, outer spaces go, and the words of the two direction types are
    // joined with a single space. Words give no beat, so the tempo is text only.
    const auto words = header_tempo(
        "<direction><direction-type><words>  Allegro   con  brio </words></direction-type><direction-type><words>"
        "ma non troppo</words></direction-type></direction>");
    EXPECT_EQ(words->text, "Allegro con brio ma non troppo");
    EXPECT_FALSE(words->beat);

    // An empty `bpm` means that the value is refused and no tempo is expected.
    struct Case {
        std::string_view sound;
        std::optional<std::uint32_t> bpm;
        std::string_view warning;
    };
    // ABC tempi are whole numbers, so 120.5 is rounded up to 121. The limit is that of an unsigned
    // 32-bit integer and is tested after rounding: 4294967295.4 rounds down to the largest value
    // and passes, while 4294967296 does not. Negative zero is an ordinary 0 without a message; -1,
    // infinity and NaN are refused.
    const Case cases[] = {
        {"120.5", 121, "<sound tempo> `120.5` has fractional BPM; rounded to 121 for ABC Q:"},
        {"4294967295.4", 4294967295U,
         "<sound tempo> `4294967295.4` has fractional BPM; rounded to 4294967295 for ABC Q:"},
        {"4294967296", {}, "<sound tempo> `4294967296` is too large for ABC tempo BPM"},
        {"-0", 0, ""},
        {"-1", {}, "<sound tempo> `-1` is not a non-negative finite number"},
        {"inf", {}, "<sound tempo> `inf` is not a non-negative finite number"},
        {"NaN", {}, "<sound tempo> `NaN` is not a non-negative finite number"},
    };
    // A sound written directly in the measure reads as one inside a direction.
    for (const bool bare : {false, true}) {
        for (const Case& c : cases) {
            const std::string sound = "<sound tempo=\"" + std::string(c.sound) + "\"/>";
            const ReadScore read = measure((bare ? sound : "<direction>" + sound + "</direction>") + note_xml("C4", 1));
            const auto& tempo = read.score.metadata.tempo;
            // The speed counts only together with a beat, so a tempo without one would show up
            // here as missing.
            EXPECT_EQ(tempo && tempo->beat ? std::optional(tempo->bpm) : std::nullopt, c.bpm) << sound << bare;
            if (tempo) {
                // A tempo from a sound element is meant for playback and must not be printed as a
                // mark.
                EXPECT_TRUE(tempo->sound_only) << sound << bare;
            }
            EXPECT_EQ(messages_of(read.diagnostics),
                      c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{std::string(c.warning)})
                << sound << bare;
        }
    }
    // A sound that sets only the loudness has no tempo to give, so the header must stay without
    // one.
    EXPECT_FALSE(measure("<sound dynamics=\"80\"/>" + note_xml("C4", 1)).score.metadata.tempo);

    // The metronome's unit is not recognised, but the same direction has a sound tempo. Refusing
    // the mark must not stop the reader from using the sound.
    const ReadScore breve = measure(
        "<direction><direction-type><metronome><beat-unit>breve</beat-unit><per-minute>60</per-minute></metronome>"
        "</direction-type><sound tempo=\"60\"/></direction>" +
        note_xml("C4", 1));
    EXPECT_EQ(messages_of(breve.diagnostics),
              std::vector<std::string>{"<beat-unit> `breve` is not a recognised note type; tempo ignored"});
    EXPECT_TRUE(breve.score.metadata.tempo->sound_only);
    // The sound tempo counts quarters, whatever unit the refused metronome named.
    EXPECT_EQ(*breve.score.metadata.tempo->beat, (Fraction{1, 4}));
}

TEST(MusicXmlReadElements, ATempoAfterTheFirstNoteIsAnEvent) {
    // The direction comes after the only note, so the header gets no tempo and the voice gets a
    // second event, placed at the end of that quarter.
    const ReadScore read = measure(note_xml("C4", 1) +
                                   "<direction><direction-type><metronome><beat-unit>half</beat-unit><per-minute>50"
                                   "</per-minute></metronome></direction-type></direction>");
    EXPECT_FALSE(read.score.metadata.tempo);
    const auto& events = first_voice(read).events;
    ASSERT_EQ(events.size(), 2U);
    EXPECT_EQ(std::get<model::TempoModel>(events[1].kind).bpm, 50U);
    EXPECT_EQ(events[1].start, (Fraction{1, 4}));

    // The same holds for a bare sound element between two notes: it takes the time reached so far,
    // 1/4, and takes up no time itself, so it stands between the notes in the list.
    const ReadScore bare = measure(note_xml("C4", 1) + "<sound tempo=\"96\"/>" + note_xml("D4", 1));
    EXPECT_FALSE(bare.score.metadata.tempo);
    const auto& bare_events = first_voice(bare).events;
    ASSERT_EQ(bare_events.size(), 3U);
    const auto& bare_tempo = std::get<model::TempoModel>(bare_events[1].kind);
    EXPECT_EQ(bare_tempo.bpm, 96U);
    EXPECT_TRUE(bare_tempo.sound_only);
    EXPECT_EQ(bare_events[1].start, (Fraction{1, 4}));
}

// Lists the chord symbols of the first note, each with what is remembered of the MusicXML kind
// text. No suffix means that nothing was stored, because the symbol says it all; the two suffixes
// tell an absent kind text from one that differs from the symbol.
std::vector<std::string> chord_symbols(const ReadScore& read) {
    std::vector<std::string> texts;
    for (const auto& symbol : first_note(read).attachments.chord_symbols) {
        std::string kind;
        if (symbol.harmony_kind_text) {
            // Both alternatives exist so that an absent text can be written back as absent; only
            // `KindText` has a text to read.
            kind = std::holds_alternative<model::EmptyKindText>(*symbol.harmony_kind_text)
                       ? " (no kind text)"
                       : " (kind text " + std::get<model::KindText>(*symbol.harmony_kind_text).text + ")";
        }
        texts.push_back(symbol.text + kind);
    }
    return texts;
}

TEST(MusicXmlReadElements, HarmoniesBecomeChordSymbolTexts) {
    struct Case {
        std::string_view harmony;
        std::vector<std::string> texts;
        std::string_view warning;
    };
    // A written text that is the whole chord is used as it is. Without one, the symbol is built
    // from root, quality, degrees and bass: D, b, m7, b9 and /A give "Dbm7b9/A". An unknown
    // quality leaves the bare root. "-7" lacks the root, so the symbol becomes "Em7" and the text
    // is stored beside it. What ABC cannot say, such as an inversion, is reported without losing
    // the chord; without a root or a kind nothing can be built, except for "N.C.", which needs no
    // root.
    const Case cases[] = {
        {"<root><root-step>D</root-step></root><kind text=\"Dm7\">minor-seventh</kind>", {"Dm7"}, ""},
        {"<root><root-step>D</root-step><root-alter>-1</root-alter></root><kind>minor-seventh</kind><degree>"
         "<degree-value>9</degree-value><degree-alter>-1</degree-alter><degree-type>add</degree-type></degree>"
         "<bass><bass-step>A</bass-step></bass>",
         {"Dbm7b9/A (no kind text)"},
         ""},
        {"<root><root-step>D</root-step><root-alter>-1</root-alter></root><kind>pedal</kind>",
         {"Db (no kind text)"},
         "textless <harmony> <kind> `pedal` is not a known quality; emitting the bare root (the kind@text carrier "
         "preserves the label)"},
        {"<root><root-step>C</root-step><root-alter>2</root-alter></root><kind>major</kind><degree><degree-value>5"
         "</degree-value><degree-alter>0</degree-alter><degree-type>subtract</degree-type></degree>",
         {"C## (no kind text)"},
         "<degree> taking away the 5 has no ABC chord form; skipped"},
        {"<root><root-step>F</root-step><root-alter>1</root-alter></root><kind>major</kind><inversion>2</inversion>",
         {"F# (no kind text)"},
         "<inversion> `2` has no ABC chord form; the chord is written in root position"},
        {"<root><root-step>G</root-step></root><kind text=\"G\">major</kind><frame><frame-strings>6</frame-strings>"
         "<frame-frets>4</frame-frets></frame>",
         {"G"},
         "<frame> (a chord diagram) has no ABC form; skipped"},
        {"<root><root-step>E</root-step></root><kind text=\"-7\">minor-seventh</kind>", {"Em7 (kind text -7)"}, ""},
        {"<kind text=\"N.C.\">none</kind>", {"N.C."}, ""},
        {"<kind>major</kind>", {}, "textless <harmony> has no <root>; chord symbol not reconstructed"},
        {"<root><root-step>D</root-step></root>",
         {},
         "textless <harmony> has no <kind>; chord symbol not reconstructed"},
    };
    for (const Case& c : cases) {
        // The harmony stands before the note in the measure and is attached to the note that
        // follows it.
        const ReadScore read = measure("<harmony>" + std::string(c.harmony) + "</harmony>" + note_xml("C4", 1));
        EXPECT_EQ(chord_symbols(read), c.texts) << c.harmony;
        EXPECT_EQ(messages_of(read.diagnostics),
                  c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{std::string(c.warning)})
            << c.harmony;
    }
}

// The same word takes three forms, depending on what surrounds it. Without a voice it concerns the
// whole score and is a tempo; with a voice it belongs to a note; a placement then makes it an
// annotation instead of a chord symbol.
TEST(MusicXmlReadElements, WordsBecomeTempoTextsChordSymbolsOrAnnotations) {
    const std::string words = "<direction-type><words>Allegro</words></direction-type>";
    EXPECT_EQ(header_tempo("<direction>" + words + "</direction>")->text, "Allegro");
    // A voice but no placement: the word is written like a chord symbol, which in ABC is a quoted
    // text without a position sign.
    const ReadScore plain = measure("<direction>" + words + "<voice>1</voice></direction>" + note_xml("C4", 1));
    EXPECT_EQ(chord_symbols(plain), std::vector<std::string>{"Allegro"});
    const ReadScore above =
        measure("<direction placement=\"above\">" + words + "<voice>1</voice></direction>" + note_xml("C4", 1));
    ASSERT_EQ(first_note(above).attachments.annotations.size(), 1U);
    // The caret is the ABC sign for a text above the note. It is part of the stored text, and the
    // placement is stored beside it as well.
    EXPECT_EQ(first_note(above).attachments.annotations[0].text, "^Allegro");
    EXPECT_EQ(first_note(above).attachments.annotations[0].placement, model::TextPlacement::Above);
}

TEST(MusicXmlReadElements, DynamicsHairpinsAndRehearsalMarks) {
    // Each direction stands before the note it should mark. The second one mixes kinds that are
    // kept with kinds that are not, and the third holds a rehearsal mark among other content.
    const ReadScore read = measure(
        "<direction placement=\"below\"><direction-type><wedge type=\"diminuendo\"/></direction-type></direction>" +
        note_xml("C4", 1) +
        "<direction><direction-type><wedge type=\"stop\"/><dynamics><sfffz/><mf/></dynamics><wedge type=\"up\"/>"
        "</direction-type></direction>" +
        note_xml("D4", 1) +
        "<direction><direction-type><words>dolce</words><dynamics><p/></dynamics><rehearsal>B</rehearsal>"
        "</direction-type></direction>" +
        note_xml("E4", 1));
    const auto events = sounding_events(first_voice(read));
    ASSERT_EQ(events.size(), 3U);
    EXPECT_EQ(events[0]->attachments.decorations.at(0).name, "diminuendo(");
    // The direction's placement is passed on to the decoration made from it.
    EXPECT_EQ(events[0]->attachments.decorations.at(0).placement, model::Placement::Below);
    std::vector<std::string> second;
    for (const auto& decoration : events[1]->attachments.decorations) {
        second.push_back(decoration.name);
    }
    // The refused dynamic and the refused wedge leave no gap: the marks around them are kept in
    // document order.
    EXPECT_EQ(second, (std::vector<std::string>{"crescendo)", "mf"}));
    // A direction with a rehearsal mark becomes a part label and nothing else, so the words and
    // the dynamic beside it leave nothing on the note.
    EXPECT_TRUE(events[2]->attachments.decorations.empty());
    EXPECT_TRUE(events[2]->attachments.annotations.empty());
    // Messages follow the order of the elements, and the third direction adds none.
    EXPECT_EQ(messages_of(read.diagnostics),
              (std::vector<std::string>{"<dynamics> child <sfffz> has no ABC decoration inverse; skipped",
                                        "<wedge type=\"up\"> has no ABC decoration inverse; skipped"}));
    const auto& all = first_voice(read).events;
    // The label is an event of its own and makes no sound, so it has to be looked for among all
    // the events of the voice.
    const auto label = std::find_if(all.begin(), all.end(), [](const model::TimedEvent& event) {
        return std::holds_alternative<model::PartLabelEvent>(event.kind);
    });
    ASSERT_NE(label, all.end());
    EXPECT_EQ(std::get<model::PartLabelEvent>(label->kind).text, "B");
}

TEST(MusicXmlReadElements, AJumpInItsOwnWordsIsItsDecorationAndAJumpNoDecorationCarriesIsReported) {
    struct Case {
        // The elements placed in front of the note, either a direction or a bare sound.
        std::string_view before_note;
        std::vector<std::string> marks;  ///< the note's decorations, then its annotations
        std::string_view warning;
    };
    // A jump becomes a decoration when the direction shows just the words or signs that belong to
    // it, as "Fine" does, or "Da" followed by the coda sign. When the words say something else,
    // they stay as an annotation and the jump in the sound element is reported, because no
    // decoration plays it. The loudness given beside a da capo raises no message.
    const Case cases[] = {
        // Without a voice the words would be a tempo; with the jump's own words they are the jump.
        {"<direction><direction-type><words>Fine</words></direction-type><sound fine=\"yes\"/></direction>",
         {"fine"},
         ""},
        {"<direction placement=\"below\"><direction-type><words>Da</words></direction-type><direction-type><coda/>"
         "</direction-type><sound tocoda=\"c\"/></direction>",
         {"dacoda"},
         ""},
        {"<direction><direction-type><segno/></direction-type><sound segno=\"A\"/></direction>", {"segno"}, ""},
        {"<direction placement=\"above\"><direction-type><words>D.S. al Coda</words></direction-type><voice>1</voice>"
         "<sound dalsegno=\"A\"/></direction>",
         {"^D.S. al Coda"},
         "<sound dalsegno=\"A\"> has no ABC decoration inverse; skipped"},
        {"<direction placement=\"above\"><direction-type><words>here</words></direction-type><voice>1</voice>"
         "<sound coda=\"B\"/></direction>",
         {"^here"},
         "<sound coda=\"B\"> has no ABC decoration inverse; skipped"},
        {"<sound dacapo=\"yes\" dynamics=\"80\"/>",
         {},
         "<sound dacapo=\"yes\"> has no ABC decoration inverse; skipped"},
        // A da capo that says no is no jump: its words stay words, and nothing is lost.
        {"<direction placement=\"above\"><direction-type><words>D.C.</words></direction-type><voice>1</voice>"
         "<sound dacapo=\"no\"/></direction>",
         {"^D.C."},
         ""},
        {"<sound dacapo=\"no\"/>", {}, ""},
    };
    for (const Case& c : cases) {
        const ReadScore read = measure(std::string(c.before_note) + note_xml("C4", 1));
        const auto& attachments = first_note(read).attachments;
        // Decorations and annotations go into one list, so a row shows both that the jump was
        // recognised and that its words were not written a second time.
        std::vector<std::string> marks;
        for (const auto& decoration : attachments.decorations) {
            marks.push_back(decoration.name);
        }
        for (const auto& annotation : attachments.annotations) {
            marks.push_back(annotation.text);
        }
        EXPECT_EQ(marks, c.marks) << c.before_note;
        EXPECT_EQ(messages_of(read.diagnostics),
                  c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{std::string(c.warning)})
            << c.before_note;
    }
}

TEST(MusicXmlReadElements, ADynamicBetweenGraceNotesBelongsToTheFirstOfThem) {
    // The grace notes have no duration, only a type, and are gathered in front of the next main
    // note.
    const std::string grace = "<note><grace/><pitch><step>D</step><octave>5</octave></pitch><type>16th</type></note>";
    // The dynamic comes after the first grace note in the document, but the grace notes form one
    // group, and the mark goes to the start of that group.
    const ReadScore read =
        measure(grace + "<direction><direction-type><dynamics><p/></dynamics></direction-type></direction>" + grace +
                note_xml("C5", 1));
    const auto& event = first_note(read);
    // The main note must stay bare; otherwise the dynamic would sound later than written, or
    // twice.
    EXPECT_TRUE(event.attachments.decorations.empty());
    const auto& first_grace = std::get<model::GraceNoteEvent>(event.attachments.grace_groups.at(0).events.at(0).kind);
    EXPECT_EQ(first_grace.decorations.at(0).name, "p");
}

TEST(MusicXmlReadElements, BarlinesTakeTheirKindAndPlace) {
    // Four barlines: two on the right, one on the left written after them, and one without a
    // location. The extra details on them, such as the fermata and the segno, have no place in a
    // barline and must not keep it from being read.
    const ReadScore read = measure(
        note_xml("C4", 1) +
        "<barline location=\"right\"><bar-style>light-heavy</bar-style><repeat direction=\"backward\" times=\"3\"/>"
        "</barline><barline location=\"right\" segno=\"A\"><bar-style>dashed</bar-style><fermata/></barline>"
        "<barline location=\"left\"><bar-style>heavy-light</bar-style><repeat direction=\"forward\"/></barline>"
        "<barline><bar-style>regular</bar-style></barline>");
    const auto& barlines = first_voice(read).measures.at(0).barlines;
    ASSERT_EQ(barlines.size(), 3U);
    // The repeat decides the kind, not the style: light-heavy with a backward repeat is the end of
    // a repeated section.
    EXPECT_EQ(barlines[0].kind, model::BarlineKind::RepeatEnd);
    // The span's start gives the barline's place in the measure: 0 is the left edge, and barlines
    // on the right count on from 1. The left one has 0 although it comes third in the list, which
    // keeps the document's order.
    EXPECT_EQ(barlines[0].span.start, 1U);
    EXPECT_EQ(barlines[1].kind, model::BarlineKind::Dashed);
    EXPECT_EQ(barlines[1].span.start, 2U);
    EXPECT_EQ(barlines[2].kind, model::BarlineKind::RepeatStart);
    EXPECT_EQ(barlines[2].span.start, 0U);
    // A plain barline with a regular style and no repeat has no kind of its own, which is why only
    // three of the four are in the list.
    EXPECT_EQ(messages_of(read.diagnostics),
              (std::vector<std::string>{
                  "<repeat times=\"3\"> has no ABC form; the section is played twice",
                  "<barline> child <fermata> has no ABC form; skipped",
                  "<barline segno=\"A\"> has no ABC decoration inverse; skipped",
                  "<barline location=\"\"> bar-style \"regular\" / repeat \"\" has no BarlineKind inverse; ignored"}));
}

TEST(MusicXmlReadElements, AttributesInsideAPart) {
    // Three measures: the first sets a transposition, the second repeats it with a key change and
    // a rest of one measure, and the third has a rest of four.
    const ReadScore read = read_xml(one_part(
        "<measure><attributes><divisions>1</divisions><transpose><chromatic>-2</chromatic></transpose></attributes>" +
        note_xml("C4", 1) +
        "</measure><measure><attributes><measure-style><multiple-rest>1</multiple-rest>"
        "</measure-style><transpose><chromatic>-2</chromatic></transpose><key><fifths>1</fifths></key></attributes>"
        "<note><rest/><duration>1</duration></note></measure><measure><attributes><measure-style><multiple-rest>4"
        "</multiple-rest></measure-style></attributes><note><rest/><duration>1</duration></note></measure>"));
    const auto& voice = first_voice(read);
    // The transposition of the first measure belongs to the whole voice. The later one is reported
    // as having no event form, even though its value is the same.
    EXPECT_EQ(voice.midi_transpose, -2);
    // A multiple rest over a single measure is an ordinary rest and leaves the field unset; from
    // the third measure the count of 4 is kept.
    EXPECT_FALSE(voice.measures.at(1).multi_rest);
    EXPECT_EQ(voice.measures.at(2).multi_rest, 4U);
    EXPECT_EQ(
        messages_of(read.diagnostics),
        std::vector<std::string>{"<attributes> child <transpose> mid-measure has no Score event inverse; skipped"});
    // Unlike the transposition, a later key change does have an event, so it is found in the voice
    // and not reported.
    EXPECT_TRUE(std::any_of(voice.events.begin(), voice.events.end(), [](const model::TimedEvent& event) {
        return std::holds_alternative<model::KeySignatureModel>(event.kind);
    }));
}

TEST(MusicXmlReadElements, AHiddenCueNoteKeepsItsTimeAsAHiddenRestAndOtherCueOrHiddenNotesAreReported) {
    // A hidden cue chord of a tied A3 and A4, then a shown A4, a cue D4 and a hidden E4, a quarter each.
    const auto note = [](std::string_view head, std::string_view step, int octave, std::string_view tail = "") {
        return "<note" + std::string(head) + "><pitch><step>" + std::string(step) + "</step><octave>" +
               std::to_string(octave) + "</octave></pitch><duration>1</duration>" + std::string(tail) + "</note>";
    };
    const AbcRoundTrip trip = through_abc(
        one_part("<measure number=\"1\"><attributes><divisions>1</divisions></attributes>" +
                 note(" print-object=\"no\"><cue/", "A", 3, "<notations><tied type=\"start\"/></notations>") +
                 note(" print-object=\"no\"><cue/><chord/", "A", 4, "<notations><tied type=\"start\"/></notations>") +
                 note("", "A", 4) + note("><cue/", "D", 4) + note(" print-object=\"no\"", "E", 4) + "</measure>"));
    std::vector<std::string> events;
    // Rests are written with their visibility, length and ties, notes with their letter alone: the
    // test is about what became of the hidden cue chord, and the notes only show what follows it.
    for (const auto& event : trip.read.score.parts.at(0).voices.at(0).events) {
        if (const auto* rest = std::get_if<model::RestEvent>(&event.kind)) {
            events.push_back(
                std::string(rest->invisible ? "hidden rest " : "rest ") + std::to_string(event.duration.numerator) +
                "/" + std::to_string(event.duration.denominator) + (event.attachments.ties.empty() ? "" : " tied"));
        } else if (const auto* note = std::get_if<model::NoteEvent>(&event.kind)) {
            events.push_back(std::string(1, static_cast<char>(note->letter)));
        }
    }
    // Both notes of the hidden cue chord collapse into one hidden rest of a quarter. Their ties go
    // with them, because a rest cannot be tied, and the shown A4 after it is not joined to
    // anything.
    EXPECT_EQ(events, (std::vector<std::string>{"hidden rest 1/4", "A", "D", "E"}));
    // The hidden cue chord is not reported, since a hidden rest stands for it fully. The other two
    // change their look or sound: the cue D4 becomes a full note, and the hidden E4 is shown.
    EXPECT_EQ(messages_of(trip.read.diagnostics),
              (std::vector<std::string>{"a cue <note> is written as a full note that sounds; ABC has no cue notes",
                                        "a hidden <note> is written as a note that shows; ABC hides only rests"}));
    // In ABC a small x is a rest that is not printed. It has the length of a quarter like the
    // notes, so they keep their places in the measure.
    EXPECT_NE(trip.abc.find("x2 A2 D2 E2"), std::string::npos) << trip.abc;
}

TEST(MusicXmlReadElements, TiesAndWordsThatAbcGivesOnlyToMainNotesAreReportedElsewhere) {
    // Left without its closing tag on purpose: each row adds its own content and then closes the
    // note.
    const std::string grace = "<note><grace/><pitch><step>D</step><octave>5</octave></pitch><type>16th</type>";
    const struct {
        std::string_view content;
        std::string_view warning;
    } cases[] = {
        {"<notations><tied type=\"start\"/></notations></note>", "<tied> on a grace note has no ABC inverse; skipped"},
        {"<lyric><text>la</text></lyric></note>",
         "a <lyric> on a grace note has no ABC inverse; ABC words go with notes"},
    };
    for (const auto& c : cases) {
        // The main note after the grace note has neither tie nor lyric, so the single message can
        // only concern the grace note.
        const ReadScore read = measure(grace + std::string(c.content) + note_xml("C5", 1));
        EXPECT_EQ(messages_of(read.diagnostics), std::vector<std::string>{std::string(c.warning)}) << c.content;
    }
    // Two rests, one message: a lyric with a text loses a word and is reported, while one that
    // only extends the word before it has nothing to lose.
    EXPECT_EQ(messages_of(measure("<note><rest/><duration>1</duration><lyric><text>C</text></lyric></note>"
                                  "<note><rest/><duration>1</duration><lyric><extend/></lyric></note>")
                              .diagnostics),
              std::vector<std::string>{"a <lyric> on a rest has no ABC inverse; ABC words go with notes"});
}

TEST(MusicXmlReadElements, APartHasTheKeyOfItsFirstStaffAndAnotherStaffsKeyIsReported) {
    // Builds one key for each of the two staves, by number, so the calls below show at a glance
    // where the staves agree.
    const auto keys = [](int first, int second) {
        return "<key number=\"1\"><fifths>" + std::to_string(first) + "</fifths></key><key number=\"2\"><fifths>" +
               std::to_string(second) + "</fifths></key>";
    };
    // Three pairs of keys: 0 and 2 at the start, -1 and -1 in the second measure, then 3 and 1
    // between its two notes. The staves differ in the first and the last pair only.
    const ReadScore read = read_xml(one_part(
        "<measure number=\"1\"><attributes><divisions>1</divisions>" + keys(0, 2) + "<staves>2</staves></attributes>" +
        note_xml("C5", 1, "<staff>1</staff>") + "</measure><measure number=\"2\"><attributes>" + keys(-1, -1) +
        "</attributes>" + note_xml("C5", 1, "<staff>1</staff>") + "<attributes>" + keys(3, 1) + "</attributes>" +
        note_xml("C5", 1, "<staff>1</staff>") + "</measure>"));
    EXPECT_EQ(read.score.metadata.key->fifths, 0);
    std::vector<int> changes;
    for (const auto& event : first_voice(read).events) {
        if (const auto* key = std::get_if<model::KeySignatureModel>(&event.kind)) {
            changes.push_back(key->fifths);
        }
    }
    // Only the first staff's keys become events. The opening 0 is in the header and is not
    // repeated here, and the values 2 and 1 of the second staff appear nowhere.
    EXPECT_EQ(changes, (std::vector<int>{-1, 3}));
    const std::string message =
        "<key number=\"2\"> differs from the part's first key; ABC writes one key for all its staves, the notes keep "
        "their pitches";
    // Once for each place where the staves differ, so twice; the agreeing pair in between is
    // silent.
    EXPECT_EQ(messages_of(read.diagnostics), (std::vector<std::string>{message, message}));
}

TEST(MusicXmlReadElements, HeadsStavesNotationStylesAndFiguresAbcWritesPlainAreReported) {
    // A row puts its element either on the note or in the attributes and leaves the other empty.
    const struct {
        std::string_view note;
        std::string_view attributes;
        std::string_view warning;
    } cases[] = {
        {"<notehead>normal</notehead>", "", ""},
        {"<notehead>x</notehead>", "", "<notehead> `x` has no ABC form; written as a plain head"},
        {"<notehead parentheses=\"yes\">normal</notehead>", "",
         "<notehead> `normal` in parentheses has no ABC form; written as a plain head"},
        {"", "<staff-details><staff-lines>5</staff-lines></staff-details>", ""},
        {"", "<staff-details><staff-lines>1</staff-lines></staff-details>",
         "<staff-lines> `1` has no ABC form; the staff is written with five lines"},
        {"", "<measure-style><slash type=\"start\"/></measure-style>",
         "<measure-style> child <slash> has no ABC form; skipped"},
        {"<figured-bass><figure><figure-number>6</figure-number></figure></figured-bass>", "",
         "<figured-bass> has no ABC form; skipped"},
    };
    // The rows with a normal head and with five staff lines are the counterparts: they ask for
    // what ABC writes anyway, so nothing may be reported.
    for (const auto& c : cases) {
        // A figured bass stands in the measure before its note; every other case is inside the note.
        const bool figures = c.note.starts_with("<figured-bass>");
        const ReadScore read =
            measure(figures ? std::string(c.note) + note_xml("C5", 1) : note_xml("C5", 1, c.note), c.attributes);
        EXPECT_EQ(messages_of(read.diagnostics),
                  c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{std::string(c.warning)})
            << c.note << c.attributes;
        // Whatever the row asked for, the note itself must survive.
        EXPECT_EQ(note_facts(first_voice(read)).size(), 1U);
    }
}

TEST(MusicXmlReadElements, ATranspositionCountsItsOctaveChangeInSemitones) {
    // `semitones` is the sum expected in the model; no value means that the whole transposition is
    // dropped.
    const struct {
        std::string_view transpose;
        std::optional<int> semitones;
        std::string_view warning;
    } cases[] = {
        {"<chromatic>-2</chromatic>", -2, ""},
        {"<diatonic>0</diatonic><chromatic>0</chromatic><octave-change>1</octave-change>", 12, ""},
        {"<diatonic>-1</diatonic><chromatic>-2</chromatic><octave-change>-1</octave-change>", -14, ""},
        {"<chromatic>-2</chromatic><octave-change>one</octave-change>", -2,
         "<octave-change> `one` is not a valid signed integer"},
        {"<chromatic>32767</chromatic><octave-change>1</octave-change>", std::nullopt,
         "<chromatic> `32767` with <octave-change> `1` is not an i16; transpose ignored"},
    };
    // An octave is 12 semitones, added to the chromatic steps: -2 with one octave down is -14. The
    // diatonic steps do not enter the sum. An octave change that is no number counts as none, so
    // -2 remains. 32767 + 12 is more than a signed 16-bit integer can hold, so the transposition
    // is ignored as a whole and not cut to the limit.
    for (const auto& c : cases) {
        const ReadScore read = measure(note_xml("C4", 1), "<transpose>" + std::string(c.transpose) + "</transpose>");
        const std::optional<std::int16_t> transpose = first_voice(read).midi_transpose;
        // Widened to an int so that it can be compared with the row, with a missing value kept as
        // missing.
        EXPECT_EQ(transpose ? std::optional<int>(*transpose) : std::nullopt, c.semitones) << c.transpose;
        EXPECT_EQ(messages_of(read.diagnostics),
                  c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{std::string(c.warning)})
            << c.transpose;
    }
    // An octave with no chromatic steps must not be taken for no transposition. The value goes
    // through the ABC text and has to come back as 12.
    const AbcRoundTrip trip = through_abc(
        one_part("<measure number=\"1\"><attributes><divisions>1</divisions><transpose><chromatic>0</chromatic>"
                 "<octave-change>1</octave-change></transpose></attributes>" +
                 note_xml("C5", 1) + "</measure>"));
    // An assertion, since the next line needs the compiled score; the ABC text is printed to show
    // what failed to compile.
    ASSERT_TRUE(trip.again.lowered.value.has_value()) << trip.abc;
    EXPECT_EQ(trip.again.voice().midi_transpose, 12) << trip.abc;
}

}  // namespace
}  // namespace orvik_test
