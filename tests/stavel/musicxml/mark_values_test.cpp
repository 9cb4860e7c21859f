// The values a note's marks, its chord and its harmony take as read: defaults, kept numbers and exact fractions.
#include <gtest/gtest.h>

#include "reader_test_support.h"

namespace stavel_musicxml {
namespace {

namespace notation = stavel_model::notation;
namespace score = stavel_model::score;
using stavel_model::ratio::Ratio;
using testing::kDivisionsOne;
using testing::note_event;
using testing::one_part;
using testing::quarter;
using testing::read;

// Parses small inline MusicXML documents and checks the values the reader fills in, leaves absent
// or converts. Each test passes its text to read, takes one note or event out of the parsed score
// by part and position, and compares its fields with the model types. Written zeros and empty
// strings are set beside unwritten values, because the model has to keep the two apart. Size
// checks use ASSERT so that a short list ends the test before an element is indexed.
TEST(NoteMarks, UnwrittenAttributesStayAbsentAndNumbersKeepZero) {
    // Each kind of mark appears both with and without its optional part: a fermata as arch, empty
    // and normal, an arpeggio without a number and with 0. The lists keep document order, so the
    // indexes below follow this text.
    const auto parsed = read(one_part({kDivisionsOne + quarter("C",
                                                               "<type size=\"cue\"/>"
                                                               "<notations><articulations><accent/></articulations>"
                                                               "<fermata>arch</fermata><fermata/>"
                                                               "<fermata>normal</fermata>"
                                                               "<arpeggiate/><arpeggiate number=\"0\"/>"
                                                               "<technical><fingering/></technical></notations>")}));
    const score::Note& note = note_event(parsed, 0, 0);

    ASSERT_EQ(note.articulations.size(), 1u);
    const notation::ArticulationMark& accent = note.articulations[0];
    // Optional attributes stay empty when unwritten, so a consumer can tell a missing placement
    // from a chosen one.
    EXPECT_FALSE(accent.placement || accent.smufl || accent.id || accent.strong_accent_type);
    EXPECT_EQ(accent.position, notation::ManualPosition{});
    // A note standing alone leaves the flag false; the chord test below shows when it turns true.
    EXPECT_FALSE(accent.in_chord);
    // The accent has no size of its own and takes the note's, which comes from the cue size on the
    // type element.
    EXPECT_EQ(accent.size, note.size);

    ASSERT_EQ(note.fermatas.size(), 3u);
    // Text outside the named shapes is kept word for word in OtherFermataShape instead of being
    // dropped.
    EXPECT_EQ(note.fermatas[0].shape, notation::FermataShape(notation::OtherFermataShape{"arch"}));
    // An empty fermata means the normal shape, so it must equal the one after it, where normal is
    // spelled out.
    EXPECT_EQ(note.fermatas[1].shape, notation::FermataShape(notation::NamedFermataShape::Normal));
    EXPECT_EQ(note.fermatas[2].shape, notation::FermataShape(notation::NamedFermataShape::Normal));

    ASSERT_EQ(note.arpeggiations.size(), 2u);
    // An unwritten number becomes 1 while a written 0 stays 0, so 0 cannot serve as a sign that no
    // number was given.
    EXPECT_EQ(note.arpeggiations[0].number, 1);
    EXPECT_EQ(note.arpeggiations[1].number, 0);

    ASSERT_EQ(note.techniques.technical.size(), 1u);
    // get_if yields null when the mark holds another alternative, and the ASSERT then stops the
    // test before the pointer is used.
    const auto* fingering = std::get_if<notation::technical::Fingering>(&note.techniques.technical[0].kind);
    ASSERT_NE(fingering, nullptr);
    // An empty fingering still makes a technical mark, with empty text.
    EXPECT_EQ(fingering->text, "");
}

// A tremolo is stored twice, once among the ornaments and once in the note's tremolos, and both
// copies have to agree. The trill between the two tremolos makes their indexes drift apart:
// ornaments 0 and 2 match tremolos 0 and 1.
TEST(NoteMarks, TremolosMirrorTheirOrnamentsAndBeatsAreExactFractions) {
    const auto parsed =
        read(one_part({kDivisionsOne + quarter("C",
                                               "<notations><ornaments>"
                                               "<tremolo type=\"single\">3</tremolo>"
                                               "<trill-mark second-beat=\"25\" last-beat=\"100\"/>"
                                               "<tremolo type=\"unmeasured\" placement=\"below\">0</tremolo>"
                                               "</ornaments></notations>")}));
    const score::Note& note = note_event(parsed, 0, 0);

    ASSERT_EQ(note.ornaments.size(), 3u);
    ASSERT_EQ(note.tremolos.size(), 2u);
    // The pairs hold addresses into the note, so the loop compares the stored marks themselves. A
    // new ornament in the input shifts these indexes.
    for (const auto& [ornament, tremolo] :
         {std::pair{&note.ornaments[0], &note.tremolos[0]}, std::pair{&note.ornaments[2], &note.tremolos[1]}}) {
        const auto* kind = std::get_if<notation::ornament::Tremolo>(&ornament->kind);
        ASSERT_NE(kind, nullptr);
        EXPECT_EQ(tremolo->tremolo_type, kind->tremolo_type);
        EXPECT_EQ(tremolo->marks, kind->marks);
        // Placement sits on the ornament as a whole, while type, marks and smufl belong to its
        // tremolo alternative.
        EXPECT_EQ(tremolo->placement, ornament->placement);
        EXPECT_EQ(tremolo->smufl, kind->smufl);
    }
    EXPECT_EQ(note.tremolos[0].marks, 3);
    EXPECT_EQ(note.tremolos[1].tremolo_type, notation::TremoloType::Unmeasured);

    const notation::TrillSound& trill = note.ornaments[1].trill_sound;
    // Beat positions are written as percentages and stored as reduced fractions: 25 becomes 25/100
    // = 1/4, and 100 becomes 1/1.
    EXPECT_EQ(trill.second_beat, Ratio(1, 4));
    EXPECT_EQ(trill.last_beat, Ratio(1, 1));
    // The trill's other sound settings were not written and stay empty, with no default put in
    // their place.
    EXPECT_FALSE(trill.beats || trill.start_note || trill.trill_step || trill.accelerate);
}

// The first note of a chord carries no chord element itself; only the note after it shows that a
// chord exists. Its articulation and arpeggio must still end up flagged, just like the ornament on
// the second member.
TEST(NoteMarks, EveryMemberOfAChordMarksItsArticulationsArpeggiosAndOrnamentsAsInChord) {
    const auto parsed = read(one_part({kDivisionsOne +
                                       quarter("C",
                                               "<notations><articulations><staccato/></articulations>"
                                               "<arpeggiate/></notations>") +
                                       quarter("E",
                                               "<chord/><notations><ornaments><mordent/></ornaments>"
                                               "<fermata/></notations>")}));
    // std::get throws when the event is not a Chord, so two notes that failed to merge fail the
    // test here.
    const auto& chord = std::get<score::event::Chord>(parsed.score.parts.at(0).measures.at(0).events.at(0).kind);
    ASSERT_EQ(chord.members.size(), 2u);
    EXPECT_TRUE(chord.members[0].note.articulations.at(0).in_chord);
    EXPECT_TRUE(chord.members[0].note.arpeggiations.at(0).in_chord);
    EXPECT_TRUE(chord.members[1].note.ornaments.at(0).in_chord);
    EXPECT_EQ(chord.members[1].note.fermatas.size(), 1u);
}

TEST(NoteValues, GraceNotesTakeNoTimeAndEqualAlterationsGiveEqualPitches) {
    // The same quarter-tone is written as 0.5 and as 0.50, to show that pitches compare by value
    // and not by their text.
    const auto parsed =
        read(one_part({kDivisionsOne + "<note><grace/><pitch><step>D</step><alter>0.5</alter><octave>4</octave>"
                                       "</pitch><type>half</type></note>"
                                       "<note><pitch><step>D</step><alter>0.50</alter><octave>4</octave></pitch>"
                                       "<duration>1</duration><type>quarter</type></note>"
                                       "<note><unpitched><display-step>E</display-step></unpitched>"
                                       "<duration>1</duration><type>quarter</type></note>"
                                       "<note><rest/><duration>2</duration><type>half</type></note>"}));
    const score::Note& grace = note_event(parsed, 0, 0);
    // The written type is half, yet the duration is zero: a grace note's type affects its look and
    // not the time it takes.
    EXPECT_EQ(grace.duration, Ratio());
    EXPECT_EQ(grace.pitch, note_event(parsed, 0, 1).pitch);
    // Fixes the actual value as well, since the comparison above only shows that the two pitches
    // agree.
    EXPECT_EQ(grace.pitch->alter, Ratio(1, 2));
    // Without a display-octave the unpitched note is shown in octave 4, with no alteration.
    EXPECT_EQ(note_event(parsed, 0, 2).display_pitch(),
              (stavel_model::music::Pitch{stavel_model::music::Step::E, Ratio(), 4}));
    // A rest without a display position gives no pitch at all, not a default one.
    EXPECT_EQ(note_event(parsed, 0, 3).display_pitch(), std::nullopt);
}

TEST(HarmonyValues, OnlyWhatIsWrittenIsStored) {
    // The events come out in this order: harmonies at 0 to 3, then the figured bass at 4. The
    // accesses below rely on those positions.
    const auto parsed = read(one_part(
        {kDivisionsOne +
         "<harmony><kind>major</kind></harmony>"
         "<harmony><root><root-step>G</root-step></root><kind text=\"\">dominant</kind>"
         "<degree><degree-value>0</degree-value><degree-alter>0</degree-alter><degree-type>add</degree-type></degree>"
         "<degree><degree-value>9</degree-value><degree-alter>-1</degree-alter><degree-type>add</degree-type></degree>"
         "</harmony>"
         "<harmony><numeral><numeral-root text=\"IV\">4</numeral-root><numeral-alter location=\"right\">-1"
         "</numeral-alter></numeral><kind>major</kind></harmony>"
         "<harmony><numeral><numeral-root>5</numeral-root></numeral><kind>major</kind></harmony>"
         "<figured-bass><figure><extend/></figure></figured-bass>" +
         quarter()}));
    const auto& events = parsed.score.parts.at(0).measures.at(0).events;
    // Returns a reference into the parsed score, and throws if the event at that position is of
    // another kind.
    const auto harmony = [&](std::size_t i) -> const score::HarmonyMark& {
        return std::get<score::HarmonyMark>(events.at(i).kind);
    };

    const score::HarmonyMark& plain = harmony(0);
    EXPECT_FALSE(plain.root || plain.numeral || plain.bass || plain.inversion);
    EXPECT_TRUE(plain.degrees.empty());
    EXPECT_EQ(plain.kind.value, "major");
    // No text attribute gives nullopt, whereas the empty attribute of the next harmony gives an
    // empty string. Merging the two would lose what was written.
    EXPECT_EQ(plain.kind.text, std::nullopt);

    const score::HarmonyMark& seventh = harmony(1);
    EXPECT_EQ(seventh.kind.text, "");
    // Two degrees are written but the one with value 0 is dropped, so index 0 holds the ninth with
    // its alteration of -1.
    ASSERT_EQ(seventh.degrees.size(), 1u);
    EXPECT_EQ(seventh.degrees[0].value, 9);
    EXPECT_EQ(seventh.degrees[0].alter, Ratio(-1, 1));

    ASSERT_TRUE(harmony(2).numeral);
    EXPECT_EQ(harmony(2).numeral->root_text, "IV");
    EXPECT_EQ(harmony(2).numeral->alter, Ratio(-1, 1));
    EXPECT_EQ(harmony(2).numeral->alter_location, score::NumeralAlterLocation::Right);
    ASSERT_TRUE(harmony(3).numeral);
    // With no numeral-alter the alteration reads as zero and its location as Left, in contrast to
    // the written -1 and Right of the harmony before.
    EXPECT_EQ(harmony(3).numeral->alter, Ratio());
    EXPECT_TRUE(harmony(3).numeral->alter_print_object);
    EXPECT_EQ(harmony(3).numeral->alter_location, score::NumeralAlterLocation::Left);

    const auto& figured = std::get<score::FiguredBassMark>(events.at(4).kind);
    ASSERT_EQ(figured.figures.size(), 1u);
    const score::FiguredBassFigure& figure = figured.figures[0];
    // A figure that holds nothing but an extend is still kept as a figure.
    EXPECT_FALSE(figure.prefix || figure.figure_number || figure.suffix);
    ASSERT_TRUE(figure.extend);
    // The extend is recorded as present, but its phase stays empty because no type was written.
    EXPECT_EQ(figure.extend->phase, std::nullopt);
}

TEST(PartValues, APartMissingFromThePartListIsNamedByItsId) {
    // The part list names P1 only, while the body also holds a part with the id Extra.
    const auto parsed = read(
        "<?xml version=\"1.0\"?><score-partwise version=\"4.0\"><part-list><score-part id=\"P1\">"
        "<part-name>Flute</part-name><part-abbreviation>Fl.</part-abbreviation></score-part></part-list>"
        "<part id=\"P1\"><measure number=\"1\">" +
        kDivisionsOne + quarter() + "</measure></part><part id=\"Extra\"><measure number=\"1\">" + kDivisionsOne +
        quarter() + "</measure></part></score-partwise>");
    // The unlisted part is kept with its music and follows the listed one.
    ASSERT_EQ(parsed.score.parts.size(), 2u);
    EXPECT_EQ(parsed.score.parts[0].abbreviation, "Fl.");
    const score::Part& extra = parsed.score.parts[1];
    // The id stands in for the missing name; abbreviation and labels have no such substitute and
    // keep their empty defaults.
    EXPECT_EQ(extra.name, "Extra");
    EXPECT_EQ(extra.abbreviation, std::nullopt);
    EXPECT_EQ(extra.labels, score::PartLabels{});
}

}  // namespace
}  // namespace stavel_musicxml
