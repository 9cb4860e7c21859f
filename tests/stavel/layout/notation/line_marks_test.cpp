// Marks drawn from one note to a later one and cut at system breaks, and the gestures drawn at one note: trill
// wavy lines, glissandos and slides, chord lines and bends, hammer-ons and pull-offs.
#include <gtest/gtest.h>

#include "marks_fixture.h"
#include "stavel/layout/notation/pitch_gestures.h"
#include "stavel/layout/notation/technical_marks.h"
#include "stavel/layout/notation/wavy_lines.h"
#include "stavel/layout/support/filtered_font.h"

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

// Checks the marks that join or decorate notes by drawing one section at a time into a small
// laid-out scene. Each scene test goes through layout(), which places the noteheads, then calls a
// single add_..._scene function on the fixture's builder, and last reads back keys, shapes, paint
// and relationships. Objects are found either by class, in id order, or by a key made from a
// notehead's id with its component and ordinal swapped, which keeps the measure, event and chord
// member. Where a section needs ink that layout() doesn't draw, such as stems or a trill sign, the
// test inserts it first.
SourceId with(SourceId id, ComponentKind component, std::uint64_t ordinal = 0) {
    id.component = component;
    id.ordinal = ordinal;
    return id;
}

// Counts Glyph items only. A mirrored or unevenly scaled glyph is a ScaledGlyph and adds nothing
// here.
std::size_t glyph_count(const scene::EngravingSceneBuilder& builder, collision::ObjectId id) {
    std::size_t count = 0;
    for (const auto& p : builder.paint(id)) {
        count += std::holds_alternative<scene::Glyph>(p.geometry) ? 1 : 0;
    }
    return count;
}

bool has_text(const scene::EngravingSceneBuilder& builder, collision::ObjectId id) {
    return std::ranges::any_of(builder.paint(id),
                               [](const auto& p) { return std::holds_alternative<scene::TextRun>(p.geometry); });
}

// The trill mark comes first and takes ornament ordinal 0, so the wavy line is ordinal 1 in the
// keys below. Text passed as extra has to begin with a space, since it follows the closing quote
// of the type.
std::string wavy(std::string_view type, std::string_view extra = "") {
    return "<notations><ornaments><trill-mark/><wavy-line type=\"" + std::string(type) + "\"" + std::string(extra) +
           "/></ornaments></notations>";
}

TEST(WavyLines, ALineAcrossASystemBreakIsTwoChainedPieces) {
    auto f = layout(score_of({note("E5", "whole", 16, wavy("start")), note("E5", "whole", 16, wavy("stop"))}), {0, 1});
    add_wavy_line_scene(f.builder, f.onsets, f.measures, f.lanes, testing::leland());
    const auto pieces = f.of_class(ObjectClass::Articulation);
    ASSERT_EQ(pieces.size(), 2u);
    const auto& first = *pieces[0];
    const auto& second = *pieces[1];
    // The first piece keeps the key of the ornament that started the line. The piece after the
    // break has no element of its own in the file, so it gets a synthetic continuation key.
    EXPECT_EQ(first.key, scene::ObjectKey::source(with(head(0, 0), ComponentKind::Ornament, 1)));
    ASSERT_TRUE(second.key.synthetic_ref());
    EXPECT_EQ(second.key.synthetic_ref()->kind, scene::SyntheticKind::Continuation);
    EXPECT_EQ(second.key.synthetic_ref()->ordinal, scene::continuation_index(scene::ContinuationTag::WavyLine, 0));
    EXPECT_EQ(second.owner.system, 1u);
    EXPECT_EQ(second.owner.measure, 1u);
    // Pieces may be moved up or down by at most 12 spaces but not sideways, since their ends are
    // tied to notes and system edges.
    EXPECT_EQ(second.placement_values.movement, scene::Movement::VerticalOnly);
    EXPECT_EQ(second.placement_values.max_vertical_travel, 12.0);

    const auto start_head = f.object(head(0, 0)).id;
    const auto stop_head = f.object(head(1, 0)).id;
    // Each piece is tied only to the notehead in its own system. The first must not refer to the
    // stop note, which stands on the next system.
    EXPECT_TRUE(f.related(RelationshipKind::OrnamentNotehead, first.id, start_head));
    EXPECT_TRUE(f.related(RelationshipKind::OrnamentNotehead, second.id, stop_head));
    EXPECT_FALSE(f.related(RelationshipKind::OrnamentNotehead, first.id, stop_head));
    EXPECT_TRUE(f.related(RelationshipKind::WavyLineContinuation, first.id, second.id));
    // Chaining the two pieces also records one contact allowance, with the same reason as the
    // relationship.
    ASSERT_EQ(f.builder.contact_allowances().size(), 1u);
    EXPECT_EQ(f.builder.contact_allowances()[0].reason, scene::ContactReason::WavyLineContinuation);
    // The first piece runs to 0.6 inside its system's right edge, in copies of the trill wiggle.
    EXPECT_GT(glyph_count(f.builder, first.id), 3u);
    EXPECT_LT(first.shapes.shape.bounds().max_x, 20.0);
    // Without a trill sign drawn, clear of the top line by the wavy line's own clearance.
    EXPECT_NEAR(first.shapes.shape.bounds().max_y, testing::kStaffTop - kWavyLineStaffClearance, 1e-6);
}

TEST(WavyLines, ALineContinuesItsTrillSignAndLastsThroughItsLastNote) {
    // Over three quarters after a "tr", and over one quarter alone: each line runs to the end of its last note's
    // time, and the first starts right after its sign, at the sign's height, chained to it.
    auto f =
        layout(score_of({note("A4", "quarter", 4, wavy("start")) + note("A4") + note("A4", "quarter", 4, wavy("stop")),
                         note("G4", "quarter", 4,
                              "<notations><ornaments><wavy-line type=\"start\"/><wavy-line type=\"stop\"/>"
                              "</ornaments></notations>")}));
    const auto& font = testing::leland();
    const auto wiggle = font.glyph("wiggleTrill");
    ASSERT_TRUE(wiggle);
    // The width of one wiggle copy, taken from the glyph's corner anchors. A line is made of
    // copies, so its end is checked to within one step and not exactly.
    const double step = wiggle->north_east.x - wiggle->south_west.x;
    const auto sign_shape = shape::EngravingShape::local(
        std::make_shared<const shape::ShapeGeometry>(*shape::ShapeGeometry::from_bounds({4.0, 5.0, 5.5, 6.5})));
    collision::ObjectOwner owner;
    owner.measure = 0;
    // The section that draws trill signs isn't run here, so a stand-alone box is inserted under
    // the key the trill mark would have, ordinal 0 on the first note. It has to be in the scene
    // before the wavy line is drawn, because the line reads its start and height from it.
    const auto sign =
        f.builder.insert_object(scene::ObjectKey::source(with(head(0, 0), ComponentKind::Ornament, 0)),
                                ObjectClass::Articulation, owner, {sign_shape, sign_shape},
                                shape::share<scene::Attachment>({}), {0.0, 12.0, scene::Movement::VerticalOnly, false});
    ASSERT_TRUE(sign);
    add_wavy_line_scene(f.builder, f.onsets, f.measures, f.lanes, font);
    const auto pieces = f.of_class(ObjectClass::Articulation);
    // The sign has the Articulation class too and was inserted first, so it is pieces[0] and the
    // lines follow.
    ASSERT_EQ(pieces.size(), 3u);  // the sign and two lines
    const auto& line = pieces[1]->shapes.shape.bounds();
    // The sign's box runs from 4.0 to 5.5 across and from 5.0 to 6.5 down, so the line starts
    // after 5.5 and is centred on 5.75.
    EXPECT_NEAR(line.min_x, 5.5 + kWavyLineAfterTrillSign, 1e-6);
    EXPECT_NEAR((line.min_y + line.max_y) / 2.0, 5.75, 1e-6);
    EXPECT_TRUE(f.related(RelationshipKind::WavyLineContinuation, *sign, pieces[1]->id));
    // The third quarter (column at 10) lasts up to the next column at 14.
    const double third_end = 14.0 - kWavyLineBeforeNextNote;
    EXPECT_GT(line.max_x, third_end - step);
    EXPECT_LT(line.max_x, third_end + step);
    // The one-note line spans its quarter, from the head to before the next column.
    const auto& single = pieces[2]->shapes.shape.bounds();
    // The second measure starts at 20 and its columns stand at 22, 26 and so on. A line that
    // starts and stops on the quarter at 22 therefore ends just before 26.
    const double quarter_end = testing::kMeasureWidth + 6.0 - kWavyLineBeforeNextNote;
    EXPECT_LT(single.min_x, testing::kMeasureWidth + 2.0 + 0.1);
    EXPECT_GT(single.max_x, quarter_end - step);
    EXPECT_LT(single.max_x, quarter_end + step);
}

TEST(WavyLines, ALineBelowStandsUnderTheStemsItSpansAndUnderTheLineItOverlaps) {
    // Two lines written below, the second starting on the note where the first stops, over C5s whose stems reach
    // 3.5 spaces under the bottom line: the second shares the first's last beat.
    const auto below = [](std::string_view marks) {
        return "<notations><ornaments>" + std::string(marks) + "</ornaments></notations>";
    };
    auto f = layout(
        score_of({note("C5", "quarter", 4, below("<wavy-line number=\"1\" placement=\"below\" type=\"start\"/>")) +
                  note("C5", "quarter", 4,
                       below("<wavy-line number=\"1\" placement=\"below\" type=\"stop\"/>"
                             "<wavy-line number=\"2\" placement=\"below\" type=\"start\"/>")) +
                  note("C5", "half", 8, below("<wavy-line number=\"2\" placement=\"below\" type=\"stop\"/>"))}));
    const double stem_end = testing::kStaffTop + 7.5;
    // layout() draws noteheads only, so the stems are added by hand at the columns 2, 6 and 10.
    // Each box goes from 12.5 down to 17.5, and it must be in the scene before the lines look for
    // ink to clear.
    for (std::uint32_t event = 0; event < 3; ++event) {
        const double x = 2.0 + 4.0 * event;
        const auto stem = shape::EngravingShape::local(std::make_shared<const shape::ShapeGeometry>(
            *shape::ShapeGeometry::from_bounds({x, 12.5, x + 0.1, stem_end})));
        collision::ObjectOwner owner;
        owner.measure = 0;
        ASSERT_TRUE(f.builder.insert_object(scene::ObjectKey::source(with(head(0, event), ComponentKind::Stem)),
                                            ObjectClass::Stem, owner, {stem, stem}, shape::share<scene::Attachment>({}),
                                            {}));
    }
    add_wavy_line_scene(f.builder, f.onsets, f.measures, f.lanes, testing::leland());
    const auto pieces = f.of_class(ObjectClass::Articulation);
    ASSERT_EQ(pieces.size(), 2u);
    const auto& first = pieces[0]->shapes.shape.bounds();
    const auto& second = pieces[1]->shapes.shape.bounds();
    // y grows downwards, so a line below has its upper edge, min_y, at the stem end of 17.5 plus
    // the clearance.
    EXPECT_NEAR(first.min_y, stem_end + kWavyLineInkClearance, 1e-6);
    // The second line is pushed under the first only because they overlap across. Without this
    // precondition the height check after it would prove nothing.
    ASSERT_GT(first.max_x, second.min_x);
    EXPECT_NEAR(second.min_y, first.max_y + kWavyLineInkClearance, 1e-6);
}

TEST(WavyLines, ALineThatDoesNotRunRightDrawsNothingAndAContinueChains) {
    // A default-x of 200 tenths is 20 staff spaces, a full measure width. That puts the start to
    // the right of where the stop's note ends, and such a line is left out without an error.
    auto back = layout(
        score_of({note("E5", "half", 8, wavy("start", " default-x=\"200\"")) + note("E5", "half", 8, wavy("stop"))}));
    add_wavy_line_scene(back.builder, back.onsets, back.measures, back.lanes, testing::leland());
    EXPECT_TRUE(back.of_class(ObjectClass::Articulation).empty());

    auto chained = layout(score_of({note("E5", "quarter", 4, wavy("start")) +
                                    note("E5", "quarter", 4, wavy("continue")) + note("E5", "half", 8, wavy("stop"))}));
    add_wavy_line_scene(chained.builder, chained.onsets, chained.measures, chained.lanes, testing::leland());
    const auto pieces = chained.of_class(ObjectClass::Articulation);
    // The continue on the second note ends one piece and begins the next, so three marks give two
    // pieces inside a single system. The second piece has a source key from the continue mark, not
    // a synthetic one.
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[1]->key, scene::ObjectKey::source(with(head(0, 1), ComponentKind::Ornament, 1)));
    EXPECT_TRUE(chained.related(RelationshipKind::WavyLineContinuation, pieces[0]->id, pieces[1]->id));
    // Nothing in these marks gives a position, so the placement counts as computed. The next test
    // has a relative-x and expects the opposite.
    EXPECT_EQ(pieces[0]->placement_values.authored, false);
}

TEST(WavyLines, AnyAuthoredLengthDrawsABoundedNumberOfCopies) {
    auto f = layout(
        score_of({note("E5", "half", 8, wavy("start")) + note("E5", "half", 8, wavy("stop", " relative-x=\"1e15\""))}));
    add_wavy_line_scene(f.builder, f.onsets, f.measures, f.lanes, testing::leland());
    const auto pieces = f.of_class(ObjectClass::Articulation);
    ASSERT_EQ(pieces.size(), 1u);
    // The number of glyphs is capped whatever the length asked for, which keeps a huge number in a
    // file from filling the scene with copies. The shape still reaches the authored end.
    EXPECT_LE(glyph_count(f.builder, pieces[0]->id), kMostWavyLineCopies);
    EXPECT_GT(pieces[0]->shapes.shape.bounds().max_x, 0.99e14);  // tenths: 1e14 staff spaces
    EXPECT_TRUE(pieces[0]->placement_values.authored);
}

TEST(WavyLines, AChordWideStartOnEveryNoteIsOneLine) {
    auto f = layout(score_of({note("C5", "half", 8, wavy("start")) + chord_note("E5", "half", 8, wavy("start")) +
                              note("C5", "half", 8, wavy("stop"))}));
    // Marks every ornament as belonging to the whole chord. The inputs are held through a shared
    // pointer, so they are copied, changed and shared again instead of being edited in place.
    for (auto& onset : f.onsets) {
        auto inputs = *onset.inputs;
        for (auto& input : inputs) {
            for (auto& mark : input.note.ornaments) {
                mark.in_chord = true;
            }
        }
        onset.inputs = shape::share(std::move(inputs));
    }
    add_wavy_line_scene(f.builder, f.onsets, f.measures, f.lanes, testing::leland());
    const auto pieces = f.of_class(ObjectClass::Articulation);
    ASSERT_EQ(pieces.size(), 1u);
    // Both chord members carry a start, yet one line is drawn, and it is tied to the head of each
    // member.
    EXPECT_TRUE(f.related(RelationshipKind::OrnamentNotehead, pieces[0]->id, f.object(head(0, 0, 0)).id));
    EXPECT_TRUE(f.related(RelationshipKind::OrnamentNotehead, pieces[0]->id, f.object(head(0, 0, 1)).id));
}

TEST(PitchGestures, AGlissandoAcrossABreakCarriesItsTextOnTheFirstPiece) {
    auto f =
        layout(score_of({note("C5", "whole", 16, "<notations><glissando type=\"start\">gliss.</glissando></notations>"),
                         note("G5", "whole", 16, "<notations><glissando type=\"stop\"/></notations>")}),
               {0, 1});
    add_pitch_gesture_scene(f.builder, f.onsets, f.measures, f.lanes, testing::leland());
    const auto pieces = f.of_class(ObjectClass::Other);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0]->key, scene::ObjectKey::source(with(head(0, 0), ComponentKind::PitchTransition)));
    EXPECT_TRUE(has_text(f.builder, pieces[0]->id));
    EXPECT_FALSE(has_text(f.builder, pieces[1]->id));
    EXPECT_TRUE(f.related(RelationshipKind::GlissandoContinuation, pieces[0]->id, pieces[1]->id));
    // As with wavy lines, a piece is attached to the note at its own end: the first to the start,
    // the second to the stop, and the second not to the start as well.
    EXPECT_TRUE(f.related(RelationshipKind::AttachedTo, pieces[0]->id, f.object(head(0, 0)).id));
    EXPECT_TRUE(f.related(RelationshipKind::AttachedTo, pieces[1]->id, f.object(head(1, 0)).id));
    EXPECT_FALSE(f.related(RelationshipKind::AttachedTo, pieces[1]->id, f.object(head(0, 0)).id));
    // The line leaves the start note 0.25 right of its head.
    EXPECT_LE(pieces[0]->shapes.shape.bounds().min_x, f.object(head(0, 0)).shapes.shape.bounds().max_x + 0.25 + 1e-9);
}

TEST(PitchGestures, AStopAtOrBeforeItsStartIsDrawnShort) {
    auto f =
        layout(score_of({note("C5", "half", 8, "<notations><slide type=\"start\"/></notations>") +
                         note("G5", "half", 8, "<notations><slide type=\"stop\" default-x=\"-100\"/></notations>")}));
    add_pitch_gesture_scene(f.builder, f.onsets, f.measures, f.lanes, testing::leland());
    const auto pieces = f.of_class(ObjectClass::Other);
    ASSERT_EQ(pieces.size(), 1u);
    // The stop's default-x of -100 tenths lies 10 spaces to the left, before the start at 3.45.
    // The line is then given a length of about 0.6, to near 4.05, rather than being dropped or
    // drawn backwards; the tolerance leaves room for ink beyond the line's end.
    const double start = f.object(head(0, 0)).shapes.shape.bounds().max_x + 0.25;
    EXPECT_NEAR(pieces[0]->shapes.shape.bounds().max_x - start, 0.6, 0.1);
    EXPECT_TRUE(pieces[0]->placement_values.authored);
}

TEST(PitchGestures, ChordLinesAndBendsHangOnTheirNote) {
    auto f =
        layout(score_of({note("C5", "half", 8, "<notations><articulations><falloff/></articulations></notations>") +
                         note("D5", "half", 8,
                              "<notations><technical><bend><bend-alter>2</bend-alter></bend></technical>"
                              "</notations>")}));
    add_pitch_gesture_scene(f.builder, f.onsets, f.measures, f.lanes, testing::leland());
    // The falloff is keyed as a ChordLine on its note and starts to the right of the head. The
    // bend is keyed to the second note and has to carry its amount as text.
    const auto& fall = f.object(with(head(0, 0), ComponentKind::ChordLine));
    EXPECT_TRUE(f.related(RelationshipKind::AttachedTo, fall.id, f.object(head(0, 0)).id));
    EXPECT_GT(fall.shapes.shape.bounds().min_x, f.object(head(0, 0)).shapes.shape.bounds().max_x);
    const auto& bend = f.object(with(head(0, 1), ComponentKind::Bend));
    EXPECT_TRUE(has_text(f.builder, bend.id));
}

TEST(PitchGestures, BendAmountsReadInWholeTones) {
    using stavel_model::ratio::Ratio;
    // The argument is in semitones and the label in whole tones, so the value is halved: 3
    // semitones give 1 1/2, and half a semitone gives 1/4. Exactly one tone is spelled FULL, and
    // the sign is dropped, so -2 reads the same as 2.
    EXPECT_EQ(bend_label(Ratio(2, 1)), "FULL");
    EXPECT_EQ(bend_label(Ratio(-2, 1)), "FULL");
    EXPECT_EQ(bend_label(Ratio(1, 1)), "1/2");
    EXPECT_EQ(bend_label(Ratio(3, 1)), "1 1/2");
    EXPECT_EQ(bend_label(Ratio(4, 1)), "2");
    EXPECT_EQ(bend_label(Ratio(1, 2)), "1/4");
    EXPECT_EQ(bend_label(Ratio(0, 1)), "0");
}

// Marks are numbered in the order they are written here, and that number is the Technical ordinal
// used in the keys.
std::string technical(std::string_view marks) {
    return "<notations><technical>" + std::string(marks) + "</technical></notations>";
}

TEST(TechnicalMarks, MarksStackOutwardAndFallBackToText) {
    testing::FilteredFont font(testing::leland());
    // Hides one glyph of the real font, so the up-bow has to take the text fallback while the
    // other marks keep their glyphs.
    font.missing.insert("stringsUpBow");
    auto f = layout(
        score_of({note("C5", "whole", 16, technical("<up-bow/><thumb-position/><down-bow placement=\"below\"/>"))}));
    add_technical_scene(f.builder, f.onsets, f.measures, f.lanes, font);
    const auto& up = f.object(with(head(0, 0), ComponentKind::Technical, 0));
    const auto& thumb = f.object(with(head(0, 0), ComponentKind::Technical, 1));
    const auto& down = f.object(with(head(0, 0), ComponentKind::Technical, 2));
    EXPECT_TRUE(has_text(f.builder, up.id));  // the font lacks the up-bow
    // The up-bow stands at 6.8 and the thumb position, written after it, is centred further out at
    // 4.9. The down-bow is placed below, centred at 17.0, which is 3 spaces under the bottom line
    // at 14.
    EXPECT_EQ(up.attachments->front().point.y, testing::kStaffTop - 3.2);
    EXPECT_EQ(glyph_count(f.builder, thumb.id), 1u);
    const double thumb_middle = (thumb.shapes.shape.bounds().min_y + thumb.shapes.shape.bounds().max_y) / 2.0;
    EXPECT_NEAR(thumb_middle, testing::kStaffTop - 5.1, 1e-6);
    const double down_middle = (down.shapes.shape.bounds().min_y + down.shapes.shape.bounds().max_y) / 2.0;
    EXPECT_NEAR(down_middle, testing::kStaffTop + 7.0, 1e-6);
    EXPECT_TRUE(f.related(RelationshipKind::TechnicalNotehead, up.id, f.object(head(0, 0)).id));
    // Technical marks may travel 16 spaces up or down, further than the 12 allowed to wavy lines.
    EXPECT_EQ(up.placement_values.max_vertical_travel, 16.0);
}

TEST(TechnicalMarks, AHoleIsDrawnCoveredOpenOrHalfCovered) {
    // Never the word "hole": the font's hole glyph, a half-covered hole filled on the side the file names.
    const auto hole = [](std::string_view closed) {
        return technical("<hole><hole-closed" + std::string(closed) + "</hole-closed></hole>");
    };
    auto f = layout(score_of({note("C5", "quarter", 4, hole(">yes")) + note("C5", "quarter", 4, hole(">no")) +
                              note("C5", "quarter", 4, hole(" location=\"left\">half")) +
                              note("C5", "quarter", 4, hole(" location=\"bottom\">half"))}));
    add_technical_scene(f.builder, f.onsets, f.measures, f.lanes, testing::leland());
    struct Expected {
        std::string_view glyph;
        double scale_x;
        double scale_y;
    };
    // One row for each note, in order. The left half-covered hole is the first half-closed glyph
    // mirrored, hence the negative horizontal scale; the bottom one has a glyph of its own and
    // needs no mirroring.
    const Expected expected[] = {{"windClosedHole", 0.85, 0.85},
                                 {"windOpenHole", 0.85, 0.85},
                                 {"windHalfClosedHole1", -0.85, 0.85},
                                 {"windHalfClosedHole2", 0.85, 0.85}};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const auto& mark = f.object(with(head(0, i), ComponentKind::Technical, 0));
        EXPECT_FALSE(has_text(f.builder, mark.id)) << i;
        ASSERT_EQ(f.builder.paint(mark.id).size(), 1u) << i;
        const auto& paint = f.builder.paint(mark.id)[0].geometry;
        const auto* glyph = std::get_if<scene::Glyph>(&paint);
        const auto* scaled = std::get_if<scene::ScaledGlyph>(&paint);
        // A hole may be painted as a Glyph with one size or as a ScaledGlyph with two scales.
        // Either is accepted, and a plain size is compared with both expected scales.
        ASSERT_TRUE(glyph != nullptr || scaled != nullptr) << i;
        EXPECT_EQ(glyph ? *glyph->name : *scaled->name, expected[i].glyph) << i;
        EXPECT_EQ(glyph ? glyph->size : scaled->scale_x, expected[i].scale_x) << i;
        EXPECT_EQ(glyph ? glyph->size : scaled->scale_y, expected[i].scale_y) << i;
        if (scaled) {
            // Mirrored about the middle of the box its shape gives, so its origin lies right of that middle.
            const auto& box = mark.shapes.shape.bounds();
            EXPECT_GT(scaled->origin.x, (box.min_x + box.max_x) / 2.0) << i;
        }
    }
}

TEST(TechnicalMarks, ATablatureNoteShowsItsFretOnTheHead) {
    auto f = layout(score_of({note("C5", "half", 8, technical("<string>3</string><fret>5</fret>")) +
                              note("D5", "half", 8, technical("<string>+</string><fret>7</fret>"))}));
    add_technical_scene(f.builder, f.onsets, f.measures, f.lanes, testing::leland());
    // The string element has ordinal 0 and the fret ordinal 1. With a string number that can be
    // read, no object is made for the string, and the fret is centred on the head, at 2.6 for a
    // box from 2.0 to 3.2.
    EXPECT_FALSE(f.builder.object_id(scene::ObjectKey::source(with(head(0, 0), ComponentKind::Technical, 0))));
    const auto& fret = f.object(with(head(0, 0), ComponentKind::Technical, 1));
    const auto& box = f.object(head(0, 0)).shapes.shape.bounds();
    EXPECT_NEAR((fret.shapes.shape.bounds().min_x + fret.shapes.shape.bounds().max_x) / 2.0,
                (box.min_x + box.max_x) / 2.0, 1e-6);
    // The fret takes the place of the notehead, so it may not be moved away from it at all.
    EXPECT_EQ(fret.placement_values.movement, scene::Movement::Fixed);
    EXPECT_TRUE(fret.placement_values.authored);
    // "+" names no string: the string is drawn and the fret reads "F7".
    EXPECT_TRUE(f.builder.object_id(scene::ObjectKey::source(with(head(0, 1), ComponentKind::Technical, 0))));
    const auto& plain = f.object(with(head(0, 1), ComponentKind::Technical, 1));
    // Two characters, \"F7\", take more width than the bare \"5\" on the tablature note, which
    // tells the two forms apart without reading the text.
    EXPECT_GT(plain.shapes.shape.bounds().max_x - plain.shapes.shape.bounds().min_x,
              fret.shapes.shape.bounds().max_x - fret.shapes.shape.bounds().min_x);
}

TEST(TechnicalMarks, APullOffAcrossABreakLabelsOnlyItsFirstPiece) {
    auto f = layout(score_of({note("C5", "whole", 16, technical("<pull-off type=\"start\">P</pull-off>")),
                              note("B4", "whole", 16, technical("<pull-off type=\"stop\"/>"))}),
                    {0, 1});
    add_technical_scene(f.builder, f.onsets, f.measures, f.lanes, testing::leland());
    const auto pieces = f.of_class(ObjectClass::Other);
    ASSERT_EQ(pieces.size(), 2u);
    // The letter is written once, on the piece with the start note. The second piece is tied to
    // the stop note and has a synthetic key under the Arc tag.
    EXPECT_TRUE(has_text(f.builder, pieces[0]->id));
    EXPECT_FALSE(has_text(f.builder, pieces[1]->id));
    EXPECT_TRUE(f.related(RelationshipKind::ArcContinuation, pieces[0]->id, pieces[1]->id));
    EXPECT_TRUE(f.related(RelationshipKind::TechnicalNotehead, pieces[1]->id, f.object(head(1, 0)).id));
    EXPECT_EQ(pieces[1]->key.synthetic_ref()->ordinal, scene::continuation_index(scene::ContinuationTag::Arc, 0));
    // The arc bows above its notes: its middle stands above the ends.
    EXPECT_LT(pieces[0]->shapes.shape.bounds().min_y, f.object(head(0, 0)).shapes.shape.bounds().min_y);
}

TEST(TechnicalMarks, AHammerOnTooShortIsLengthened) {
    auto f = layout(score_of({note("C5", "half", 8, technical("<hammer-on type=\"start\">hammer</hammer-on>")) +
                              note("D5", "half", 8, technical("<hammer-on type=\"stop\" default-x=\"-100\"/>"))}));
    add_technical_scene(f.builder, f.onsets, f.measures, f.lanes, testing::leland());
    const auto pieces = f.of_class(ObjectClass::Other);
    ASSERT_EQ(pieces.size(), 1u);
    const double start = f.object(head(0, 0)).shapes.shape.bounds().max_x + 0.2;
    const auto& strokes = f.builder.paint(pieces[0]->id);
    // The arc is painted as short line segments, and the one at index 9 holds its right end. The
    // stop's -100 tenths would put that end left of the start at 3.4, so the arc is given a span
    // of 0.8 and ends at 4.2.
    const auto* last = std::get_if<scene::LineSegment>(&strokes[9].geometry);
    ASSERT_TRUE(last);
    EXPECT_NEAR(last->to.x, start + 0.8, 1e-9);
}

}  // namespace
}  // namespace stavel_layout::notation
