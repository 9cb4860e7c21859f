// Tuplets: their labels and brackets, and the bracket objects of the scene over the notes they cover.
#include <gtest/gtest.h>

#include "scene_fixture.h"
#include "stavel/layout/notation/tuplet_labels.h"

namespace stavel_layout::notation {
namespace {

using collision::ObjectClass;
using scene::RelationshipKind;
using stavel_layout::testing::leland;
using stavel_layout::testing::note;
using stavel_layout::testing::rest;
using stavel_layout::testing::score_of;
using stavel_model::score::TupletMark;
using stavel_model::score::TupletPortion;
using stavel_model::score::TupletShowNumber;
using stavel_model::score::TupletShowType;
using testing::objects_of;
using testing::relation;
using testing::SceneFixture;
using NoteBase = stavel_model::music::NoteBase;

// Flattens a label to its glyph names so that a whole label compares in one line. A gap has no
// glyph to name, so it is tested for first and written as "gap".
std::vector<std::string> names(const std::vector<TupletLabelComponent>& components) {
    std::vector<std::string> result;
    for (const auto& component : components) {
        result.push_back(component.is_gap() ? "gap" : *component.glyph);
    }
    return result;
}

// The numbers and the note value passed to each call are what the music itself says; a portion on
// the mark replaces the parts it fills in, and the rest falls back on the arguments.
TEST(TupletLabels, ShowTheNumbersAndNoteValuesTheMarkAsksFor) {
    TupletMark plain;
    // A mark with nothing set shows the actual number alone: 3 in the time of 2 gives just the 3.
    EXPECT_EQ(names(label_components(plain, 3, 2, NoteBase::Eighth)), (std::vector<std::string>{"tuplet3"}));
    TupletMark both;
    both.show_number = TupletShowNumber::Both;
    // The portion's 12 replaces the 3 of the call and is written digit by digit, while the normal
    // side has no portion and keeps the 2 of the call.
    both.tuplet_actual = TupletPortion{12, std::nullopt, 0};
    EXPECT_EQ(names(label_components(both, 3, 2, NoteBase::Eighth)),
              (std::vector<std::string>{"tuplet1", "tuplet2", "tupletColon", "tuplet2"}));
    TupletMark type;
    // With the numbers off, the value comes from the call's eighth, as the mark has no portion,
    // and the gap that sets a value off from what precedes it stays even at the start.
    type.show_number = TupletShowNumber::None;
    type.show_type = TupletShowType::Actual;
    EXPECT_EQ(names(label_components(type, 3, 2, NoteBase::Eighth)), (std::vector<std::string>{"gap", "metNote8thUp"}));
    TupletMark types;
    types.show_number = TupletShowNumber::None;
    types.show_type = TupletShowType::Both;
    // The actual side takes its own quarter with one dot, while the normal side, which has no
    // portion, takes the half of the call.
    types.tuplet_actual = TupletPortion{std::nullopt, NoteBase::Quarter, 1};
    const auto values = label_components(types, 3, 2, NoteBase::Half);
    // A note value's glyph has no side bearing: a colon after it keeps a gap from its flag or dot.
    EXPECT_EQ(names(values), (std::vector<std::string>{"gap", "metNoteQuarterUp", "metAugmentationDot", "gap",
                                                       "tupletColon", "metNoteHalfUp"}));
    // With both numbers shown, each note value follows its own number: "3♪:2♪", or "3♪:2" for the actual one.
    TupletMark numbers_and_types = both;
    // The copy still carries the 12 of the mark above, so the portion is replaced as a whole.
    numbers_and_types.tuplet_actual = TupletPortion{3, NoteBase::Eighth, 0};
    numbers_and_types.show_type = TupletShowType::Both;
    EXPECT_EQ(names(label_components(numbers_and_types, 3, 2, NoteBase::Eighth)),
              (std::vector<std::string>{"tuplet3", "gap", "metNote8thUp", "gap", "tupletColon", "tuplet2", "gap",
                                        "metNote8thUp"}));
    // Dropping the normal value also drops the gap before it, but the gap ahead of the colon
    // stays, because the actual value still stands there.
    numbers_and_types.show_type = TupletShowType::Actual;
    EXPECT_EQ(names(label_components(numbers_and_types, 3, 2, NoteBase::Eighth)),
              (std::vector<std::string>{"tuplet3", "gap", "metNote8thUp", "gap", "tupletColon", "tuplet2"}));
    // The note values and their dots stand smaller than the digits and the colon.
    EXPECT_LT(values[1].scale, 1.0);
    // Indices count gaps too: 1 is the quarter, 2 its dot and 4 the colon.
    EXPECT_EQ(values[2].scale, values[1].scale);
    EXPECT_EQ(values[4].scale, 1.0);
    EXPECT_EQ(label_components(both, 3, 2, NoteBase::Eighth).front().scale, 1.0);
}

TEST(TupletLabels, BracketsLeaveTheirGapAndRefuseAnEmptySpan) {
    // A gap over the whole span leaves the hooks, pointing down towards notes below an upper bracket.
    const auto hooks = interrupted_bracket(true, 0.0, 0.0, 4.0, 0.0, -1.0, 5.0, 0.1);
    // The two hooks come first in the list, before any part of the line; later tests rely on that
    // order.
    ASSERT_EQ(hooks.size(), 2u);
    // A hook runs from its free tip to the line. The line lies at y 0 and y grows downwards, so a
    // tip at 0.75 hangs below it.
    EXPECT_DOUBLE_EQ(hooks[0].from.y, 0.75);
    // A gap of no width: two parts meeting at it, or 16 chords of the arc.
    const auto straight = interrupted_bracket(false, 0.0, 0.0, 4.0, 2.0, 2.0, 2.0, 0.1);
    ASSERT_EQ(straight.size(), 4u);
    // The line slopes from (0, 0) to (4, 2), so at the gap's x of 2 it has reached y 1, where the
    // first part must end.
    EXPECT_EQ(straight[2].to, (scene::Point{2.0, 1.0}));
    // Two hooks and the 16 chords make 18.
    EXPECT_EQ(interrupted_curved_bracket(true, 0.0, 0.0, 4.0, 0.0, 2.0, 2.0, 0.1).size(), 18u);
    // A span from 1 to 1 has no width, so not even hooks are drawn.
    EXPECT_TRUE(interrupted_bracket(true, 1.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.1).empty());
    // The span is sound here, but the gap starts at 3 and ends at 2, and a reversed gap gives
    // nothing at all.
    EXPECT_TRUE(interrupted_curved_bracket(true, 0.0, 0.0, 4.0, 0.0, 3.0, 2.0, 0.1).empty());
}

// Every note of a triplet needs this, not only the first; the tuplet start and stop elements mark
// just the ends.
const std::string kTriplet =
    "<time-modification><actual-notes>3</actual-notes><normal-notes>2</normal-notes>"
    "</time-modification>";

// Three equal notes under one tuplet mark. The beams text acts as a switch: anything but an empty
// string beams the three notes, and the text itself is never written out.
std::string triplet(std::string_view type, int duration, std::string_view beams = "") {
    std::string xml;
    const char* phases[] = {"start", "", "stop"};
    const char* marks[] = {"begin", "continue", "end"};
    for (int i = 0; i < 3; ++i) {
        std::string extra = kTriplet;
        if (!beams.empty()) {
            extra += std::string("<beam number=\"1\">") + marks[i] + "</beam>";
        }
        // The middle note has an empty phase and gets no notations, since it neither starts nor
        // stops the tuplet.
        if (*phases[i] != '\0') {
            extra += std::string("<notations><tuplet type=\"") + phases[i] + "\"/></notations>";
        }
        xml += note("A4", type, duration, extra);
    }
    return xml;
}

TEST(TupletScene, AnUnbeamedTripletGetsABracketAroundItsNumberClearOfItsNotes) {
    const SceneFixture fixture(score_of({triplet("quarter", 3) + rest("half", 8)}));
    const auto scene = fixture.build();
    const auto tuplets = objects_of(scene.builder, ObjectClass::Tuplet);
    ASSERT_EQ(tuplets.size(), 1u);
    const auto& paint = scene.builder.paint(tuplets[0]->id);
    std::size_t lines = 0;
    for (const auto& primitive : paint) {
        // Adds one for each line, as the test for the type counts as 0 or 1.
        lines += std::holds_alternative<scene::LineSegment>(primitive.geometry);
    }
    EXPECT_EQ(lines, 4u);  // two hooks and the line on either side of the number
    // The label is painted ahead of the bracket, so the number is the first primitive.
    EXPECT_EQ(std::get<scene::Glyph>(paint.front().geometry).name->compare("tuplet3"), 0);
    EXPECT_EQ(tuplets[0]->placement_values.movement, scene::Movement::VerticalOnly);
    const auto heads = objects_of(scene.builder, ObjectClass::Notehead);
    ASSERT_EQ(heads.size(), 3u);
    for (const auto* head : heads) {
        // The order of the two ids does not matter, because the helper sorts them before it looks.
        EXPECT_TRUE(relation(scene.builder, RelationshipKind::TupletMember, tuplets[0]->id, head->id).related);
        // Clear of every stem and head by the clearance, on the side away from the heads.
        const auto stem = scene.builder.first_object_for_source(*head->key.source_id(), ObjectClass::Stem);
        ASSERT_TRUE(stem.has_value());
        // The highest ink of the note, which is the smaller y of head and stem; the stem is found
        // through the source id it shares with its head.
        const double ink =
            std::min(head->shapes.shape.bounds().min_y, scene.builder.objects()[*stem].shapes.shape.bounds().min_y);
        // The tuplet's lowest ink may not reach below that point, so label, line and hooks all
        // stay above the note.
        EXPECT_LE(tuplets[0]->shapes.shape.bounds().max_y, ink);
    }
}

TEST(TupletScene, ABeamedTripletShowsOnlyItsNumberBesideTheBeam) {
    const SceneFixture fixture(score_of({triplet("eighth", 1, "beamed") + rest("quarter", 4) + rest("half", 8)}));
    const auto scene = fixture.build();
    const auto tuplets = objects_of(scene.builder, ObjectClass::Tuplet);
    const auto beams = objects_of(scene.builder, ObjectClass::Beam);
    ASSERT_EQ(tuplets.size(), 1u);
    ASSERT_EQ(beams.size(), 1u);
    for (const auto& primitive : scene.builder.paint(tuplets[0]->id)) {
        // No line at all means neither hooks nor bracket: under a beam the number stands alone
        // when the mark does not ask for a bracket.
        EXPECT_FALSE(std::holds_alternative<scene::LineSegment>(primitive.geometry));
    }
    EXPECT_TRUE(relation(scene.builder, RelationshipKind::TupletBeam, tuplets[0]->id, beams[0]->id).related);
}

TEST(TupletScene, ATripletAcrossASystemBreakIsCutIntoTwoLinkedPieces) {
    // The first measure holds two of the three notes and the second the last one; with one measure
    // a system, the break falls inside the triplet.
    std::string first = note("A4", "half", 8) + note("A4", "quarter", 4) +
                        note("A4", "eighth", 1, kTriplet + "<notations><tuplet type=\"start\"/></notations>") +
                        note("A4", "eighth", 1, kTriplet);
    std::string second = note("A4", "eighth", 1, kTriplet + "<notations><tuplet type=\"stop\"/></notations>") +
                         rest("eighth", 1) + rest("quarter", 4) + rest("half", 8);
    const SceneFixture fixture(score_of({first, second}), 1);
    const auto scene = fixture.build();
    const auto tuplets = objects_of(scene.builder, ObjectClass::Tuplet);
    ASSERT_EQ(tuplets.size(), 2u);
    // The first piece keeps the key of the written tuplet. The second has no source of its own, so
    // it takes a synthetic key marked as a continuation, and the relation below ties the two
    // together.
    EXPECT_NE(tuplets[0]->key.source_id(), nullptr);
    ASSERT_NE(tuplets[1]->key.synthetic_ref(), nullptr);
    EXPECT_EQ(tuplets[1]->key.synthetic_ref()->kind, scene::SyntheticKind::Continuation);
    EXPECT_EQ(tuplets[1]->owner.system, 1u);
    EXPECT_TRUE(relation(scene.builder, RelationshipKind::TupletContinuation, tuplets[0]->id, tuplets[1]->id).related);
}

TEST(TupletScene, ANoteValueInTheLabelStandsNoTallerThanTheNotesItCounts) {
    // Both numbers but only the actual note value, so the label holds a single value glyph to
    // measure.
    const std::string shown =
        "<notations><tuplet type=\"start\" show-number=\"both\" show-type=\"actual\"/>"
        "</notations>";
    const std::string beamed = "<beam number=\"1\">begin</beam>";
    const SceneFixture fixture(score_of({note("A4", "eighth", 1, kTriplet + beamed + shown) +
                                         note("A4", "eighth", 1, kTriplet + "<beam number=\"1\">continue</beam>") +
                                         note("A4", "eighth", 1,
                                              kTriplet + "<beam number=\"1\">end</beam><notations>"
                                                         "<tuplet type=\"stop\"/></notations>") +
                                         rest("quarter", 4) + rest("half", 8)}));
    const auto scene = fixture.build();
    const auto tuplets = objects_of(scene.builder, ObjectClass::Tuplet);
    ASSERT_EQ(tuplets.size(), 1u);
    const scene::Glyph* value = nullptr;
    const scene::Glyph* digit = nullptr;
    for (const auto& primitive : scene.builder.paint(tuplets[0]->id)) {
        // Whatever is not the eighth overwrites the digit pointer, so it ends on the last such
        // glyph painted. Any of them will do, since digits and colon share the full size.
        if (const auto* glyph = std::get_if<scene::Glyph>(&primitive.geometry)) {
            (*glyph->name == "metNote8thUp" ? value : digit) = glyph;
        }
    }
    ASSERT_NE(value, nullptr);
    ASSERT_NE(digit, nullptr);
    EXPECT_EQ(digit->size, 1.0);
    const auto eighth = leland().glyph("metNote8thUp");
    ASSERT_TRUE(eighth.has_value());
    // The font gives the glyph's box at size 1, so the painted size scales it to the height on the
    // page.
    const double height = (eighth->bounds().max_y - eighth->bounds().min_y) * value->size;
    EXPECT_LT(height, 3.0) << "shorter than a stemmed note of the staff";
    EXPECT_GT(height, 2.0) << "still a note one can read";
}

// The ink boxes of a tuplet's label glyphs and the lines of its bracket, as painted.
struct TupletInk {
    // In painting order and without gaps, so an index here differs from one in the label's
    // components: in "3♪:2♪" the colon is at 2, not at 4.
    std::vector<std::pair<std::string, shape::Bounds>> glyphs;
    // The hooks first, then the parts of the line from left to right.
    std::vector<scene::LineSegment> lines;
};

TupletInk tuplet_ink(const scene::EngravingSceneBuilder& builder, ObjectId tuplet) {
    TupletInk ink;
    for (const auto& primitive : builder.paint(tuplet)) {
        if (const auto* glyph = std::get_if<scene::Glyph>(&primitive.geometry)) {
            const auto metrics = leland().glyph(*glyph->name);
            EXPECT_TRUE(metrics.has_value()) << *glyph->name;
            // An unknown glyph has already failed the test above; the empty box only lets the loop
            // finish.
            const shape::Bounds b = metrics ? metrics->bounds() : shape::Bounds{};
            // The font's box is relative to the glyph's origin at size 1, so it is scaled first
            // and then shifted: an edge at 0.5, painted at size 0.6 from x 10, lands at 10.3.
            ink.glyphs.emplace_back(
                *glyph->name,
                shape::Bounds{glyph->origin.x + b.min_x * glyph->size, glyph->origin.y + b.min_y * glyph->size,
                              glyph->origin.x + b.max_x * glyph->size, glyph->origin.y + b.max_y * glyph->size});
        } else if (const auto* line = std::get_if<scene::LineSegment>(&primitive.geometry)) {
            ink.lines.push_back(*line);
        }
    }
    return ink;
}

TEST(TupletScene, ALabelWiderThanItsBracketStandsBeyondItAndLeavesTheHooksClear) {
    // "3♪:2♪" over three eighths: wider than the bracket from the first stem to the last.
    const std::string shown =
        "<notations><tuplet type=\"start\" bracket=\"yes\" show-number=\"both\" "
        "show-type=\"both\"/></notations>";
    // The notes are beamed, which would leave the label without a bracket, so the mark asks for
    // one outright.
    const SceneFixture fixture(score_of({note("A4", "eighth", 1, kTriplet + "<beam number=\"1\">begin</beam>" + shown) +
                                         note("A4", "eighth", 1, kTriplet + "<beam number=\"1\">continue</beam>") +
                                         note("A4", "eighth", 1,
                                              kTriplet + "<beam number=\"1\">end</beam><notations>"
                                                         "<tuplet type=\"stop\"/></notations>") +
                                         rest("quarter", 4) + rest("half", 8)}));
    const auto scene = fixture.build();
    const auto tuplets = objects_of(scene.builder, ObjectClass::Tuplet);
    ASSERT_EQ(tuplets.size(), 1u);
    const TupletInk ink = tuplet_ink(scene.builder, tuplets[0]->id);
    // Both hooks and the line between them unbroken: two parts meeting under the label's middle.
    ASSERT_EQ(ink.lines.size(), 4u);
    EXPECT_EQ(ink.lines[2].to, ink.lines[3].from);
    // Each hook stands at one end of the bracket, so their x values give its extent.
    const double left = ink.lines[0].from.x;
    const double right = ink.lines[1].from.x;
    ASSERT_EQ(ink.glyphs.size(), 5u);
    // Starts from the first glyph's box rather than an empty one, which would pull the origin into
    // the union.
    shape::Bounds label = ink.glyphs.front().second;
    for (const auto& [name, box] : ink.glyphs) {
        label = {std::min(label.min_x, box.min_x), std::min(label.min_y, box.min_y), std::max(label.max_x, box.max_x),
                 std::max(label.max_y, box.max_y)};
    }
    EXPECT_LT(label.min_x, left);
    EXPECT_GT(label.max_x, right);
    // The label stands beyond the bracket's line, on the side away from the notes the hooks point to.
    const bool above = ink.lines[0].from.y > ink.lines[0].to.y;
    // A line's points lie on its middle, so its ink reaches half the thickness further towards the
    // label.
    const double half = ink.lines[2].thickness / 2.0;
    if (above) {
        // The bracket may slope, so the label must clear the higher of its two outer ends; below
        // the notes the same holds for the lower one.
        EXPECT_LT(label.max_y, std::min(ink.lines[2].from.y, ink.lines[3].to.y) - half);
    } else {
        EXPECT_GT(label.min_y, std::max(ink.lines[2].from.y, ink.lines[3].to.y) + half);
    }
    // The colon keeps a gap from the eighth's flag before it.
    EXPECT_EQ(ink.glyphs[2].first, "tupletColon");
    // Measured from the right edge of the eighth at index 1 to the left edge of the colon; the
    // tiny allowance absorbs rounding in the sums.
    EXPECT_GE(ink.glyphs[2].second.min_x - ink.glyphs[1].second.max_x, 0.25 - 1e-9);
}

}  // namespace
}  // namespace stavel_layout::notation
