// Lines of directions, arpeggios and placed fermatas in the scene: octave lines with their text and closing hook,
// brackets with their hooks, dashes that carry on a word, signs spanning a chord, and fermatas keyed by the note
// nearest to them.
#include <gtest/gtest.h>

#include "marks_fixture.h"
#include "stavel/layout/notation/arpeggios.h"
#include "stavel/layout/notation/direction_lines.h"
#include "stavel/layout/notation/placed_fermatas.h"

namespace stavel_layout::notation {
namespace {

using collision::ObjectClass;
using scene::RelationshipKind;
using stavel_model::identity::ComponentKind;
using stavel_model::identity::SourceId;
using testing::chord_note;
using testing::head;
using testing::layout;
using testing::note;
using testing::score_of;

// The two fixed zeros leave only measure, event, component and ordinal to vary. Events count
// directions as well as notes: in a measure written as direction, note, direction, the second
// direction is event 2.
SourceId event_source(std::uint32_t measure, std::uint32_t event, ComponentKind component, std::uint64_t ordinal) {
    return {0, measure, event, 0, component, ordinal};
}

// The type is pasted in unescaped between the direction-type tags, so a caller can close that
// element and open another to put two types, such as words and dashes, into one direction.
std::string direction(std::string_view type, std::string_view placement = "above") {
    return "<direction placement=\"" + std::string(placement) + "\"><direction-type>" + std::string(type) +
           "</direction-type></direction>";
}

// The result keeps paint order and skips text and glyphs. The tests rely on this order: the main
// stroke comes first, then the hooks, with the closing hook at the back.
std::vector<scene::LineSegment> strokes(const scene::EngravingSceneBuilder& builder, collision::ObjectId id) {
    std::vector<scene::LineSegment> out;
    for (const auto& p : builder.paint(id)) {
        if (const auto* line = std::get_if<scene::LineSegment>(&p.geometry)) {
            out.push_back(*line);
        }
    }
    return out;
}

bool has_text(const scene::EngravingSceneBuilder& builder, collision::ObjectId id) {
    return std::ranges::any_of(builder.paint(id),
                               [](const auto& p) { return std::holds_alternative<scene::TextRun>(p.geometry); });
}

// This draws into the builder that the layout has already filled, so any object a line must relate
// to, such as a word, has to be inserted before the call.
void add_lines(testing::SceneFixture& f) {
    add_direction_line_scene(f.builder, f.score, f.measures, f.lanes, style::LayoutStyle{}, testing::leland());
}

// The list after the score gives the system of each measure. With 0, 1, 2 the line crosses two
// breaks and becomes three pieces; the stop lies halfway through the last measure.
TEST(DirectionLines, AnOctaveLineOverThreeSystemsHasItsTextFirstAndItsHookLast) {
    auto f = layout(
        score_of(
            {direction("<octave-shift type=\"down\" size=\"8\"/>") + note("C6", "whole", 16), note("C6", "whole", 16),
             note("C6", "half", 8) + direction("<octave-shift type=\"stop\" size=\"8\"/>") + note("C6", "half", 8)}),
        {0, 1, 2});
    add_lines(f);
    const auto pieces = f.of_class(ObjectClass::Other);
    ASSERT_EQ(pieces.size(), 3u);
    // Only a piece that begins at a written direction can take its source key. The middle piece
    // starts at a system edge, so its key is synthetic.
    EXPECT_EQ(pieces[0]->key, scene::ObjectKey::source(event_source(0, 0, ComponentKind::DirectionLine, 0)));
    EXPECT_TRUE(pieces[1]->key.synthetic_ref());
    EXPECT_TRUE(has_text(f.builder, pieces[0]->id));
    EXPECT_FALSE(has_text(f.builder, pieces[1]->id));
    EXPECT_FALSE(has_text(f.builder, pieces[2]->id));
    // The middle piece keeps 0.6 inside its system's edges.
    EXPECT_NEAR(pieces[1]->attachments->at(0).point.x, 20.6, 1e-9);
    // The second system runs from 20 to 40 here, so the ends are 20 + 0.6 = 20.6 and 40 - 0.6 =
    // 39.4.
    EXPECT_NEAR(pieces[1]->attachments->at(1).point.x, 39.4, 1e-9);
    // The closing hook points down toward the staff from the line above it.
    const auto last = strokes(f.builder, pieces[2]->id);
    ASSERT_FALSE(last.empty());
    // Values of y grow downward, so a positive difference means the hook goes down; 1.2 is its
    // length.
    EXPECT_NEAR(last.back().to.y - last.back().from.y, 1.2, 1e-9);
    // Continuations are linked as a chain, each piece to the next, not all to the first.
    EXPECT_TRUE(f.related(RelationshipKind::DirectionLineContinuation, pieces[0]->id, pieces[1]->id));
    EXPECT_TRUE(f.related(RelationshipKind::DirectionLineContinuation, pieces[1]->id, pieces[2]->id));
    EXPECT_TRUE(f.builder.annotation_above().at(pieces[2]->id));
    // The lowest ink of the piece, text included, must still lie above the top staff line, hence
    // the comparison of max_y.
    EXPECT_LT(pieces[0]->shapes.shape.bounds().max_y, testing::kStaffTop);
}

// Neither direction states a placement, and this line of type up lands below the staff. The start
// and the stop must both sit 7.8 under the top staff line, which keeps the line level.
TEST(DirectionLines, AStopWithoutAHeightOfItsOwnEndsAtItsLinesHeight) {
    auto f =
        layout(score_of({"<direction><direction-type><octave-shift type=\"up\" size=\"8\"/></direction-type>"
                         "</direction>" +
                         note("C4", "half", 8) +
                         "<direction><direction-type><octave-shift type=\"stop\" size=\"8\"/>"
                         "</direction-type></direction>" +
                         note("C4", "half", 8)}));
    add_lines(f);
    const auto pieces = f.of_class(ObjectClass::Other);
    ASSERT_EQ(pieces.size(), 1u);
    const auto& ends = *pieces[0]->attachments;
    EXPECT_NEAR(ends[0].point.y, testing::kStaffTop + 7.8, 1e-9);
    EXPECT_NEAR(ends[1].point.y, testing::kStaffTop + 7.8, 1e-9);
    // The flag is looked up by object id and is false for a line under the staff.
    EXPECT_FALSE(f.builder.annotation_above().at(pieces[0]->id));
    // The closing hook of a line below the staff points up to it.
    const auto last = strokes(f.builder, pieces[0]->id);
    EXPECT_NEAR(last.back().to.y - last.back().from.y, -1.2, 1e-9);
}

// Both directions fall in one system, so the main stroke and its two hooks belong to a single
// object.
TEST(DirectionLines, ABracketWithHooksAtBothEndsIsOnePiece) {
    auto f = layout(score_of({direction("<bracket type=\"start\" line-end=\"down\"/>") + note("C5", "half", 8) +
                              direction("<bracket type=\"stop\" line-end=\"down\"/>") + note("C5", "half", 8)}));
    add_lines(f);
    const auto pieces = f.of_class(ObjectClass::Other);
    ASSERT_EQ(pieces.size(), 1u);
    const auto lines = strokes(f.builder, pieces[0]->id);
    ASSERT_EQ(lines.size(), 3u);
    // The strokes are the main line, the opening hook and the closing hook, in that order. Both
    // hooks run 1.5 downward, and the x checks below tie each to its own end of the line.
    EXPECT_NEAR(lines[1].to.y - lines[1].from.y, 1.5, 1e-9);
    EXPECT_NEAR(lines[2].to.y - lines[2].from.y, 1.5, 1e-9);
    EXPECT_NEAR(lines[1].from.x, lines[0].from.x, 1e-9);
    EXPECT_NEAR(lines[2].from.x, lines[0].to.x, 1e-9);
    EXPECT_NEAR(lines[0].from.y, testing::kStaffTop - 5.2, 1e-9);
}

TEST(DirectionLines, DashesCarryOnTheirWordAndARepeatedStartReplacesTheFirst) {
    auto f = layout(
        score_of({direction("<words>cresc.</words></direction-type><direction-type><dashes type=\"start\"/>", "below") +
                  note("C5", "half", 8) + direction("<dashes type=\"stop\"/>", "below") + note("C5", "half", 8)}));
    // The words as the expressive marks draw them.
    const shape::Bounds word{2.0, 15.0, 6.0, 16.5};
    const auto geometry = std::make_shared<const shape::ShapeGeometry>(*shape::ShapeGeometry::from_bounds(word));
    const auto box = shape::EngravingShape::local(geometry);
    collision::ObjectOwner owner;
    owner.measure = 0;
    // The word is keyed to event 0 of measure 0, the same direction that starts the dashes. Its
    // single anchor is the reference point at y 16, inside a box that reaches from 15 to 16.5.
    const auto words = f.builder.insert_object(
        scene::ObjectKey::source(event_source(0, 0, ComponentKind::Expression, 0)), ObjectClass::Text, owner,
        {box, box}, shape::share<scene::Attachment>({{{2.0, 16.0}, scene::AnchorRole::Reference, {}}}), {});
    ASSERT_TRUE(words);
    add_lines(f);
    const auto pieces = f.of_class(ObjectClass::Other);
    ASSERT_EQ(pieces.size(), 1u);
    const auto start = pieces[0]->attachments->at(0).point;
    // The dashes begin 0.5 after the word's right edge: 6.0 + 0.5 = 6.5. Their height lies between
    // the top of the word's box and its reference point.
    EXPECT_NEAR(start.x, 6.5, 1e-9);
    EXPECT_LT(start.y, 16.0);
    EXPECT_GT(start.y, 15.0);
    EXPECT_NEAR(pieces[0]->attachments->at(1).point.y, start.y, 1e-9);  // level, not sloping to the stop's default
    EXPECT_TRUE(f.related(RelationshipKind::WordContinuation, *words, pieces[0]->id));
    // The word was inserted with one anchor. Drawing the dashes adds a second one at the back,
    // with the placement role, and leaves the reference anchor in front.
    ASSERT_EQ(f.builder.objects()[*words].attachments->size(), 2u);
    EXPECT_EQ(f.builder.objects()[*words].attachments->back().role, scene::AnchorRole::Placement);
    EXPECT_FALSE(f.builder.annotation_above().at(pieces[0]->id));

    // The events are start 0, note 1, start 2, note 3, stop 4 and note 5. The second start takes
    // over from the first, so the one stop closes a line keyed to event 2.
    auto twice = layout(score_of({direction("<dashes type=\"start\"/>") + note("C5", "quarter", 4) +
                                  direction("<dashes type=\"start\"/>") + note("C5", "quarter", 4) +
                                  direction("<dashes type=\"stop\"/>") + note("C5", "half", 8)}));
    add_lines(twice);
    const auto second = twice.of_class(ObjectClass::Other);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0]->key, scene::ObjectKey::source(event_source(0, 2, ComponentKind::DirectionLine, 0)));
}

// A line is drawn only once its stop is known, so a start alone leaves no object behind.
TEST(DirectionLines, AnUnstoppedLineIsNotDrawnAndACollapsedPieceIsReported) {
    auto open = layout(score_of({direction("<bracket type=\"start\" line-end=\"up\"/>") + note("C5", "whole", 16)}));
    add_lines(open);
    EXPECT_TRUE(open.of_class(ObjectClass::Other).empty());

    // The start is given in tenths, so 195 is 19.5 spaces into a measure that ends at 20. Keeping
    // 0.6 clear of the edge would end the first piece at 19.4, before its own start.
    auto collapsed = layout(
        score_of({note("C5", "half", 8) + direction("<bracket type=\"start\" line-end=\"none\" default-x=\"195\"/>") +
                      note("C5", "half", 8),
                  direction("<bracket type=\"stop\" line-end=\"none\"/>") + note("C5", "whole", 16)}),
        {0, 1});
    add_lines(collapsed);
    // Only the piece in system 0 collapses. The piece in the next system is still drawn, and the
    // lost one is reported once with its system.
    EXPECT_EQ(collapsed.of_class(ObjectClass::Other).size(), 1u);
    ASSERT_EQ(collapsed.builder.diagnostics().size(), 1u);
    const auto& finding = std::get<scene::finding::CollapsedDirectionLine>(collapsed.builder.diagnostics()[0]);
    EXPECT_EQ(finding.system, 0u);
}

TEST(DirectionLines, AnArrowEndIsTwoShortBarbs) {
    std::vector<scene::LineSegment> out;
    // Strokes are appended to the vector, which is why it is cleared before the second call. The
    // barbs reach 0.4 back and 0.28 to the side of the tip at (5, 2), a length of about 0.49,
    // whatever the hook length of 1.5.
    append_direction_line_end(out, stavel_model::score::LineEnd::Arrow, 5.0, 2.0, 1.5, 0.1);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_NEAR(std::hypot(out[0].to.x - 5.0, out[0].to.y - 2.0), 0.49, 0.01);
    EXPECT_NEAR(out[1].to.x, 4.6, 1e-12);
    EXPECT_NEAR(out[1].to.y, 2.28, 1e-12);
    out.clear();
    append_direction_line_end(out, stavel_model::score::LineEnd::Both, 5.0, 2.0, 1.5, 0.1);
    ASSERT_EQ(out.size(), 2u);
    // An end of both kinds has one hook up and one down from y 2: 2 - 1.5 = 0.5 and 2 + 1.5 = 3.5.
    EXPECT_EQ(out[0].to.y, 0.5);
    EXPECT_EQ(out[1].to.y, 3.5);
}

// The extra text lands inside the tag right after its name, so attributes must begin with a space.
std::string arpeggiate(std::string_view extra = "") {
    return "<notations><arpeggiate" + std::string(extra) + "/></notations>";
}

TEST(Arpeggios, AChordOfArpeggiatedNotesHasOneSignSpanningIt) {
    auto f = layout(score_of({note("C4", "whole", 16, arpeggiate()) + chord_note("E4", "whole", 16, arpeggiate()) +
                              chord_note("G5", "whole", 16, arpeggiate())}));
    add_arpeggio_scene(f.builder, f.onsets, f.measures, f.lanes, testing::leland());
    const auto signs = f.of_class(ObjectClass::Arpeggio);
    ASSERT_EQ(signs.size(), 1u);
    const auto& sign = *signs[0];
    // The sign borrows the key of the chord's first notehead and changes only the component, so
    // one chord yields one key.
    SourceId key = head(0, 0);
    key.component = ComponentKind::Arpeggio;
    EXPECT_EQ(sign.key, scene::ObjectKey::source(key));
    // Members are numbered as written, from the lowest note up, so member 2 is G5 at the top and
    // member 0 is C4. The sign reaches 0.35 past the ink of each.
    const double top = f.object(head(0, 0, 2)).shapes.shape.bounds().min_y - 0.35;
    const double bottom = f.object(head(0, 0, 0)).shapes.shape.bounds().max_y + 0.35;
    EXPECT_NEAR(sign.attachments->at(0).point.y, top, 1e-9);
    EXPECT_NEAR(sign.attachments->at(1).point.y, bottom, 1e-9);
    EXPECT_NEAR(sign.attachments->at(0).point.x, f.object(head(0, 0)).shapes.shape.bounds().min_x - 0.5, 1e-9);
    // The anchor marks the right edge of the sign, 0.5 left of the noteheads, and the ink may
    // extend only leftward from it.
    EXPECT_LE(sign.shapes.shape.bounds().max_x, sign.attachments->at(0).point.x + 1e-6);
    EXPECT_NEAR(sign.shapes.shape.bounds().min_y, top, 0.05);
    EXPECT_NEAR(sign.shapes.shape.bounds().max_y, bottom, 0.05);
    for (std::uint64_t member = 0; member < 3; ++member) {
        EXPECT_TRUE(f.related(RelationshipKind::ArpeggioNotehead, sign.id, f.object(head(0, 0, member)).id));
    }
    // The sign's height is fixed by the notes it spans, so it may be shifted sideways, by 8 at
    // most, but not vertically.
    EXPECT_EQ(sign.placement_values.movement, scene::Movement::HorizontalOnly);
    EXPECT_EQ(sign.placement_values.max_horizontal_travel, 8.0);
}

TEST(Arpeggios, ABracketWithBothEndsHasTwoHooks) {
    auto f = layout(score_of({note("C4", "whole", 16, "<notations><non-arpeggiate type=\"bottom\"/></notations>") +
                              chord_note("G4", "whole", 16, "<notations><non-arpeggiate type=\"top\"/></notations>")}));
    add_arpeggio_scene(f.builder, f.onsets, f.measures, f.lanes, testing::leland());
    const auto signs = f.of_class(ObjectClass::Arpeggio);
    ASSERT_EQ(signs.size(), 1u);
    const auto lines = strokes(f.builder, signs[0]->id);
    ASSERT_EQ(lines.size(), 3u);
    // Hooks point right, toward the notes, and the upright stroke runs from top to bottom. Hook
    // order follows the order in which the notes are written.
    EXPECT_NEAR(lines[1].to.x - lines[1].from.x, 0.7, 1e-9);
    EXPECT_NEAR(lines[2].to.x - lines[2].from.x, 0.7, 1e-9);
    EXPECT_EQ(lines[1].from.y, lines[0].to.y);    // the bottom, written first
    EXPECT_EQ(lines[2].from.y, lines[0].from.y);  // then the top
}

TEST(Arpeggios, SignsAreSizedByTheirNotesAndArrowsAlwaysFollowAWiggle) {
    stavel_model::notation::ArpeggiationMark mark;
    mark.kind = stavel_model::notation::arpeggiation::ArpeggiateUp{};
    mark.size = stavel_model::notation::SymbolSize::Cue;
    const auto sign = arpeggio::resolve(mark);
    EXPECT_EQ(sign.scale, 0.75);
    ASSERT_TRUE(sign.arrow);
    EXPECT_EQ(**sign.arrow, "wiggleArpeggiatoUpArrow");
    // A run of only 0.2 still gets one wiggle before its arrow, which is painted last. A run of no
    // height paints nothing at all.
    const auto short_run = arpeggio::paint(sign, testing::leland(), 10.0, 5.0, 5.2);
    ASSERT_EQ(short_run.size(), 2u);
    EXPECT_EQ(*std::get<scene::TransformedGlyph>(short_run.back()).name, "wiggleArpeggiatoUpArrow");
    EXPECT_TRUE(arpeggio::paint(sign, testing::leland(), 10.0, 5.0, 5.0).empty());
    const double cue_width = arpeggio::width(sign, testing::leland());
    mark.size = stavel_model::notation::SymbolSize::Large;
    // Width scales with the size: dividing by the cue scale 0.75 gives the full-size width, and a
    // large sign is 1.2 times that.
    EXPECT_NEAR(arpeggio::width(arpeggio::resolve(mark), testing::leland()), cue_width / 0.75 * 1.2, 1e-9);
    mark.kind = stavel_model::notation::arpeggiation::NonArpeggiate{};
    // The mark is still large here, yet a bracket's width stays at its 0.7 hook plus the stroke
    // thickness, capped at 0.2.
    EXPECT_NEAR(arpeggio::width(arpeggio::resolve(mark), testing::leland()),
                0.7 + std::fmin(testing::leland().engraving_defaults().bracket_thickness, 0.2), 1e-12);
}

// The height is measured from the top line of the staff and grows downward, so -2 is above the
// staff and 6 below the top line.
placed::PlacedElement fermata(double x, double y, bool above, std::uint8_t staff = 0) {
    return {placed::kind::Fermata{above, above ? "fermataAbove" : "fermataBelow"}, 0, x, y, staff};
}

// D5, between the two others, has no fermata of its own, and neither placed mark is keyed to it.
TEST(PlacedFermatas, AFermataTakesTheNearestNoteOfItsStaff) {
    auto f = layout(score_of({note("C5", "quarter", 4, "<notations><fermata/></notations>") + note("D5", "quarter", 4) +
                              note("E5", "half", 8, "<notations><fermata/></notations>")}));
    const std::vector<placed::PlacedElement> elements{fermata(9.0, -2.0, true), fermata(5.9, 6.0, false)};
    add_placed_fermata_scene(f.builder, f.score, elements, f.measures, f.lanes, testing::leland());
    const auto marks = f.of_class(ObjectClass::Articulation);
    ASSERT_EQ(marks.size(), 2u);
    // This measure holds only notes, so event 2 is E5. The mark also takes that note's segment and
    // voice as its owner.
    EXPECT_EQ(marks[0]->key, scene::ObjectKey::source(event_source(0, 2, ComponentKind::Articulation, 0)));
    EXPECT_EQ(marks[0]->owner.segment, 2u);
    EXPECT_EQ(marks[0]->owner.voice, 1u);
    EXPECT_EQ(marks[1]->key, scene::ObjectKey::source(event_source(0, 0, ComponentKind::Articulation, 0)));
    EXPECT_EQ(marks[1]->attachments->front().point, (shape::Point{5.9, testing::kStaffTop + 6.0}));
    EXPECT_EQ(*std::get<scene::Glyph>(f.builder.paint(marks[1]->id).front().geometry).name, "fermataBelow");
}

// The only note carries no written fermata, so the mark gets a synthetic key and no voice. The two
// elements, 0.5 apart, become a single object.
TEST(PlacedFermatas, AFermataAlreadyDrawnOrWithoutANoteIsHandledOnce) {
    auto f = layout(score_of({note("C5", "whole", 16)}));
    const std::vector<placed::PlacedElement> elements{fermata(2.0, -2.0, true), fermata(2.5, -2.0, true)};
    add_placed_fermata_scene(f.builder, f.score, elements, f.measures, f.lanes, testing::leland());
    const auto marks = f.of_class(ObjectClass::Articulation);
    ASSERT_EQ(marks.size(), 1u);
    ASSERT_TRUE(marks[0]->key.synthetic_ref());
    EXPECT_EQ(marks[0]->key.synthetic_ref()->kind, scene::SyntheticKind::Fermata);
    EXPECT_FALSE(marks[0]->owner.voice);
    // Drawn again over a scene that has it: nothing more.
    add_placed_fermata_scene(f.builder, f.score, elements, f.measures, f.lanes, testing::leland());
    EXPECT_EQ(f.of_class(ObjectClass::Articulation).size(), 1u);
}

}  // namespace
}  // namespace stavel_layout::notation
