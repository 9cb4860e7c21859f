// Completing a read score for ABC: key texts, the score tempo as an event, marks moved from tempo and rehearsal
// marks, gaps filled, barline and ending events, accidentals that ABC's measure rule needs, grace slurs and ids.
#include <gtest/gtest.h>

#include "musicxml_read_support.h"

namespace orvik_test {
namespace {

using orvik_core::model::Fraction;
namespace model = orvik_core::model;
using orvik_core::musicxml::read::complete_score_for_abc;
using orvik_core::musicxml::read::key_display_for_abc;

/// A one-part score read from `measures` (divisions 1 unless they say otherwise) and completed.
ReadScore completed(std::string_view measures, std::string_view header = "") {
    // complete_score_for_abc changes the score it is given, so the tests see events that the file
    // does not contain, such as plain barlines and rests for gaps. The diagnostics stay those of
    // the reading.
    ReadScore read = read_xml(one_part(measures, header));
    complete_score_for_abc(read.score);
    return read;
}

const model::Voice& first_voice(const ReadScore& read) {
    return read.score.parts.at(0).voices.at(0);
}

/// The events of a voice as short words: "C4", "x1/4", "|0", "[1", "anchor", "K:G", ...
std::vector<std::string> shapes(const model::Voice& voice) {
    std::vector<std::string> words;
    for (const auto& event : voice.events) {
        std::visit(
            [&](const auto& kind) {
                using Kind = std::decay_t<decltype(kind)>;
                if constexpr (std::is_same_v<Kind, model::NoteEvent>) {
                    std::string word;
                    // The word shows the sign that is written out, not the alteration that sounds:
                    // an F sharp in G major is F4, and ^F4 appears where the sharp has to be
                    // spelled.
                    if (kind.written_accidental) {
                        word += std::string(orvik_core::to_abc::accidental_str(kind.written_accidental->code));
                    }
                    word += static_cast<char>(kind.letter);
                    words.push_back(word + std::to_string(kind.octave));
                } else if constexpr (std::is_same_v<Kind, model::RestEvent>) {
                    words.push_back(std::string(kind.invisible ? "x" : "z") + std::to_string(event.duration.numerator) +
                                    "/" + std::to_string(event.duration.denominator));
                } else if constexpr (std::is_same_v<Kind, model::MeasureBarline>) {
                    // The digit is the enumerator's value. In the tests below 0 is the plain
                    // barline, 4 the repeat start and 5 the repeat end, so renumbering the
                    // enumerators changes the expected words.
                    words.push_back("|" + std::to_string(static_cast<int>(kind.kind)));
                } else if constexpr (std::is_same_v<Kind, model::SpacerEvent>) {
                    words.emplace_back("anchor");
                } else if constexpr (std::is_same_v<Kind, model::EndingEvent>) {
                    words.emplace_back("[ending");
                } else if constexpr (std::is_same_v<Kind, model::KeySignatureModel>) {
                    words.push_back("K:" + kind.text);
                } else if constexpr (std::is_same_v<Kind, model::TempoModel>) {
                    words.emplace_back("Q");
                } else {
                    words.emplace_back("other");
                }
            },
            event.kind);
    }
    return words;
}

// Divisions are stated anew in each measure built here, so these measures can be strung together
// in any order and a duration of 1 remains a quarter.
std::string divided(std::string_view content) {
    return "<measure><attributes><divisions>1</divisions></attributes>" + std::string(content) + "</measure>";
}

TEST(MusicXmlComplete, KeyTexts) {
    struct Case {
        int fifths;
        std::vector<std::pair<char32_t, model::Accidental>> accidentals;
        std::string_view text;
    };
    const Case cases[] = {
        {2, {}, "D"},
        {-3, {}, "Eb"},
        {9, {}, "C#"},  // a key holds seven sharps at most, and the notes' accidentals count them
        {-8, {}, "Cb"},
        {-7, {}, "Cb"},
        {0, {{'F', model::Accidental::Sharp}, {'B', model::Accidental::Flat}}, "C ^f _b"},
    };
    for (const Case& c : cases) {
        // The cast is needed because a braced initializer does not accept the narrowing from int
        // to an eight-bit number.
        model::KeySignatureModel key{.fifths = static_cast<std::int8_t>(c.fifths)};
        for (const auto& [letter, accidental] : c.accidentals) {
            key.accidentals.push_back({.letter = letter, .accidental = accidental});
        }
        EXPECT_EQ(key_display_for_abc(key), c.text);
    }
    // The second measure has a key but no note, so the key follows the barline and an anchor
    // stands where the music would be. Two flats in minor give Gm; without the mode they would be
    // Bb.
    const ReadScore read = completed(divided(note_xml("C4", 1)) +
                                     "<measure><attributes><key><fifths>-2</fifths>"
                                     "<mode>minor</mode></key></attributes></measure>");
    // The mode names the tonic on the signature, so that it survives the way through ABC.
    EXPECT_EQ(shapes(first_voice(read)), (std::vector<std::string>{"C4", "|0", "K:Gm", "anchor"}));
}

TEST(MusicXmlComplete, OnlyASoundTempoBecomesTheFirstEvent) {
    const ReadScore sound = completed(divided("<direction><sound tempo=\"90\"/></direction>" + note_xml("C4", 1)));
    // A tempo that is merely sounded leaves the metadata and becomes an event ahead of the first
    // note. A printed metronome mark, below, stays in the metadata and the voice still starts with
    // its note.
    EXPECT_FALSE(sound.score.metadata.tempo);
    EXPECT_EQ(shapes(first_voice(sound)).front(), "Q");
    const ReadScore printed = completed(divided(
        "<direction><direction-type><metronome><beat-unit>quarter</beat-unit><per-minute>90</per-minute></metronome>"
        "</direction-type></direction>" +
        note_xml("C4", 1)));
    EXPECT_TRUE(printed.score.metadata.tempo);
    EXPECT_EQ(shapes(first_voice(printed)).front(), "C4");
}

TEST(MusicXmlComplete, MarksOfARehearsalMarkMoveToTheNextNoteOrRest) {
    const std::string coda =
        "<direction placement=\"above\"><direction-type><words>Coda</words></direction-type><voice>1</voice>"
        "</direction><direction><direction-type><rehearsal>A</rehearsal></direction-type></direction>";
    const ReadScore moved = completed(divided(note_xml("C4", 1) + coda +
                                              "<direction placement=\"above\"><direction-type><words>own</words>"
                                              "</direction-type><voice>1</voice></direction>"
                                              "<note><rest/><duration>1</duration></note>"));
    // Index 0 is the C and index 1 the rest, since rests count as sounding events here. The text
    // that waited through the rehearsal mark comes before the rest's own, in the order of the
    // file; the caret stands for the placement above.
    const auto rest = sounding_events(first_voice(moved)).at(1);
    ASSERT_EQ(rest->attachments.annotations.size(), 2U);
    EXPECT_EQ(rest->attachments.annotations[0].text, "^Coda");
    EXPECT_EQ(rest->attachments.annotations[1].text, "^own");

    // With no note or rest behind the rehearsal mark, the text has nowhere to go and stays on the
    // label event.
    const ReadScore kept = completed(divided(note_xml("C4", 1) + coda));
    const auto& events = first_voice(kept).events;
    const auto label = std::find_if(events.begin(), events.end(), [](const model::TimedEvent& event) {
        return std::holds_alternative<model::PartLabelEvent>(event.kind);
    });
    ASSERT_NE(label, events.end());
    EXPECT_EQ(label->attachments.annotations.at(0).text, "^Coda");
}

TEST(MusicXmlComplete, GapsBecomeInvisibleRestsAndEmptyMeasuresHoldAnAnchor) {
    const ReadScore read = completed(divided("<forward><duration>1</duration></forward>" + note_xml("C4", 1) +
                                             "<forward><duration>1</duration>"
                                             "</forward>") +
                                     "<measure><attributes><key><fifths>0</fifths></key></attributes></measure>" +
                                     divided(note_xml("D4", 1)));
    // The forwards before and after the C both become invisible quarter rests. The middle measure
    // holds nothing but a key, so it gets the anchor. Barlines stand between measures, and none
    // follows the last one.
    EXPECT_EQ(shapes(first_voice(read)),
              (std::vector<std::string>{"x1/4", "C4", "x1/4", "|0", "K:C", "anchor", "|0", "D4"}));
}

TEST(MusicXmlComplete, PlainBarlinesStandOnlyWhereNoOtherBarlineDoes) {
    const std::string repeat_end =
        "<barline location=\"right\"><bar-style>light-heavy</bar-style><repeat direction=\"backward\"/></barline>";
    const std::string repeat_start =
        "<barline location=\"left\"><bar-style>heavy-light</bar-style><repeat direction=\"forward\"/></barline>";
    const ReadScore read = completed(divided(note_xml("C4", 1)) + divided(note_xml("D4", 1) + repeat_end) +
                                     divided(note_xml("E4", 1)) + divided(repeat_start + note_xml("F4", 1)) +
                                     divided("<barline location=\"left\"><ending number=\"1\" type=\"start\"/>"
                                             "</barline>" +
                                             note_xml("G4", 1)));
    // A plain barline is left out where either neighbour supplies one: measure 2 ends with its own
    // repeat end, and the repeat start of measure 4 serves as the barline after measure 3. The
    // left barline of measure 5 carries just an ending, so the plain one stays and the ending
    // follows it.
    EXPECT_EQ(shapes(first_voice(read)),
              (std::vector<std::string>{"C4", "|0", "D4", "|5", "E4", "|4", "F4", "|0", "[ending", "G4"}));
}

TEST(MusicXmlComplete, AccidentalsFollowAbcsMeasureRule) {
    const std::string key = "<measure><attributes><divisions>1</divisions><key><fifths>1</fifths></key></attributes>";
    const ReadScore read =
        completed(key + note_xml("F#4", 1) + note_xml("F4", 1) + note_xml("F4", 1) + note_xml("F5", 1) + "</measure>" +
                  divided(note_xml("F4", 1) + note_xml("F#4", 1)));
    // G major has F sharp, so the first F is bare and the next needs a natural, which then holds
    // for the third. It does not reach the F an octave higher, which gets its own. The barline
    // cancels it, so the F natural of measure 2 is marked again, and the sharp after it has to be
    // written to undo that natural.
    EXPECT_EQ(shapes(first_voice(read)), (std::vector<std::string>{"F4", "=F4", "F4", "=F5", "|0", "=F4", "^F4"}));
}

TEST(MusicXmlComplete, AnOctaveClefLooksUpAccidentalsUnderTheWrittenOctave) {
    const ReadScore read = completed(
        "<measure><attributes><divisions>1</divisions><clef><sign>G</sign><line>2</line><clef-octave-change>-1"
        "</clef-octave-change></clef></attributes><note><grace/><pitch><step>G</step><alter>1</alter><octave>4"
        "</octave></pitch><type>eighth</type></note>" +
        note_xml("G4", 1) + note_xml("G#3", 1) + "</measure>");
    // Main notes are written an octave above where they sound, grace notes where they are: the grace's sharp
    // stands in the octave the G sharp below is written in, and carries to it.
    EXPECT_EQ(shapes(first_voice(read)), (std::vector<std::string>{"G4", "G3"}));
    const Lowered again = lower(orvik_core::to_abc::write_abc(read.score, false));
    EXPECT_EQ(note_facts(again.voice()), note_facts(first_voice(read)));
}

TEST(MusicXmlComplete, ATieToAnotherAlterationWritesItsAccidental) {
    // With one flat in the key, the B flat of measure 2 would need no sign if there were no tie
    // before it.
    const std::string key = "<measure><attributes><divisions>1</divisions><key><fifths>-1</fifths></key></attributes>";
    const ReadScore read =
        completed(key + note_xml("B4", 1, "<tie type=\"start\"/>") + "</measure>" + divided(note_xml("Bb4", 1)));
    // B natural tied on: ABC would carry the natural into the next measure, so the flat there is written out.
    EXPECT_EQ(shapes(first_voice(read)), (std::vector<std::string>{"=B4", "|0", "_B4"}));
}

TEST(MusicXmlComplete, GraceSlursOpenOnTheGroupUnlessTheyCloseInsideIt) {
    const auto grace = [](std::string_view pitch, std::string_view slurs) {
        return "<note><grace/><pitch><step>" + std::string(pitch) +
               "</step><octave>5</octave></pitch><type>16th"
               "</type><notations>" +
               std::string(slurs) + "</notations></note>";
    };
    const ReadScore read = completed(
        divided(grace("D", "<slur type=\"start\" number=\"1\"/>") + grace("E", "<slur type=\"start\" number=\"2\"/>") +
                grace("F", "<slur type=\"stop\" number=\"2\"/>") +
                note_xml("C5", 1, "<notations><slur type=\"stop\" number=\"1\"/></notations>")));
    // Slur 1 starts on the grace D but ends on the main note, so it moves from the D to the group.
    // Slur 2 ends on the grace F and stays on the E.
    const auto& group = sounding_events(first_voice(read)).at(0)->attachments.grace_groups.at(0);
    ASSERT_EQ(group.slurs.size(), 1U);
    EXPECT_EQ(group.slurs[0].id, 1U);
    EXPECT_TRUE(group.events[0].slurs.empty());
    EXPECT_EQ(group.events[1].slurs.size(), 1U);
    EXPECT_EQ(group.span.end, 1U);
    const std::string abc = orvik_core::to_abc::write_abc(read.score, false);
    // The slur of the group opens in front of the brace and closes behind the main note, while the
    // inner one lies wholly within the braces.
    EXPECT_NE(abc.find("({d(ef)}c2)"), std::string::npos) << abc;
}

TEST(MusicXmlComplete, TupletIdsAreUniqueInAVoiceAndSlursKeepTheirNumbers) {
    const std::string modification =
        "<time-modification><actual-notes>3</actual-notes><normal-notes>2</normal-notes></time-modification>";
    const auto triplet = [&](std::string_view first_extra) {
        return "<measure><attributes><divisions>3</divisions></attributes>" +
               note_xml(
                   "C5", 2,
                   modification + "<notations><tuplet type=\"start\"/>" + std::string(first_extra) + "</notations>") +
               note_xml("E5", 2, modification).insert(6, "<chord/>") + note_xml("D5", 2, modification) +
               note_xml("E5", 2, modification + "<notations><tuplet type=\"stop\"/></notations>") + "</measure>";
    };
    // The slur starts on the first chord and stops on the chord of the next measure. Neither end
    // states a number, which in MusicXML means number 1.
    const ReadScore read = read_xml(one_part(triplet("<slur type=\"start\"/>") + triplet("<slur type=\"stop\"/>")));
    ReadScore done = read;
    complete_score_for_abc(done.score);
    std::vector<std::uint32_t> ids;
    std::vector<std::uint32_t> slurs;
    for (const auto* event : sounding_events(first_voice(done))) {
        ids.push_back(event->attachments.tuplets.at(0).id);
        for (const auto& slur : event->attachments.slurs) {
            slurs.push_back(slur.id);
        }
        if (const auto* chord = std::get_if<model::ChordEvent>(&event->kind)) {
            // The upper tone of the chord holds its own copy of the tuplet mark, so renumbering
            // has to reach the members as well as the event.
            EXPECT_EQ(chord->members.at(1).attachments.tuplets.at(0).id, ids.back());
        }
    }
    // Three events a measure, the chord counting as one, share an id, and the second triplet gets
    // a new one. The two slur ends must not be renumbered in the same way: with different ids the
    // slur across the barline would fall apart.
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{1, 1, 1, 2, 2, 2}));
    EXPECT_EQ(slurs, (std::vector<std::uint32_t>{1, 1}));

    // The slur across the barline is still one slur in ABC.
    const Lowered again = lower(orvik_core::to_abc::write_abc(done.score, false));
    std::size_t slur_ends = 0;
    for (const auto& event : again.voice().events) {
        slur_ends += event.attachments.slurs.size();
    }
    EXPECT_EQ(slur_ends, 2U);
    EXPECT_TRUE(again.lowered.diagnostics.empty());
}

}  // namespace
}  // namespace orvik_test
