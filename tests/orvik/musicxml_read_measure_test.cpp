// The reader's measures: voices and the cursor, chords, grace runs, tuplets and lyrics, and what a measure holds
// besides notes (directions, chord symbols, barlines and attribute changes).
#include <gtest/gtest.h>

#include "musicxml_read_support.h"
#include "musicxml_write_support.h"

namespace orvik_test {
namespace {

using orvik_core::model::Fraction;
namespace model = orvik_core::model;

/// One part of one measure with divisions 1 (a quarter note is 1), holding `content`.
ReadScore measure(std::string_view content, std::string_view more_measures = "") {
    // The fixed `<attributes>` come first, so `content` may start straight with notes, and a
    // duration of 1 in it is read as Fraction 1/4 of a whole note. `more_measures` goes after the
    // closing tag and so must hold complete `<measure>` elements; divisions stay 1 in them unless
    // they set their own.
    return read_xml(one_part("<measure number=\"1\"><attributes><divisions>1</divisions></attributes>" +
                             std::string(content) + "</measure>" + std::string(more_measures)));
}

// The reference points into `read`, so the ReadScore must outlive it; a temporary one will do only
// within a single full expression. A missing part or voice makes at() throw, which fails the test
// instead of reading past the end.
const model::Voice& voice(const ReadScore& read, std::size_t index = 0) {
    return read.score.parts.at(0).voices.at(index);
}

// The result holds pointers and not copies, so the score must stay alive and unchanged while they
// are in use.
std::vector<const model::TimedEvent*> notes_of(const model::Voice& voice) {
    return sounding_events(voice);
}

// A grace note takes no time and so has no `<duration>`, which is why note_xml cannot build it.
// The pitch is one letter and then the octave: "D5" gives step D and octave 5. An accidental sign
// would end up inside `<octave>`.
std::string grace(std::string_view pitch, std::string_view type, std::string_view extra = "") {
    return "<note><grace/><pitch><step>" + std::string(pitch.substr(0, 1)) + "</step><octave>" +
           std::string(pitch.substr(1)) + "</octave></pitch><type>" + std::string(type) + "</type>" +
           std::string(extra) + "</note>";
}

TEST(MusicXmlReadMeasure, NotesWithoutAVoiceFollowTheVoiceBeforeThem) {
    // E4 names no voice and joins voice 2, the one D4 has just used, not the first voice of the
    // measure.
    const ReadScore read = measure(note_xml("C4", 1) + note_xml("D4", 1, "<voice>2</voice>") + note_xml("E4", 1));
    ASSERT_EQ(read.score.parts.at(0).voices.size(), 2U);
    EXPECT_EQ(note_facts(voice(read, 0)).size(), 1U);
    EXPECT_EQ(note_facts(voice(read, 1)).size(), 2U);
    // One cursor serves both voices when no backup comes between them: C4 takes 0 to 1/4, D4 takes
    // 1/4 to 1/2, so E4 starts at 1/2 although it is only the second note of its voice.
    EXPECT_EQ(notes_of(voice(read, 1)).at(1)->start, (Fraction{1, 2}));
}

// After one quarter, going back five would put the cursor four quarters before the measure. It is
// held at 0 instead, so D4 has a start that lies inside the measure.
TEST(MusicXmlReadMeasure, ABackupLongerThanTheCursorStartsAtTheMeasureStart) {
    const ReadScore read =
        measure(note_xml("C4", 1) + "<backup><duration>5</duration></backup>" + note_xml("D4", 1, "<voice>2</voice>"));
    EXPECT_EQ(notes_of(voice(read, 1)).at(0)->start, (Fraction{0, 1}));
}

TEST(MusicXmlReadMeasure, ChordTonesShareTheOnsetAndEachChordHasItsOwnId) {
    // `<chord/>` has to stand before `<pitch>`, where the `extra` text of note_xml cannot put it.
    // The tag `<note>` is six characters long, so insert(6, ...) makes it the first child of the
    // note.
    const std::string chord_tone = "<chord/>";
    const ReadScore read =
        measure(note_xml("C4", 1, "<notations><fermata/></notations>") + note_xml("E4", 1).insert(6, chord_tone) +
                note_xml("D4", 1) + note_xml("F4", 1).insert(6, chord_tone) + note_xml("A4", 1).insert(6, chord_tone));
    const auto events = notes_of(voice(read));
    ASSERT_EQ(events.size(), 2U);
    const auto& first = std::get<model::ChordEvent>(events[0]->kind);
    const auto& second = std::get<model::ChordEvent>(events[1]->kind);
    // The input is far shorter than a million characters, so these spans are not places in the
    // text. They serve as numbers that tell the two chords apart.
    EXPECT_EQ(first.span.start, 1000000U);
    EXPECT_EQ(second.span.end, 1000001U);
    EXPECT_EQ(second.members.size(), 3U);
    // The second chord starts at 1/4 and not at 1/2 because E4, as a chord tone, does not move the
    // cursor on. If its duration counted, each added member would push the rest of the measure
    // later.
    EXPECT_EQ(events[1]->start, (Fraction{1, 4}));
    // The fermata was written on the chord's first note. It has to be found both on that member
    // and on the chord event as a whole, so code that looks at either place sees it.
    EXPECT_EQ(first.members[0].attachments.decorations.at(0).name, "fermata");
    EXPECT_EQ(events[0]->attachments.decorations.at(0).name, "fermata");
}

TEST(MusicXmlReadMeasure, ChordTonesWithoutAHeadAreDropped) {
    // The two stray chord tones fail for different reasons: the first has nothing before it in the
    // measure, the second comes after a rest, which cannot take members. Each gets its own
    // message, in document order.
    const ReadScore read =
        measure(note_xml("E4", 1).insert(6, "<chord/>") + "<note><rest/><duration>1</duration></note>" +
                note_xml("E4", 1).insert(6, "<chord/>"));
    EXPECT_EQ(messages_of(read.diagnostics),
              (std::vector<std::string>{"a <chord/> member has no preceding note to attach to; ignored",
                                        "a <chord/> member follows a non-note event; ignored"}));
}

TEST(MusicXmlReadMeasure, GraceRunsTakeTheirLengthsFromTheirSize) {
    // Collects the length of each grace note before a note of the first voice, in order. Runs that
    // trail a note are kept in after_grace_groups and are not seen here. The fractions are copied
    // out, so the lambda can be given a temporary ReadScore.
    const auto lengths = [](const ReadScore& read) {
        std::vector<Fraction> result;
        for (const auto& event : voice(read).events) {
            for (const auto& group : event.attachments.grace_groups) {
                for (const auto& grace_event : group.events) {
                    result.push_back(std::get<model::GraceNoteEvent>(grace_event.kind).length);
                }
            }
        }
        return result;
    };
    // Lengths are multiples of a unit that depends on how many notes the run has. For a run of one
    // the unit is an eighth, so a single eighth gives 1/1.
    EXPECT_EQ(lengths(measure(grace("D5", "eighth") + note_xml("C5", 1))), (std::vector<Fraction>{{1, 1}}));
    // For a run of two the unit is a sixteenth, so two sixteenths also give 1/1 each. With the
    // unit of a single grace note they would come out as 1/2.
    EXPECT_EQ(lengths(measure(grace("D5", "16th") + grace("E5", "16th") + note_xml("C5", 1))),
              (std::vector<Fraction>{{1, 1}, {1, 1}}));
    // A dot adds half of the value: an eighth of length 1 becomes 3/2.
    EXPECT_EQ(lengths(measure(grace("D5", "eighth", "<dot/>") + note_xml("C5", 1))), (std::vector<Fraction>{{3, 2}}));

    // A type the reader does not take is handled like a missing one: the note is kept with length
    // 1 and a diagnostic is added, so the run does not lose a member.
    const ReadScore unknown = measure(grace("D5", "256th") + note_xml("C5", 1));
    EXPECT_EQ(lengths(unknown), (std::vector<Fraction>{{1, 1}}));
    EXPECT_EQ(codes_of(unknown.diagnostics), std::vector<std::string>{"musicxml.read.grace_missing_type"});
}

TEST(MusicXmlReadMeasure, ATrailingGraceRunFollowsTheLastNote) {
    const ReadScore after = measure(note_xml("C5", 1) + grace("D5", "16th", "<grace/>"));
    // No note follows the run, so it cannot go to grace_groups as a run before a note would. It
    // hangs on the carrier of the last sounding note instead. The second `<grace/>` inside the
    // same note does not make a second group.
    EXPECT_EQ(notes_of(voice(after)).at(0)->attachments.carrier->after_grace_groups.size(), 1U);
    // With no note on either side there is nothing to carry the run, and a diagnostic is all that
    // remains of it.
    const ReadScore orphan = measure(grace("D5", "16th"));
    EXPECT_EQ(codes_of(orphan.diagnostics), std::vector<std::string>{"musicxml.read.orphan_grace"});
}

TEST(MusicXmlReadMeasure, AGraceWhosePitchCannotBeReadStillOpensARun) {
    // The pitch has an octave but no step, so no grace note can be made from it. C5 still gets one
    // group, and that group is empty, so code that walks grace groups must cope with one that has
    // no events.
    const ReadScore read =
        measure("<note><grace/><pitch><octave>5</octave></pitch><type>eighth</type></note>" + note_xml("C5", 1));
    const auto& groups = notes_of(voice(read)).at(0)->attachments.grace_groups;
    ASSERT_EQ(groups.size(), 1U);
    EXPECT_TRUE(groups[0].events.empty());
}

// The duration is 2, so with divisions 3 each note lasts 2/3 of a quarter, which is an eighth in a
// 3:2 triplet. With `modified` false the note sounds just as long but does not state the ratio.
std::string tuplet_note(std::string_view pitch, std::string_view tuplet, bool modified = true) {
    const std::string modification =
        modified ? "<time-modification><actual-notes>3</actual-notes><normal-notes>2</normal-notes></time-modification>"
                 : "";
    // An empty `tuplet` leaves out `<notations>` altogether, which gives a note inside a tuplet
    // that neither starts nor stops it.
    const std::string notations = tuplet.empty() ? "" : "<notations>" + std::string(tuplet) + "</notations>";
    return note_xml(pitch, 2, modification + notations);
}

// Gives one string per sounding event, so an index here matches the note's place in the voice; a
// note in no tuplet gives an empty string. A first triplet note reads "start 0 3:2;", that is
// role, id, and actual to normal notes. A note in several tuplets has the entries one after
// another.
std::vector<std::string> tuplet_marks(const model::Voice& voice) {
    std::vector<std::string> marks;
    for (const auto* event : sounding_events(voice)) {
        std::string mark;
        for (const auto& tuplet : event->attachments.tuplets) {
            const char* role = tuplet.role == model::TupletRole::Start      ? "start"
                               : tuplet.role == model::TupletRole::Continue ? "continue"
                                                                            : "stop";
            mark += std::string(role) + " " + std::to_string(tuplet.id) + " " + std::to_string(tuplet.actual) + ":" +
                    std::to_string(tuplet.normal) + ";";
        }
        marks.push_back(mark);
    }
    return marks;
}

TEST(MusicXmlReadMeasure, TupletsStartContinueAndStop) {
    const std::string start = "<tuplet type=\"start\"/>";
    const std::string stop = "<tuplet type=\"stop\"/>";
    // These measures are built with one_part because measure() fixes divisions at 1, and a third
    // of a quarter needs divisions of 3.
    const ReadScore marked =
        read_xml(one_part("<measure><attributes><divisions>3</divisions></attributes>" + tuplet_note("C5", start) +
                          tuplet_note("D5", "") + tuplet_note("E5", stop) + "</measure>"));
    // D5 has no `<tuplet>` of its own. Its "continue" comes from the tuplet that is still open
    // when the note is read.
    EXPECT_EQ(tuplet_marks(voice(marked)),
              (std::vector<std::string>{"start 0 3:2;", "continue 0 3:2;", "stop 0 3:2;"}));

    // Without `<time-modification>` there is no ratio to take. The tuplet keeps its start and stop
    // as 1:1, the note between them is not marked as part of it, and one diagnostic covers the
    // whole tuplet.
    const ReadScore bare = read_xml(one_part("<measure><attributes><divisions>3</divisions></attributes>" +
                                             tuplet_note("C5", start, false) + tuplet_note("D5", "", false) +
                                             tuplet_note("E5", stop, false) + "</measure>"));
    EXPECT_EQ(tuplet_marks(voice(bare)), (std::vector<std::string>{"start 0 1:1;", "", "stop 0 1:1;"}));
    EXPECT_EQ(codes_of(bare.diagnostics), std::vector<std::string>{"musicxml.read.tuplet_without_time_modification"});
}

TEST(MusicXmlReadMeasure, AStopWithAnUnknownNumberClosesTheLatestTuplet) {
    // E5 stops number 2 while only number 1 is open, and that closes number 1. F5 then finds
    // nothing left to close. The single diagnostic expected below is for F5; the wrong number on
    // E5 is not reported.
    const ReadScore read =
        read_xml(one_part("<measure><attributes><divisions>3</divisions></attributes>" +
                          tuplet_note("C5", "<tuplet type=\"start\" number=\"1\"/>") + tuplet_note("D5", "") +
                          tuplet_note("E5", "<tuplet type=\"stop\" number=\"2\"/>") +
                          tuplet_note("F5", "<tuplet type=\"stop\"/>") + "</measure>"));
    EXPECT_EQ(tuplet_marks(voice(read)).at(2), "stop 0 3:2;");
    EXPECT_EQ(codes_of(read.diagnostics), std::vector<std::string>{"musicxml.read.tuplet_stop_without_start"});
}

TEST(MusicXmlReadMeasure, ANoteWithAnotherRatioReReadsTheOpenTupletAndTheClosedOnesLikeIt) {
    const std::string nine_four =
        "<time-modification><actual-notes>9</actual-notes><normal-notes>4</normal-notes></time-modification>";
    // G5 states 9:4 while the second tuplet, opened as 3:2, is still open. The first tuplet is
    // already closed, but its three notes are rewritten too, so the marks of earlier events can
    // change until the reader is done. The figures agree: 2:3 times 9:4 is 18:12, the 3:2 that
    // those notes were written with.
    const ReadScore read = read_xml(one_part(
        "<measure><attributes><divisions>3</divisions></attributes>" + tuplet_note("C5", "<tuplet type=\"start\"/>") +
        tuplet_note("D5", "") + tuplet_note("E5", "<tuplet type=\"stop\"/>") +
        tuplet_note("F5", "<tuplet type=\"start\"/>") + note_xml("G5", 2, nine_four) + "</measure>"));
    // The open tuplet takes 9:4; the closed one that had its old 3:2 is scaled by 3:2 against 9:4, to 2:3.
    EXPECT_EQ(tuplet_marks(voice(read)), (std::vector<std::string>{"start 0 2:3;", "continue 0 2:3;", "stop 0 2:3;",
                                                                   "start 1 9:4;", "continue 1 9:4;"}));
}

TEST(MusicXmlReadMeasure, OpenTupletsAreBounded) {
    std::string notes;
    for (int i = 0; i < 40; ++i) {
        notes += tuplet_note("C5", "<tuplet type=\"start\"/>");
    }
    // The last note has no `<tuplet>` element, so the tuplets attached to it are those still open
    // after the forty starts.
    const ReadScore read = read_xml(one_part("<measure><attributes><divisions>3</divisions></attributes>" + notes +
                                             tuplet_note("C5", "") + "</measure>"));
    const auto events = sounding_events(voice(read));
    EXPECT_LE(events.back()->attachments.tuplets.size(), 16U);
    // Of 40 starts, 16 are opened and the other 24 are refused, each with the same diagnostic.
    // Counting the entries equal to the last one works only while that refusal is the last thing
    // reported.
    EXPECT_EQ(std::count(read.diagnostics.begin(), read.diagnostics.end(), read.diagnostics.back()), 24);
}

TEST(MusicXmlReadMeasure, LyricsKeepTheirVersesWithinTheSupportedRange) {
    // Five lyrics go in and four entries come out. Verse 101 and the empty `<lyric number="2"/>`
    // are dropped with a message, while 0 is accepted as a verse. A number that is not numeric
    // does not cost the lyric its text.
    const ReadScore read = measure(note_xml(
        "C4", 1,
        "<lyric number=\"101\"><text>no</text></lyric><lyric number=\"0\"><text>zero</text></lyric>"
        "<lyric number=\"abc\"><syllabic>begin</syllabic><text>Hal</text><extend/></lyric><lyric><extend/></lyric>"
        "<lyric number=\"2\"/>"));
    const auto& lyrics = notes_of(voice(read)).at(0)->attachments.lyrics;
    ASSERT_EQ(lyrics.size(), 4U);
    EXPECT_EQ(lyrics[0].verse, 0U);
    EXPECT_EQ(lyrics[1].text, "Hal");
    EXPECT_TRUE(lyrics[1].extend);
    // The syllable "Hal" is marked as the beginning of a word, and this adds a hyphen entry after
    // its text. Entries therefore do not match `<lyric>` elements one to one.
    EXPECT_EQ(lyrics[2].kind, model::LyricKind::Hyphen);
    // A lyric with `<extend/>` and no text becomes an entry of its own, unlike the one on "Hal",
    // which sets a flag on the text entry.
    EXPECT_EQ(lyrics[3].kind, model::LyricKind::Extender);
    EXPECT_EQ(messages_of(read.diagnostics),
              (std::vector<std::string>{"<lyric number=\"101\"> is above the supported 100 verses; not reconstructed",
                                        "<lyric> has neither <text> nor <extend>; not reconstructed"}));
}

TEST(MusicXmlReadMeasure, AWholeMeasureRestSetsTheMeasureLength) {
    const ReadScore read = measure(
        "<note><rest measure=\"yes\"/><duration>3</duration></note>"
        "<backup><duration>3</duration></backup>" +
        note_xml("C4", 1, "<voice>2</voice>"));
    // No time signature is given, so 3/4 comes from the rest's own duration of three quarters.
    EXPECT_EQ(voice(read, 0).measures.at(0).filled, (Fraction{3, 4}));
    // The second voice keeps its own count: it holds one quarter and is not filled up to the 3/4
    // of the first.
    EXPECT_EQ(voice(read, 1).measures.at(0).filled, (Fraction{1, 4}));
}

TEST(MusicXmlReadMeasure, ADirectionAfterTheLastNoteBecomesAnAnchorWhereItWasMet) {
    const ReadScore read =
        measure(note_xml("C4", 1) +
                "<direction><direction-type><dynamics><p/></dynamics>"
                "</direction-type></direction><attributes><key><fifths>1</fifths></key></attributes>");
    const auto& events = voice(read).events;
    // The three events are the note, the spacer and the key change. The `<attributes>` that
    // measure() puts first set only the divisions and add no event.
    ASSERT_EQ(events.size(), 3U);
    EXPECT_TRUE(std::holds_alternative<model::SpacerEvent>(events[1].kind));
    // The dynamic has no later note to sit on, so a spacer carries it at the cursor, 1/4, right
    // after C4. It must come before the key change, as it does in the document.
    EXPECT_EQ(events[1].start, (Fraction{1, 4}));
    EXPECT_EQ(events[1].attachments.decorations.at(0).name, "p");
    EXPECT_TRUE(std::holds_alternative<model::KeySignatureModel>(events[2].kind));
}

TEST(MusicXmlReadMeasure, ADivisionsChangeHoldsForTheRestOfThePart) {
    const ReadScore read =
        read_xml(one_part("<measure><attributes><divisions>1</divisions></attributes>" + note_xml("C4", 1) +
                          "</measure>"
                          "<measure><attributes><divisions>4</divisions></attributes>" +
                          note_xml("C4", 4) +
                          "</measure>"
                          "<measure>" +
                          note_xml("C4", 2) + "</measure>"));
    const auto events = notes_of(voice(read));
    ASSERT_EQ(events.size(), 3U);
    EXPECT_EQ(events[1]->duration, (Fraction{1, 4}));
    // The third measure sets no divisions and keeps the 4 of the second: 2 divisions are half a
    // quarter, 1/8. If the value fell back to 1, the same note would be read as 1/2.
    EXPECT_EQ(events[2]->duration, (Fraction{1, 8}));
}

TEST(MusicXmlReadMeasure, ClefChangesGoToTheVoiceOfTheirStaff) {
    // The second voice is the current one when the clefs arrive, because its note was read last.
    // The two voices stand on different staves, so the test can tell a clef sent by staff number
    // from one sent by current voice.
    const ReadScore read = read_xml(one_part(
        "<measure><attributes><divisions>1</divisions><staves>2</staves></attributes>" +
        note_xml("C5", 1, "<voice>1</voice><staff>1</staff>") + "<backup><duration>1</duration></backup>" +
        note_xml("C3", 1, "<voice>2</voice><staff>2</staff>") +
        "<attributes><clef number=\"2\"><sign>G</sign><line>2</line></clef><clef><sign>C</sign><line>3</line></clef>"
        "</attributes><forward><duration>1</duration></forward></measure>"));
    // Lists the clefs of a voice in event order. " with cursor" marks those whose `back` is set,
    // which here means that a `<forward>` came right after the clef.
    const auto clefs = [](const model::Voice& voice) {
        std::vector<std::string> result;
        for (const auto& event : voice.events) {
            if (const auto* clef = std::get_if<model::ClefEvent>(&event.kind)) {
                result.push_back(clef->clef + (clef->back ? " with cursor" : ""));
            }
        }
        return result;
    };
    // The clef without a number goes to the current voice; the forward places the latest clef at its cursor.
    EXPECT_EQ(clefs(voice(read, 1)), (std::vector<std::string>{"treble", "alto with cursor"}));
    // The first voice gets no clef: number 2 names the other staff, and the clef without a number
    // does not fall to staff 1.
    EXPECT_TRUE(clefs(voice(read, 0)).empty());
}

TEST(MusicXmlReadMeasure, AClefPlacedByABackupStandsWhereTheBackupBegan) {
    // Two divisions are two quarters, so the backup and the forward cancel out: the clef stands at
    // an earlier time, while the notes after it go on from where the voice was.
    const std::string clef =
        "<backup><duration>2</duration></backup><attributes><clef><sign>F</sign><line>4</line>"
        "</clef></attributes><forward><duration>2</duration></forward>";
    const ReadScore read =
        measure(note_xml("C5", 1) + note_xml("B4", 1) + clef + note_xml("E3", 1) + note_xml("D3", 1));
    // The pointer goes into the events of `read`, which stays alive to the end of the test. The
    // assertion after the loop must come before the pointer is used.
    const model::TimedEvent* placed = nullptr;
    for (const auto& event : voice(read).events) {
        if (std::holds_alternative<model::ClefEvent>(event.kind)) {
            placed = &event;
        }
    }
    ASSERT_NE(placed, nullptr);
    const auto& cursor = std::get<model::ClefEvent>(placed->kind);
    // The event's place is 1/2, the time reached after C5 and B4, not 0, where the clef was
    // written. The distance lies in the two fields: pre_back is the 2 quarters gone back before
    // the clef, back the 2 quarters gone forward after it, each 1/2.
    EXPECT_EQ(placed->start, (Fraction{1, 2}));
    EXPECT_EQ(cursor.pre_back, (Fraction{1, 2}));
    EXPECT_EQ(cursor.back, (Fraction{1, 2}));

    // Written again, the clef comes after the second note, backing up over both: never past the measure start.
    const Written written = write_score(read.score);
    const std::size_t second = written.flat.find("<step>B</step>");
    // Backup, clef and forward are looked for as one run, so the writer has to keep them together,
    // in this order and with the same durations.
    const std::size_t backup = written.flat.find(flatten(clef));
    ASSERT_NE(backup, std::string::npos) << written.flat;
    EXPECT_LT(second, backup);

    // A clef that no backup precedes stays where the voice is, and the forward after it is its gap.
    const std::string forward =
        "<attributes><clef><sign>F</sign><line>4</line></clef></attributes><forward>"
        "<duration>1</duration></forward>";
    const ReadScore in_place = measure(note_xml("C5", 1) + forward + note_xml("E3", 1));
    for (const auto& event : voice(in_place).events) {
        if (const auto* in_time = std::get_if<model::ClefEvent>(&event.kind)) {
            EXPECT_EQ(event.start, (Fraction{1, 4}));
            EXPECT_EQ(in_time->pre_back, (Fraction{0, 1}));
            EXPECT_EQ(in_time->back, (Fraction{1, 4}));
        }
    }
    // Written again, C5 must keep its length of 1 and the forward must still follow the clef. With
    // pre_back 0 there is nothing to go back over, so no `<backup>` may appear anywhere in the
    // output.
    const Written again = write_score(in_place.score);
    EXPECT_NE(again.flat.find("<step>C</step><octave>5</octave></pitch><duration>1</duration>"), std::string::npos);
    EXPECT_NE(again.flat.find(flatten(forward)), std::string::npos) << again.flat;
    EXPECT_EQ(again.flat.find("<backup>"), std::string::npos) << again.flat;
}

TEST(MusicXmlReadMeasure, AHarmonyOrAVoicelessDirectionBelongsToTheVoiceOfTheNoteAfterIt) {
    // The bass note is given twice, in the `text` of the kind and as `<bass>`. The expected symbol
    // is "G/B", so the bass is not added to the text a second time.
    const std::string harmony =
        "<harmony><root><root-step>G</root-step></root><kind text=\"G/B\">major</kind>"
        "<bass><bass-step>B</bass-step></bass></harmony>";
    // " on a note" is added when the event that carries the symbol is a note. Without it the
    // symbol sits on some other event, so the strings check both the voice and the kind of place.
    const auto symbols = [](const model::Voice& voice) {
        std::vector<std::string> result;
        for (const auto& event : voice.events) {
            for (const auto& symbol : event.attachments.chord_symbols) {
                result.push_back(symbol.text +
                                 (std::holds_alternative<model::NoteEvent>(event.kind) ? " on a note" : ""));
            }
        }
        return result;
    };
    // After a backup, the harmony stands over the second voice's first note.
    const ReadScore after_backup = measure(note_xml("C5", 4, "<voice>1</voice>") +
                                           "<backup><duration>4</duration>"
                                           "</backup>" +
                                           harmony + note_xml("B3", 4, "<voice>2</voice>"));
    EXPECT_TRUE(symbols(voice(after_backup, 0)).empty());
    EXPECT_EQ(symbols(voice(after_backup, 1)), (std::vector<std::string>{"G/B on a note"}));
    // With no note right after it, the harmony stays with the voice it follows.
    const ReadScore at_the_end =
        measure(note_xml("C5", 4, "<voice>1</voice>") + harmony + "<backup><duration>4</duration></backup>" +
                note_xml("B3", 4, "<voice>2</voice>"));
    // The backup stands between the harmony and B3, so B3 does not count as the note after it. The
    // symbol stays in the first voice, on an event that is not a note, since C5 has already ended.
    EXPECT_EQ(symbols(voice(at_the_end, 0)), (std::vector<std::string>{"G/B"}));
    EXPECT_TRUE(symbols(voice(at_the_end, 1)).empty());

    // A dynamic whose direction names no voice goes the same way; one that names its voice keeps it.
    const auto marks = [](const model::Voice& voice) {
        std::vector<std::string> result;
        for (const auto& event : voice.events) {
            for (const auto& decoration : event.attachments.decorations) {
                result.push_back(decoration.name +
                                 (std::holds_alternative<model::NoteEvent>(event.kind) ? " on a note" : ""));
            }
        }
        return result;
    };
    // The closing `</direction>` is left off so that each case below can add a `<voice>` before it
    // or not.
    const std::string dynamic = "<direction><direction-type><dynamics><p/></dynamics></direction-type>";
    const ReadScore voiceless =
        measure(note_xml("C5", 4, "<voice>1</voice>") + "<backup><duration>4</duration></backup>" + dynamic +
                "</direction>" + note_xml("B3", 4, "<voice>2</voice>"));
    EXPECT_TRUE(marks(voice(voiceless, 0)).empty());
    EXPECT_EQ(marks(voice(voiceless, 1)), (std::vector<std::string>{"p on a note"}));
    const ReadScore named = measure(note_xml("C5", 4, "<voice>1</voice>") + "<backup><duration>4</duration></backup>" +
                                    dynamic + "<voice>1</voice></direction>" + note_xml("B3", 4, "<voice>2</voice>"));
    // Voice 1 is named, so the dynamic stays there although the next note is in voice 2. It is not
    // put on C5, which was read before the backup, but on an event of its own.
    EXPECT_EQ(marks(voice(named, 0)), (std::vector<std::string>{"p"}));
}

}  // namespace
}  // namespace orvik_test
