// Chord symbols and figured bass in the scene: figures stacked above the staff or below the lowest note ink, the
// stroke a suffix asks for, and extension lines that end at their own figure, at a stopping figure later on, or at
// the end of the music they span.
#include <gtest/gtest.h>

#include "marks_fixture.h"
#include "stavel/layout/notation/harmony_and_figured_bass.h"

namespace stavel_layout::notation {
namespace {

using collision::ObjectClass;
using scene::RelationshipKind;
using stavel_model::identity::ComponentKind;
using stavel_model::identity::SourceId;
using testing::layout;
using testing::note;
using testing::score_of;

// Runs the chord symbol and figured bass sections over scores of one to three measures and reads
// the placed objects back by their source ids. Each test builds its MusicXML from small string
// helpers, calls layout() to fill the fixture, then add_all() to draw into its builder; the marks
// can be looked up only after that. A harmony or figured-bass element takes an event number of its
// own, so the note after a figure at event 0 is event 1. Distances are in staff spaces, and y
// grows downwards.
SourceId event_source(std::uint32_t measure, std::uint32_t event, ComponentKind component, std::uint64_t ordinal) {
    return {0, measure, event, 0, component, ordinal};
}

// The attributes are pasted straight after the element name, so the caller's text has to begin
// with a space.
std::string figures(std::string_view content, std::string_view attributes = "") {
    return "<figured-bass" + std::string(attributes) + ">" + std::string(content) + "</figured-bass>";
}

std::string figure(std::string_view number, std::string_view extra = "") {
    return "<figure><figure-number>" + std::string(number) + "</figure-number>" + std::string(extra) + "</figure>";
}

// Reads y from the Reference attachment rather than from the ink box, whose edges depend on the
// glyphs drawn. An object without that attachment fails the test but still yields 0.0, so the
// checks after it run too.
double baseline(const scene::PlacedObject& object) {
    for (const auto& a : *object.attachments) {
        if (a.role == scene::AnchorRole::Reference) {
            return a.point.y;
        }
    }
    ADD_FAILURE() << "no reference point";
    return 0.0;
}

// Call it after layout(): figures below the staff are measured from notehead ink that is already
// in the builder.
void add_all(testing::SceneFixture& f) {
    add_harmony_scene(f.builder, f.score, f.measures, f.lanes, style::LayoutStyle{}, testing::leland());
    add_figured_bass_scene(f.builder, f.score, f.measures, f.lanes, testing::leland());
}

TEST(FiguredBass, FiguresStackAboveTheStaffOrBelowTheLowestInk) {
    auto f = layout(score_of({figures(figure("6") + figure("4") + figure("2"), " placement=\"above\"") +
                              note("C5", "half", 8) + figures(figure("5")) + note("C3", "half", 8)}));
    add_all(f);
    const double top = testing::kStaffTop;
    // With the staff top at 10 the baselines are 6.2, 7.35 and 8.5: the last figure stands 1.5
    // above the staff and each earlier one 1.15 higher.
    EXPECT_NEAR(baseline(f.object(event_source(0, 0, ComponentKind::FiguredBass, 0))), top - 3.8, 1e-9);
    EXPECT_NEAR(baseline(f.object(event_source(0, 0, ComponentKind::FiguredBass, 1))), top - 2.65, 1e-9);
    EXPECT_NEAR(baseline(f.object(event_source(0, 0, ComponentKind::FiguredBass, 2))), top - 1.5, 1e-9);
    // C3 hangs far under a treble staff: the figure keeps 2.2 below its ink.
    const double ink = f.object(testing::head(0, 3)).shapes.shape.bounds().max_y;
    // The C3 head is centred at 18.5 and its box ends at 19.0, so the expected baseline is 21.2.
    // Being past 16.2 shows that the ink, not a height fixed to the staff, decides the next check.
    EXPECT_GT(ink + 2.2, top + 6.2);
    EXPECT_NEAR(baseline(f.object(event_source(0, 2, ComponentKind::FiguredBass, 0))), ink + 2.2, 1e-9);
}

TEST(FiguredBass, ASuffixStrokeCrossesItsFigure) {
    auto f = layout(score_of({figures(figure("6", "<suffix>backslash</suffix>")) + note("C4", "whole", 16)}));
    add_all(f);
    const auto& six = f.object(event_source(0, 0, ComponentKind::FiguredBass, 0));
    const auto& paint = f.builder.paint(six.id);
    // The stroke is the last paint item of the figure's own object, and a plain line rather than a
    // glyph.
    const auto* stroke = std::get_if<scene::LineSegment>(&paint.back().geometry);
    ASSERT_TRUE(stroke);
    EXPECT_EQ(paint.back().layer, scene::PaintLayer::Attached);
    EXPECT_LT(stroke->from.y, stroke->to.y);  // from the upper left down to the lower right
    EXPECT_LT(stroke->from.x, stroke->to.x);
    EXPECT_NEAR(stroke->from.x, six.shapes.shape.bounds().min_x + 0.06, 1e-6);
}

TEST(FiguredBass, AnExtensionRunsAcrossSystemsToItsStoppingFigure) {
    auto f = layout(
        score_of({figures(figure("6", "<extend type=\"start\"/>")) + note("C4", "whole", 16), note("C4", "whole", 16),
                  figures(figure("6", "<extend type=\"stop\"/>")) + note("C4", "whole", 16)}),
        {0, 1, 2});
    add_all(f);
    const auto lines = f.of_class(ObjectClass::Text);
    std::vector<const scene::PlacedObject*> pieces;
    for (const auto* object : lines) {
        const SourceId* source = object->key.source_id();
        // Figures and their extension lines share the Text class, so figures are dropped by
        // component kind. A piece without a source id is a continuation and is kept.
        if (!source || source->component.kind() != ComponentKind::FiguredBass) {
            pieces.push_back(object);
        }
    }
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0]->key, scene::ObjectKey::source(event_source(0, 0, ComponentKind::FiguredBassExtend, 0)));
    // The middle system holds no figure of its own, so its piece has a synthetic key, numbered
    // from the line's tag and index 0.
    EXPECT_EQ(pieces[1]->key.synthetic_ref()->ordinal,
              scene::continuation_index(scene::ContinuationTag::FiguredBassLine, 0));
    const auto start = f.object(event_source(0, 0, ComponentKind::FiguredBass, 0)).id;
    const auto stop_figure = f.object(event_source(2, 0, ComponentKind::FiguredBass, 0));
    EXPECT_TRUE(f.related(RelationshipKind::AttachedTo, pieces[0]->id, start));
    EXPECT_TRUE(f.related(RelationshipKind::AttachedTo, pieces[2]->id, stop_figure.id));
    EXPECT_TRUE(f.related(RelationshipKind::FiguredBassLineContinuation, pieces[0]->id, pieces[1]->id));
    EXPECT_TRUE(f.related(RelationshipKind::FiguredBassLineContinuation, pieces[1]->id, pieces[2]->id));
    EXPECT_NEAR(pieces[2]->shapes.shape.bounds().max_x, stop_figure.shapes.shape.bounds().min_x - 0.2, 1e-9);
}

TEST(FiguredBass, AnExtensionWithoutPhaseOrStopEndsWhereItsMusicEnds) {
    auto f = layout(score_of({figures(figure("5", "<extend/>")) + note("C4", "half", 8) +
                              figures(figure("3", "<extend type=\"start\"/>")) + note("C4", "half", 8)}));
    add_all(f);
    const auto& own = f.object(event_source(0, 0, ComponentKind::FiguredBassExtend, 0));
    // The measure's content ends at 19.0, one space inside its width of 20. The line reaches it
    // although its own note lasts half the measure and another figure follows.
    EXPECT_NEAR(own.shapes.shape.bounds().max_x, f.measures[0].content_x_end, 1e-9);
    // A start that nothing stops is drawn at the end to its own default end, the measure's end.
    const auto& left_open = f.object(event_source(0, 2, ComponentKind::FiguredBassExtend, 0));
    EXPECT_NEAR(left_open.shapes.shape.bounds().max_x, f.measures[0].content_x_end, 1e-9);
}

TEST(Harmony, ChordSymbolsStandAboveOrBelowTheStaff) {
    auto f = layout(
        score_of({"<harmony><root><root-step>C</root-step></root><kind>major</kind></harmony>" + note("C5", "half", 8) +
                  "<harmony placement=\"below\"><root><root-step>G</root-step></root>"
                  "<kind>dominant</kind></harmony>" +
                  note("D5", "half", 8)}));
    add_all(f);
    const auto& above = f.object(event_source(0, 0, ComponentKind::Harmony, 0));
    const auto& below = f.object(event_source(0, 2, ComponentKind::Harmony, 0));
    // The heads lie within the staff, at 11.5 and 11.0, so the baselines are the plain distances:
    // 8.5 for the symbol without a placement, 15.6 for the one below.
    EXPECT_NEAR(baseline(above), testing::kStaffTop - 1.5, 1e-9);
    EXPECT_NEAR(baseline(below), testing::kStaffTop + 5.6, 1e-9);
}

}  // namespace
}  // namespace stavel_layout::notation
