// Notation marks of a note: articulations, fermatas, arpeggios, ornaments with their accidental marks and trill
// sounds, tremolos, lines and technical marks, and what each refuses.
#include <gtest/gtest.h>

#include "reader_test_support.h"

namespace stavel_musicxml {
namespace {

namespace notation = stavel_model::notation;
using stavel_model::ratio::Ratio;
using testing::kDivisionsOne;
using testing::note_event;
using testing::one_part;
using testing::quarter;
using testing::read;
using testing::skipped_messages;

using Messages = std::vector<std::string>;

// Wraps a notations fragment in a single quarter note, parses it, and lets each test compare both
// the marks that were kept and the messages for what was refused. The two sides belong together: a
// message alone does not tell whether the whole mark was dropped or only one attribute, and the
// list sizes settle that. The message lists are compared whole and in order, so an extra, missing
// or reordered message fails the test.
ParsedScore read_notations(const std::string& notations) {
    return read(one_part({kDivisionsOne + quarter("C", "<notations>" + notations + "</notations>")}));
}

TEST(Articulations, ValuesAndRefusals) {
    // Valid, empty and unknown values are mixed on purpose, so that a refused mark has to leave
    // its neighbours and their order intact.
    auto parsed = read_notations(
        "<articulations><breath-mark/><caesura>wide</caesura><accent/><strong-accent type=\"sideways\"/>"
        "<stress/><doit/><breath-mark>tick</breath-mark><accent placement=\"below\"/></articulations>"
        "<fermata>arch</fermata><fermata type=\"upside\"/><non-arpeggiate/><arpeggiate direction=\"sideways\"/>");
    const auto& note = note_event(parsed, 0, 0);
    // Eight elements are written and five remain: the breath mark, the accent, the strong accent,
    // the tick and the second accent. The wide caesura and the stress are refused, and the doit
    // goes to another list.
    ASSERT_EQ(note.articulations.size(), 5U);
    // An empty breath-mark reads as a comma.
    EXPECT_EQ(note.articulations[0].kind,
              notation::ArticulationKind{notation::articulation::BreathMark{notation::BreathMarkValue::Comma}});
    // The unknown type costs only the attribute: the strong accent stays and falls back to Up.
    EXPECT_EQ(note.articulations[2].strong_accent_type, notation::StrongAccentType::Up);
    EXPECT_EQ(note.articulations[3].kind,
              notation::ArticulationKind{notation::articulation::BreathMark{notation::BreathMarkValue::Tick}});
    EXPECT_TRUE(note.accented);
    EXPECT_EQ(note.accent_above, false);  // the first accent with a placement decides
    ASSERT_EQ(note.fermatas.size(), 2U);
    EXPECT_EQ(note.fermatas[0].shape, notation::FermataShape{notation::OtherFermataShape{"arch"}});
    // An unknown fermata type is reported, but the fermata itself stays and counts as upright.
    EXPECT_FALSE(note.fermatas[1].inverted);
    // Only the arpeggiate arrives here. Its bad direction is dropped and the mark kept, while the
    // non-arpeggiate, which needs a type, is refused as a whole.
    ASSERT_EQ(note.arpeggiations.size(), 1U);
    EXPECT_TRUE(note.arpeggiated);
    ASSERT_EQ(note.techniques.chord_lines.size(), 1U);  // the doit, read with the lines
    EXPECT_EQ(skipped_messages(parsed), (Messages{
                                            "caesura value \"wide\"",
                                            "strong-accent type \"sideways\"",
                                            "articulation stress",
                                            "fermata type \"upside\"",
                                            "non-arpeggiate type None",
                                            "arpeggiate direction \"sideways\"",
                                        }));
}

TEST(Ornaments, AccidentalMarksAttachToTheOrnamentBeforeThem) {
    // The second ornaments element starts with an ornament that is refused. The sharp after it
    // must not reach back to the turn of the first element, nor wait for the trill that follows.
    auto parsed = read_notations(
        "<ornaments><accidental-mark>sharp</accidental-mark><turn/><accidental-mark>sharp</accidental-mark>"
        "<accidental-mark>flat</accidental-mark></ornaments>"
        "<ornaments><other-ornament/><accidental-mark>sharp</accidental-mark>"
        "<trill-mark second-beat=\"150\" last-beat=\"50\" beats=\"1.5\" smufl=\"x\"/>"
        "<accidental-mark size=\"huge\">natural</accidental-mark><accidental-mark>sharpish</accidental-mark>"
        "<vertical-turn slash=\"yes\"/><wavy-line type=\"start\" font-size=\"12\"/><tremolo>9</tremolo><tremolo/>"
        "<tremolo>3</tremolo></ornaments>");
    const auto& note = note_event(parsed, 0, 0);
    // The five are the turn, the trill, the vertical turn, the wavy line and the last tremolo. The
    // vertical turn survives although its slash is reported.
    ASSERT_EQ(note.ornaments.size(), 5U);
    // The sharp and the flat after the turn belong to it; the sharp before it had no ornament to
    // join and is reported as an orphan.
    EXPECT_EQ(note.ornaments[0].accidental_marks.size(), 2U);
    const auto& trill = note.ornaments[1];
    // 150 lies beyond 100 percent and is refused, while 50 next to it becomes 1/2, so one bad
    // attribute leaves the others in force.
    EXPECT_FALSE(trill.trill_sound.second_beat);
    EXPECT_EQ(trill.trill_sound.last_beat, Ratio(1, 2));
    EXPECT_FALSE(trill.trill_sound.beats);
    // Only the natural is attached. Its unknown size is dropped without losing the mark, whereas
    // the unknown accidental sharpish is refused entirely.
    ASSERT_EQ(trill.accidental_marks.size(), 1U);
    EXPECT_FALSE(trill.accidental_marks[0].size);
    EXPECT_FALSE(note.ornaments[3].font_size);  // refused on a wavy line
    // MusicXML allows 0 to 8 tremolo marks, so 9 is refused, as is the empty element; each leaves
    // its own message at the end of the list.
    ASSERT_EQ(note.tremolos.size(), 1U);
    // A tremolo without a type attribute counts as Single.
    EXPECT_EQ(note.tremolos[0], (notation::TremoloMark{notation::TremoloType::Single, 3}));
    // The trill's messages follow the order in which the reader checks attributes and not the
    // order in the text: beats is reported before second-beat, although it is written after it.
    EXPECT_EQ(skipped_messages(parsed), (Messages{
                                            "orphan ornament accidental-mark",
                                            "ornament other-ornament",
                                            "orphan ornament accidental-mark",
                                            "trill-mark smufl",
                                            "trill-mark beats \"1.5\"",
                                            "trill-mark second-beat \"150\"",
                                            "accidental-mark size \"huge\"",
                                            "ornament accidental-mark \"sharpish\"",
                                            "vertical-turn slash",
                                            "wavy-line font-size \"12\"",
                                            "tremolo marks",
                                            "tremolo marks",
                                        }));
}

TEST(Techniques, LinesBendsAndTechnicalMarks) {
    auto parsed = read_notations(
        "<slide type=\"start\"/><glissando type=\"start\" number=\"x\">gliss. </glissando><glissando/>"
        "<technical><bend><release/></bend><bend><bend-alter>-1.5</bend-alter><release/><with-bar> </with-bar>"
        "</bend><bend><bend-alter>x</bend-alter></bend><harmonic><natural/><touching-pitch/><base-pitch/></harmonic>"
        "<tap hand=\"both\">T</tap><golpe/><hammer-on type=\"start\" number=\"0\">H</hammer-on></technical>");
    const auto& techniques = note_event(parsed, 0, 0).techniques;
    // Slides and glissandos share one list in document order. The third element has no type, so
    // nothing says whether it starts or stops, and it is refused.
    ASSERT_EQ(techniques.pitch_transitions.size(), 2U);
    // An unwritten line type depends on the element: a slide is solid and a glissando wavy.
    EXPECT_EQ(techniques.pitch_transitions[0].line.line_type, notation::LineType::Solid);
    EXPECT_EQ(techniques.pitch_transitions[1].line.line_type, notation::LineType::Wavy);
    // The unreadable number x becomes 1, and no message is left for it.
    EXPECT_EQ(techniques.pitch_transitions[1].number, 1);
    // The space after the text is trimmed.
    EXPECT_EQ(techniques.pitch_transitions[1].text, "gliss.");
    // A bend needs a readable bend-alter, so only the middle one of the three remains, with -1.5
    // stored exactly as -3/2.
    ASSERT_EQ(techniques.bends.size(), 1U);
    EXPECT_EQ(techniques.bends[0].alter, Ratio(-3, 2));
    EXPECT_TRUE(techniques.bends[0].release);
    // The empty release element sets the release flag but gives no offset.
    EXPECT_FALSE(techniques.bends[0].release_offset);
    // A with-bar holding nothing but a space counts as not written.
    EXPECT_FALSE(techniques.bends[0].with_bar);
    ASSERT_EQ(techniques.technical.size(), 3U);
    // Bends go to their own list, so these three are what remains of the technical marks. The
    // harmonic names both a touching and a base pitch, and the base pitch is the one expected. The
    // tap loses its unknown hand but keeps its text, and the hammer-on keeps its written number 0.
    const notation::TechnicalKind expected[] = {
        notation::technical::Harmonic{false, notation::HarmonicPitch::BasePitch},
        notation::technical::Tap{std::nullopt, "T"},
        notation::technical::HammerOn{notation::SpannerPhase::Start, 0, "H"},
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        // The index is printed on failure, because the loop runs on and the comparison alone would
        // not show which mark differed.
        EXPECT_EQ(techniques.technical[i].kind, expected[i]) << i;
    }
    EXPECT_EQ(skipped_messages(parsed), (Messages{
                                            "glissando type \"\"",
                                            "bend without bend-alter",
                                            "bend-alter \"x\"",
                                            "tap hand \"both\"",
                                            "technical golpe",
                                        }));
}

TEST(Techniques, HolesReadWhetherTheyAreCovered) {
    // A hole is stored only if its hole-closed can be read, so three of these five remain. The
    // second also has a type and a shape, which are neither stored in the expected value nor
    // reported.
    auto parsed = read_notations(
        "<technical><hole><hole-closed>yes</hole-closed></hole><hole><hole-type>thumb</hole-type>"
        "<hole-closed location=\"left\">half</hole-closed><hole-shape>circle</hole-shape></hole>"
        "<hole><hole-closed location=\"middle\">no</hole-closed></hole><hole><hole-closed>shut</hole-closed></hole>"
        "<hole/></technical>");
    const auto& technical = note_event(parsed, 0, 0).techniques.technical;
    ASSERT_EQ(technical.size(), 3U);
    using notation::HoleClosed;
    // The unknown location middle is dropped while its hole stays, as No without a location.
    const notation::TechnicalKind expected[] = {
        notation::technical::Hole{HoleClosed::Yes, std::nullopt},
        notation::technical::Hole{HoleClosed::Half, notation::HoleClosedLocation::Left},
        notation::technical::Hole{HoleClosed::No, std::nullopt},
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(technical[i].kind, expected[i]) << i;
    }
    // An unknown value is quoted in its message, whereas the empty hole gets a message about the
    // missing child.
    EXPECT_EQ(skipped_messages(parsed), (Messages{
                                            "hole-closed location \"middle\"",
                                            "hole-closed \"shut\"",
                                            "hole without hole-closed",
                                        }));
}

}  // namespace
}  // namespace stavel_musicxml
