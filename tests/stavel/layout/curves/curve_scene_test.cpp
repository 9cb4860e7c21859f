/*
 * Exercises the placing of ties and slurs in a whole engraved scene. Each test writes a few notes
 * as MusicXML text, builds a fixture from that score, places the curves and then reads the placed
 * objects back by class. Extra objects have to go into the fixture's builder before the curves are
 * placed, since the curves react to what is already there. Y grows downward, so a box's min_y is
 * its top edge, and attachments 0 and 1 of a curve are its start and its end.
 */
#include "stavel/layout/curves/curve_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "curve_fixtures.h"
#include "curve_scene_fixture.h"

namespace stavel_layout::curves {
namespace {

using collision::ObjectClass;
using stavel_layout::testing::chord_note;
using stavel_layout::testing::note;
using stavel_layout::testing::score_of;
using stavel_model::identity::ComponentKind;
using testing::bends_up;
using testing::box;
using testing::CurveSceneFixture;

std::string notations(std::string_view inner) {
    return "<notations>" + std::string(inner) + "</notations>";
}
// Writes the mark twice, as MusicXML does: the tie element for the sound and the tied element,
// inside notations, for the drawn curve. tied("start") gives a tie of type start followed by a
// notations block holding a tied of type start.
std::string tied(std::string_view type) {
    return "<tie type=\"" + std::string(type) + "\"/>" + notations("<tied type=\"" + std::string(type) + "\"/>");
}
// Each call wraps its slur in a notations block of its own, so a note with two marks in one block
// has to spell them out through notations(). The number tells apart slurs that are open at the
// same time.
std::string slur(std::string_view type, int number = 1) {
    return notations("<slur type=\"" + std::string(type) + "\" number=\"" + std::to_string(number) + "\"/>");
}

// Whether the curve's ink meets an object it has no allowance to touch.
bool touches_unallowed(const scene::EngravingSceneBuilder& builder, const scene::PlacedObject& curve,
                       const scene::PlacedObject& other) {
    for (const auto& allowance : builder.contact_allowances()) {
        // An allowance is a pair of ids in no fixed order as far as this check goes, so the curve
        // may be on either side of it. One match exempts the whole object, however far the two
        // overlap.
        if ((allowance.first == curve.id && allowance.second == other.id) ||
            (allowance.second == curve.id && allowance.first == other.id)) {
            return false;
        }
    }
    // The two sides are measured differently: the curve by its drawn shape, the other object by
    // its clearance shape.
    return curve.shapes.shape.overlaps(other.shapes.clearance_shape);
}

TEST(CurveScene, TiedFourNoteChordHasTwoTiesUpAndTwoDown) {
    // Durations count four units to a quarter, so a whole note is 16 and each string here fills
    // one bar. The chord's later notes go through chord_note, which keeps them on the first note's
    // beat.
    const std::string chord_start =
        note("C4", "whole", 16, tied("start")) + chord_note("E4", "whole", 16, tied("start")) +
        chord_note("G4", "whole", 16, tied("start")) + chord_note("C5", "whole", 16, tied("start"));
    const std::string chord_stop = note("C4", "whole", 16, tied("stop")) + chord_note("E4", "whole", 16, tied("stop")) +
                                   chord_note("G4", "whole", 16, tied("stop")) +
                                   chord_note("C5", "whole", 16, tied("stop"));
    CurveSceneFixture fixture(score_of({chord_start, chord_stop}));
    fixture.place_curves();
    auto ties = fixture.of_class(ObjectClass::Tie);
    ASSERT_EQ(ties.size(), 4u);
    // Orders the ties from the top down by the height of their start, so index 0 belongs to C5 and
    // index 3 to C4. The direction checks below depend on this order: the upper two ties bend up
    // and the lower two bend down.
    std::ranges::sort(ties, {}, [](const scene::PlacedObject* t) { return (*t->attachments)[0].point.y; });
    EXPECT_TRUE(bends_up(*ties[0]));
    EXPECT_TRUE(bends_up(*ties[1]));
    EXPECT_FALSE(bends_up(*ties[2]));
    EXPECT_FALSE(bends_up(*ties[3]));
    for (const auto* tie : ties) {
        EXPECT_LT((*tie->attachments)[0].point.x, (*tie->attachments)[1].point.x);
    }
}

TEST(CurveScene, SlurOverAHighMiddleNoteTouchesNoHeadOrStem) {
    CurveSceneFixture fixture(score_of({note("E4", "quarter", 4, slur("start")) + note("A5", "quarter", 4) +
                                        note("E4", "quarter", 4, slur("stop")) + note("E4", "quarter", 4)}));
    fixture.place_curves();
    const auto slurs = fixture.of_class(ObjectClass::Slur);
    ASSERT_EQ(slurs.size(), 1u);
    EXPECT_TRUE(bends_up(*slurs[0]));
    // Every notehead and stem of the bar is tested, those of the slur's own end notes included;
    // only a recorded allowance excuses a contact.
    for (const auto cls : {ObjectClass::Notehead, ObjectClass::Stem}) {
        for (const auto* other : fixture.of_class(cls)) {
            EXPECT_FALSE(touches_unallowed(fixture.builder, *slurs[0], *other)) << other->id;
        }
    }
    // The slur starts and ends on its notes: each end is related to its notehead.
    std::size_t endpoint_relations = 0;
    // Other kinds of relationship may be present and are not counted. With one slur in the score,
    // exactly two of this kind means one for each end.
    for (const auto& r : fixture.builder.relationships()) {
        endpoint_relations += r.kind == scene::RelationshipKind::CurveNotehead ? 1 : 0;
    }
    EXPECT_EQ(endpoint_relations, 2u);
}

TEST(CurveScene, CurvesTakenFromTheProbeGiveTheSameSceneAsSearchedOnes) {
    // Holds three curves of different sorts: a slur over the high A5, a tie on G4 across the
    // barline and a short slur from C5 to D5. The counts of 3 below come from these.
    const auto score = score_of({note("E4", "quarter", 4, slur("start")) + note("A5", "quarter", 4) +
                                     note("E4", "quarter", 4, slur("stop")) + note("G4", "quarter", 4, tied("start")),
                                 note("G4", "half", 8, tied("stop")) + note("C5", "quarter", 4, slur("start")) +
                                     note("D5", "quarter", 4, slur("stop"))});
    CurveMemory memory;
    CurveSceneFixture replayed(score);
    replayed.place_curves(&memory);
    CurveSceneFixture solved(score);
    // The same score goes through a second fixture that uses no memory, so its scene is the
    // reference the replayed one has to equal.
    solved.place_curves_searched();
    // The final run takes every curve from the probe, which saw the same ink.
    EXPECT_EQ(memory.recalled(), memory.size());
    EXPECT_EQ(memory.size(), 3u);

    const auto& a = replayed.builder.objects();
    const auto& b = solved.builder.objects();
    // Has to stop the test on failure, because the loop indexes both lists by the length of the
    // first. Comparing by index also requires both runs to insert their objects in the same order.
    ASSERT_EQ(a.size(), b.size());
    std::size_t curves = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].key, b[i].key);
        EXPECT_EQ(a[i].object_class, b[i].object_class);
        // The attachments are held through a pointer, and each scene has its own. Dereferencing
        // compares the points themselves, not where they are stored.
        EXPECT_EQ(*a[i].attachments, *b[i].attachments);
        EXPECT_EQ(a[i].shapes.shape.bounds(), b[i].shapes.shape.bounds());
        if (a[i].object_class == ObjectClass::Tie || a[i].object_class == ObjectClass::Slur) {
            ++curves;
            // Equal bounds do not prove equal curves, so the cubic ribbons are picked out of each
            // object's paint and compared as well. The loop index is passed as the object id,
            // which relies on ids following the order of objects().
            const auto ribbons = [](const scene::EngravingSceneBuilder& builder, std::size_t id) {
                std::vector<scene::CubicRibbon> out;
                for (const auto& p : builder.paint(id)) {
                    if (const auto* r = std::get_if<scene::CubicRibbon>(&p.geometry)) {
                        out.push_back(*r);
                    }
                }
                return out;
            };
            // Two empty lists would compare equal, so this makes sure there is something to
            // compare on the next line.
            EXPECT_FALSE(ribbons(replayed.builder, i).empty());
            EXPECT_EQ(ribbons(replayed.builder, i), ribbons(solved.builder, i));
        }
    }
    // Without this count the ribbon checks could be skipped for every object and the test would
    // still pass.
    EXPECT_EQ(curves, 3u);
    EXPECT_EQ(replayed.builder.relationships(), solved.builder.relationships());
    EXPECT_EQ(replayed.builder.diagnostics(), solved.builder.diagnostics());
}

// A text standing over a tie's own notes, as words, a tempo mark, a rehearsal mark or a chord symbol, is passed
// beneath: the tie keeps its height at the heads instead of arching over the text.
TEST(CurveScene, TieStaysUnderTheTextOfItsColumns) {
    for (const auto component :
         {ComponentKind::Expression, ComponentKind::Tempo, ComponentKind::Rehearsal, ComponentKind::Harmony}) {
        SCOPED_TRACE(static_cast<int>(component));
        CurveSceneFixture fixture(
            score_of({note("C5", "half", 8, tied("start")) + note("C5", "half", 8, tied("stop"))}));
        const auto heads = fixture.of_class(ObjectClass::Notehead);
        ASSERT_EQ(heads.size(), 2u);
        const auto& first = *heads[0];
        const double top = first.shapes.shape.bounds().min_y;
        // The box reaches one unit beyond the heads on both sides, so the tie cannot slip past its
        // edge. With a head top at y = 10 it spans y = 5 to 7, which leaves three units between
        // text and head for the tie.
        const auto text = box(first.shapes.shape.bounds().min_x - 1.0, top - 5.0,
                              heads[1]->shapes.shape.bounds().max_x + 1.0, top - 3.0);
        const SourceId key{.part = 0, .measure = 0, .event = 9, .member = 0, .component = component};
        // Inserted before place_curves, so the text is already in the scene when the tie is
        // shaped. The same box serves as both of the object's shapes, and the owner names a staff
        // but no voice, as the text belongs to neither note.
        ASSERT_TRUE(fixture.builder.insert_object(
            scene::ObjectKey::source(key), ObjectClass::Text,
            {.measure = 0, .segment = std::nullopt, .lane = 0, .voice = std::nullopt, .staff = first.owner.staff},
            {text, text}, shape::share<scene::Attachment>({}), {}));
        fixture.place_curves();
        const auto ties = fixture.of_class(ObjectClass::Tie);
        ASSERT_EQ(ties.size(), 1u);
        EXPECT_TRUE(bends_up(*ties[0]));
        EXPECT_GT(ties[0]->shapes.shape.bounds().min_y, text.bounds().max_y);
        // Staying below the text is not enough: the start may also lie at most one unit above the
        // head's top, so a tie lifted off its note into the gap fails.
        EXPECT_GT((*ties[0]->attachments)[0].point.y, top - 1.0);
    }
}

// A slur, too, passes beneath a text over its notes, or a mark of its first note, that stands clear above it, rather
// than arching over it.
TEST(CurveScene, SlurStaysUnderWhatStandsClearAboveIt) {
    for (const bool text : {true, false}) {
        SCOPED_TRACE(text ? "text" : "mark of the first note");
        CurveSceneFixture fixture(score_of({note("B4", "quarter", 4, slur("start")) + note("C5", "quarter", 4) +
                                            note("B4", "quarter", 4, slur("stop")) + note("B4", "quarter", 4)}));
        const auto heads = fixture.of_class(ObjectClass::Notehead);
        ASSERT_EQ(heads.size(), 4u);
        // Takes the highest top of all four heads, which is that of C5 and not of the first note.
        // The box placed from it therefore leaves its gap above the highest note the slur passes.
        double top = heads[0]->shapes.shape.bounds().min_y;
        for (const auto* head : heads) {
            top = std::min(top, head->shapes.shape.bounds().min_y);
        }
        const auto& first = heads[0]->shapes.shape.bounds();
        // The text covers the slur's whole span, from the first head to the third, with its lower
        // edge 4 above the highest head. The mark covers little more than the first head and hangs
        // lower, with a gap of 2.5.
        const auto above =
            text ? box(first.min_x - 1.0, top - 6.0, heads[2]->shapes.shape.bounds().max_x + 1.0, top - 4.0)
                 : box(first.min_x, top - 4.0, first.max_x + 0.5, top - 2.5);
        SourceId key{.part = 0, .measure = 0, .event = 9, .member = 0, .component = ComponentKind::Expression};
        collision::ObjectOwner owner{
            .measure = 0, .segment = std::nullopt, .lane = 0, .voice = std::nullopt, .staff = heads[0]->owner.staff};
        // The mark takes the first head's source key, with only the component changed, and its
        // owner. That ties it to the note the slur starts on, whereas the text keeps a key and
        // owner that point to no note.
        if (!text) {
            key = *heads[0]->key.source_id();
            key.component = ComponentKind::Ornament;
            owner = heads[0]->owner;
        }
        ASSERT_TRUE(fixture.builder.insert_object(scene::ObjectKey::source(key),
                                                  text ? ObjectClass::Text : ObjectClass::Articulation, owner,
                                                  {above, above}, shape::share<scene::Attachment>({}), {}));
        fixture.place_curves();
        const auto slurs = fixture.of_class(ObjectClass::Slur);
        ASSERT_EQ(slurs.size(), 1u);
        EXPECT_TRUE(bends_up(*slurs[0]));
        EXPECT_GT(slurs[0]->shapes.shape.bounds().min_y, above.bounds().max_y);
    }
}

// A slur ending on the note where a tie begins ends over that note, beside the tie's start, instead of over the tie.
TEST(CurveScene, SlurEndingWhereATieBeginsEndsBeforeTheTie) {
    // The third note needs a slur stop and a tied start in one notations block, so it is written
    // out here; chaining slur() and tied() would give it two blocks.
    CurveSceneFixture fixture(
        score_of({note("G4", "quarter", 4, slur("start")) + note("A4", "quarter", 4) +
                      note("B4", "quarter", 4,
                           "<tie type=\"start\"/>" + notations("<slur type=\"stop\" number=\"1\"/>"
                                                               "<tied type=\"start\"/>")),
                  note("B4", "half", 8, tied("stop")) + note("G4", "half", 8)}));
    fixture.place_curves();
    const auto slurs = fixture.of_class(ObjectClass::Slur);
    const auto ties = fixture.of_class(ObjectClass::Tie);
    ASSERT_EQ(slurs.size(), 1u);
    ASSERT_EQ(ties.size(), 1u);
    // The two curves compete for room only when they lie on the same side of the note. If they
    // bent opposite ways, the checks below would pass without showing anything.
    EXPECT_EQ(bends_up(*slurs[0]), bends_up(*ties[0]));
    EXPECT_LT((*slurs[0]->attachments)[1].point.x, (*ties[0]->attachments)[0].point.x);
    EXPECT_FALSE(slurs[0]->shapes.shape.overlaps(ties[0]->shapes.shape));
}

TEST(CurveScene, TiesPairByWrittenPitchAndMark) {
    // Written out in full to give the pitch an alter of 0.5, halfway between C and C sharp. Its
    // stop mark lies next to a start on plain C5, so a match that rounded the pitch or looked at
    // the step alone would wrongly draw a tie.
    const std::string quarter_sharp =
        "<note><pitch><step>C</step><alter>0.5</alter><octave>5</octave></pitch><duration>4</duration>"
        "<type>quarter</type>" +
        notations("<tied type=\"stop\"/>") + "</note>";
    struct Case {
        const char* name;
        std::vector<std::string> measures;
        std::size_t ties;
    };
    // Each case lists its bars and the number of ties to be drawn. C#5 and Db5 pair because they
    // sound alike despite their spelling, and a middle note that both ends and begins a tie turns
    // three notes into two ties.
    const Case cases[] = {
        {"an enharmonic pair ties", {note("C#5", "half", 8, tied("start")) + note("Db5", "half", 8, tied("stop"))}, 1},
        {"a quarter-tone sharp does not meet a natural",
         {note("C5", "half", 8, tied("start")) + quarter_sharp + note("E5", "quarter", 4)},
         0},
        {"a continue on the middle note makes two ties",
         {note("G4", "quarter", 4, tied("start")) + note("G4", "quarter", 4, tied("continue")) +
          note("G4", "half", 8, tied("stop"))},
         2},
        {"a middle note that lists its start before its stop makes two ties",
         {note("G4", "quarter", 4, tied("start")) +
          note("G4", "quarter", 4,
               "<tie type=\"start\"/><tie type=\"stop\"/>" + notations("<tied type=\"start\"/><tied type=\"stop\"/>")) +
          note("G4", "half", 8, tied("stop"))},
         2},
        {"a stop without a start draws nothing", {note("G4", "half", 8, tied("stop")) + note("G4", "half", 8)}, 0},
        {"a let-ring tie needs no partner",
         {note("G4", "half", 8, notations("<tied type=\"let-ring\"/>")) + note("A4", "half", 8)},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CurveSceneFixture fixture(score_of(c.measures));
        fixture.place_curves();
        EXPECT_EQ(fixture.of_class(ObjectClass::Tie).size(), c.ties);
    }
}

// A note that ends one slur and begins the next may list the start first: both slurs are drawn, and meet at it.
TEST(CurveScene, SlurEndingAndBeginningOnOneNoteKeepsBoth) {
    // Both marks carry number 1 and the start comes first. Read strictly in that order, the start
    // would arrive while the first slur is still open under the same number.
    const std::string both = notations("<slur type=\"start\" number=\"1\"/><slur type=\"stop\" number=\"1\"/>");
    CurveSceneFixture fixture(score_of({note("E5", "quarter", 4, slur("start")) + note("D5", "quarter", 4) +
                                        note("C5", "quarter", 4, both) + note("D5", "quarter", 4, slur("stop"))}));
    fixture.place_curves();
    auto slurs = fixture.of_class(ObjectClass::Slur);
    ASSERT_EQ(slurs.size(), 2u);
    std::ranges::sort(slurs, {}, [](const scene::PlacedObject* s) { return s->shapes.shape.bounds().min_x; });
    const auto& heads = fixture.of_class(ObjectClass::Notehead);
    ASSERT_EQ(heads.size(), 4u);
    // The third head is where the slurs meet. The left one may run at most 0.5 past its right edge
    // and the right one may begin at most 0.5 before its left edge, so neither crosses over the
    // note. The last two checks make each slur reach its outer note.
    const shape::Bounds shared = heads[2]->shapes.shape.bounds();
    EXPECT_LT(slurs[0]->shapes.shape.bounds().max_x, shared.max_x + 0.5);
    EXPECT_GT(slurs[1]->shapes.shape.bounds().min_x, shared.min_x - 0.5);
    EXPECT_LT(slurs[0]->shapes.shape.bounds().min_x, heads[0]->shapes.shape.bounds().max_x);
    EXPECT_GT(slurs[1]->shapes.shape.bounds().max_x, heads[3]->shapes.shape.bounds().min_x);
}

// A slur the score writes from a middle voice's note into the melody's, as the piano's in bar 11 of the second song
// of Dichterliebe, is drawn, while each voice's own slurs of the same number still pair within it. A start and a stop
// of one voice that its own slurs leave over do not pair with each other.
TEST(CurveScene, SlurFromOneVoiceIntoAnotherIsDrawn) {
    // Spells out voice and stem for each note. The pitch is split after its first character, so
    // "C5" becomes step C and octave 5, and a pitch with an accidental does not fit here.
    const auto voiced = [](std::string_view pitch, int voice, std::string_view stem, std::string_view marks = "") {
        return "<note><pitch><step>" + std::string(pitch.substr(0, 1)) + "</step><octave>" +
               std::string(pitch.substr(1)) + "</octave></pitch><duration>4</duration><voice>" + std::to_string(voice) +
               "</voice><type>quarter</type><stem>" + std::string(stem) + "</stem>" + std::string(marks) + "</note>";
    };
    // Voice 1 slurs C5 to E5; the slur of voice 2's G4 below (number 2) runs on to voice 1's C4 in the next bar,
    // where voice 2 rests, and voice 1's F4 there starts a slur (number 1) that the stop of voice 2's last note, struck
    // with it, does not close.
    const std::string first = voiced("C5", 1, "up", slur("start")) + voiced("D5", 1, "up") +
                              voiced("E5", 1, "up", slur("stop")) + voiced("F5", 1, "up") +
                              "<backup><duration>16</duration></backup>" + voiced("G4", 2, "down", slur("start", 2)) +
                              voiced("F4", 2, "down") + voiced("E4", 2, "down") + voiced("D4", 2, "down");
    // The backup of 16 returns to the start of the bar for voice 2. Its rest of 12 then puts A4 at
    // 12, the same moment as voice 1's F4 after three quarters of 4. The start on F4 and the stop
    // on A4 thus share a number and a beat but not a voice.
    const std::string second = voiced("C4", 1, "up", slur("stop", 2)) + voiced("D4", 1, "up") + voiced("E4", 1, "up") +
                               voiced("F4", 1, "up", slur("start")) + "<backup><duration>16</duration></backup>" +
                               "<note><rest/><duration>12</duration><voice>2</voice><type>half</type><dot/></note>" +
                               voiced("A4", 2, "down", slur("stop"));
    CurveSceneFixture fixture(score_of({first, second}));
    fixture.place_curves();
    const auto heads = fixture.of_class(ObjectClass::Notehead);
    // The (measure, voice) of the head nearest each end of each slur, in the order of their starts.
    std::vector<std::pair<std::pair<std::uint32_t, int>, std::pair<std::uint32_t, int>>> ends;
    for (const scene::PlacedObject* slur : fixture.of_class(ObjectClass::Slur)) {
        // Finds the note a slur end belongs to by the distance from the end to the centre of each
        // head, without relying on the recorded relationships.
        const auto nearest = [&](const shape::Point& p) {
            const scene::PlacedObject* best = heads.front();
            const auto distance = [&](const scene::PlacedObject* h) {
                const shape::Bounds b = h->shapes.shape.bounds();
                return std::hypot((b.min_x + b.max_x) / 2.0 - p.x, (b.min_y + b.max_y) / 2.0 - p.y);
            };
            for (const scene::PlacedObject* h : heads) {
                best = distance(h) < distance(best) ? h : best;
            }
            // A head with no measure or voice yields 99 or 0, which match none of the expected
            // pairs, so a missing owner shows up as a failure.
            return std::pair{best->owner.measure.value_or(99), static_cast<int>(best->owner.voice.value_or(0))};
        };
        ends.emplace_back(nearest((*slur->attachments)[0].point), nearest((*slur->attachments)[1].point));
    }
    // Sorting makes the comparison independent of the order in which the slurs were placed; pairs
    // compare by start first, then by end.
    std::ranges::sort(ends);
    using End = std::pair<std::uint32_t, int>;
    using Ends = std::pair<End, End>;
    // The first entry is voice 1's own slur within the first bar, the second runs from voice 2
    // there to voice 1 in the next. A slur wrongly joining F4 to A4 would add a third entry from
    // {1, 1} to {1, 2}.
    EXPECT_EQ(ends, (std::vector<Ends>{{{0, 1}, {0, 1}}, {{0, 2}, {1, 1}}}));
}

TEST(CurveScene, LetRingTieHangsPastItsHead) {
    CurveSceneFixture fixture(
        score_of({note("G4", "half", 8, notations("<tied type=\"let-ring\"/>")) + note("A4", "half", 8)}));
    fixture.place_curves();
    const auto ties = fixture.of_class(ObjectClass::Tie);
    ASSERT_EQ(ties.size(), 1u);
    const auto heads = fixture.of_class(ObjectClass::Notehead);
    const double head_right = heads.front()->shapes.shape.bounds().max_x;
    // Its free end starts 1.5 right of the head; the search may draw it in a little, never out.
    const double end_x = (*ties[0]->attachments)[1].point.x;
    // With the head's right edge at x = 10, the free end has to lie above 11 and no further than
    // 11.5.
    EXPECT_LE(end_x, head_right + 1.5);
    EXPECT_GT(end_x, head_right + 1.0);
}

TEST(CurveScene, SlurAcrossASystemBreakIsTwoJoinedPieces) {
    // The trailing {0, 1} sets the two bars on separate systems, so the slur from E5 to D5 has to
    // cross the break.
    CurveSceneFixture fixture(score_of({note("C5", "half", 8) + note("E5", "half", 8, slur("start")),
                                        note("D5", "half", 8, slur("stop")) + note("C5", "half", 8)}),
                              {0, 1});
    CurveMemory memory;
    fixture.place_curves(&memory);
    const auto slurs = fixture.of_class(ObjectClass::Slur);
    ASSERT_EQ(slurs.size(), 2u);
    // Only the first piece keeps a key from the score. The second has a synthetic one, and the
    // pointer is asserted because the next line reads through it.
    EXPECT_NE(slurs[0]->key.source_id(), nullptr);
    ASSERT_NE(slurs[1]->key.synthetic_ref(), nullptr);
    EXPECT_EQ(slurs[1]->key.synthetic_ref()->kind, scene::SyntheticKind::Continuation);
    EXPECT_EQ(slurs[0]->owner.system, 0u);
    EXPECT_EQ(slurs[1]->owner.system, 1u);
    const auto& relationships = fixture.builder.relationships();
    // The link has a direction: the piece on the earlier system comes first and its continuation
    // second.
    EXPECT_TRUE(std::ranges::any_of(relationships, [&](const scene::Relationship& r) {
        return r.kind == scene::RelationshipKind::CurveContinuation && r.first == slurs[0]->id &&
               r.second == slurs[1]->id;
    }));
    // A piece of a curve that crosses a break is always searched.
    EXPECT_EQ(memory.size(), 0u);
}

TEST(CurveScene, ScoreWithoutCurvesLeavesTheSceneUnchanged) {
    CurveSceneFixture fixture(score_of({note("E4", "quarter", 4) + note("A5", "quarter", 4)}));
    // Counted once the fixture is built, so the notes are already included and any increase could
    // come only from placing curves.
    const std::size_t before = fixture.builder.objects().size();
    fixture.place_curves();
    EXPECT_EQ(fixture.builder.objects().size(), before);
}

}  // namespace
}  // namespace stavel_layout::curves
