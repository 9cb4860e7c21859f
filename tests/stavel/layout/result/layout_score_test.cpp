/*
 * Queries a finished layout: staff placement, measure extents, segments by time, and the objects
 * and page offsets needed to highlight a note. A small scene is built by hand, its highlight index
 * is made from it, and the surrounding systems, pages, lanes and placements are filled with
 * distinct numbers so that each result can be traced to its inputs. The index belongs to the scene
 * it was built from, so the two have to stay together. Queries with no matching data mostly return
 * an absent or empty result, but visibility defaults to shown.
 */
#include "stavel/layout/result/layout_score.h"

#include <gtest/gtest.h>

#include "stavel/layout/geometry/shape_fixtures.h"
#include "stavel/layout/scene/scene_builder.h"

namespace stavel_layout {
namespace {

using scene::ObjectKey;
using shape::testing::box;
using stavel_model::identity::ComponentKind;

// The event alone tells two of these sources apart, and calling it again with the same event gives
// an equal id, so tests can look up objects without keeping the original.
scene::SourceId note(std::uint32_t event) {
    scene::SourceId id;
    id.event = event;
    id.component = ComponentKind::Notehead;
    return id;
}

/// Two notes and a beam related to both, in one system on one page.
LayoutScore beamed_pair() {
    auto builder = scene::EngravingSceneBuilder::with_measure_systems({0});
    // All three objects share this pair, so neither shape nor position can explain which of them
    // are highlighted together. The second box is 0.1 larger on each side, which lets a test tell
    // which of the two was used.
    const scene::ShapePair pair{box(0, 0, 1, 1), box(-0.1, -0.1, 1.1, 1.1)};
    const auto a =
        *builder.insert_object(ObjectKey::source(note(0)), scene::ObjectClass::Notehead, {.measure = 0}, pair, {}, {});
    const auto b =
        *builder.insert_object(ObjectKey::source(note(1)), scene::ObjectClass::Notehead, {.measure = 0}, pair, {}, {});
    // A synthetic key names no source note, so highlighting can reach the beam only through the
    // two relationships pushed below.
    const auto beam = *builder.insert_object(ObjectKey::synthetic({.kind = scene::SyntheticKind::Barline}),
                                             scene::ObjectClass::Beam, {.measure = 0}, pair, {}, {});
    (void)builder.push_relationship(scene::RelationshipKind::CurveContinuation, a, beam);
    (void)builder.push_relationship(scene::RelationshipKind::CurveContinuation, b, beam);
    LayoutScore layout;
    // Finishing moves the builder away, so each object and relationship must be in place before
    // this step. The highlight index is then built from the finished scene.
    layout.scene = std::move(builder).finish(nullptr, nullptr);
    layout.highlight = highlight::HighlightIndex::build(layout.scene);
    layout.systems = {{0, 0, 2, 3, 10, 20}};
    layout.pages = {{5, 100}};
    layout.lanes.push_back({.top = 0.5});
    layout.staff_placements = {{0, 0, 7, 4, 0, true}, {0, 0, 9, 6, 1, false}};
    return layout;
}

TEST(LayoutQueries, StaffPlacementsAndVisibility) {
    const LayoutScore layout = beamed_pair();
    EXPECT_EQ(layout.system_lane_y(0, 0), 3.0);
    // There is no placement for part 1, so the answer is absent, not zero.
    EXPECT_FALSE(layout.system_lane_y(0, 1));
    EXPECT_EQ(layout.system_staff_lane_y(0, 0, 1), 6.0);
    // The second placement is hidden by its own flag. System 3 has no placement at all, and a
    // staff without one counts as visible. The same holds for the last query, although this layout
    // lists no measures.
    EXPECT_FALSE(layout.system_staff_visible(0, 0, 1));
    EXPECT_TRUE(layout.system_staff_visible(3, 0, 0));
    EXPECT_TRUE(layout.staff_measure_visible(0, 0, 0, 0));
}

TEST(LayoutQueries, MeasureGeometryTilesTheStrip) {
    LayoutScore layout;
    layout.strip_width = 30;
    EXPECT_TRUE(layout.measure_geometry().empty());
    layout.measures.push_back({{}, 0, 0, 12, 0, 4, 0, 2000, 1, 11});
    layout.measures.push_back({{}, 1, 12, 9, 4, 8, 2000, 4000, 13, 20});
    // The third measure ends at 21 + 9.000001, slightly past the strip width of 30. Its end must
    // still come out as exactly 1, so accumulated rounding cannot push the last measure beyond the
    // strip.
    layout.measures.push_back({{}, 2, 21, 9.000001, 8, 12, 4000, 6000, 22, 29});
    const auto geometry = layout.measure_geometry();
    ASSERT_EQ(geometry.size(), 3u);
    EXPECT_EQ(geometry[0].render_x_start, 0.0);
    // Positions are fractions of the strip width: 12 / 30 is 0.4. The next start is compared for
    // exact equality with this end, so neighbours share one edge with no gap or overlap.
    EXPECT_DOUBLE_EQ(geometry[0].render_x_end, 0.4);
    EXPECT_EQ(geometry[1].render_x_start, geometry[0].render_x_end);
    EXPECT_EQ(geometry[2].render_x_end, 1.0);
    EXPECT_DOUBLE_EQ(geometry[1].content_x_start, 13.0 / 30);
    EXPECT_EQ(geometry[2].ms_end, 6000);
    LayoutScore single;
    single.strip_width = 7;
    single.measures.push_back({{}, 0, 0, 7, 0, 4, 0, 2000, 0, 7});
    EXPECT_EQ(single.measure_geometry()[0].render_x_end, 1.0);
}

TEST(LayoutQueries, SegmentsAreFoundByExactTime) {
    LayoutMeasure m;
    m.segments = {{Ratio(0, 1), 0}, {Ratio(1, 4), 2}, {Ratio(1, 2), 4}};
    // The time 2/8 equals 1/4 in value, so the segment is found without matching numerators. Times
    // between, before or after the segments give nothing; the nearest one is not substituted.
    EXPECT_EQ(m.segment_at(Ratio(2, 8))->x, 2);
    EXPECT_FALSE(m.segment_at(Ratio(3, 8)));
    EXPECT_FALSE(m.segment_at(Ratio(-1, 8)));
    EXPECT_FALSE(m.segment_at(Ratio(1, 1)));
}

TEST(Highlight, SyntheticInkJoinsEverySourceItIsGroupedWith) {
    const LayoutScore layout = beamed_pair();
    const auto first = layout.highlight.objects_for_source(layout.scene, note(0));
    // Ids follow insertion order: the notes are 0 and 1 and the beam is 2. The beam appears for
    // either note because it is related to both, while the notes do not pull each other in through
    // it.
    EXPECT_EQ(std::vector(first.begin(), first.end()), (std::vector<ObjectId>{0, 2}));
    const auto second = layout.highlight.objects_for_source(layout.scene, note(1));
    EXPECT_EQ(std::vector(second.begin(), second.end()), (std::vector<ObjectId>{1, 2}));
    EXPECT_TRUE(layout.highlight.objects_for_source(layout.scene, note(5)).empty());

    // The second scene has equal contents but was built separately, and the index refuses it.
    // Object ids mean something only within their own scene.
    const LayoutScore other = beamed_pair();
    EXPECT_TRUE(layout.highlight.objects_for_source(other.scene, note(0)).empty());
}

TEST(Highlight, GeometryCarriesTheFourTranslations) {
    const LayoutScore layout = beamed_pair();
    auto it = layout.highlight_geometry(note(0), true);
    const auto g = it.next();
    ASSERT_TRUE(g);
    EXPECT_EQ(g->id, 0u);
    // These are the bounds of the larger box of the pair, not of the unit box.
    EXPECT_EQ(g->bounds, (shape::Bounds{-0.1, -0.1, 1.1, 1.1}));
    // The offsets come from the fixture's numbers: the lane top gives 0.5, the system's strip
    // start gives -2, its placement gives 10 - 2 = 8 across and 20 down, and the last takes off
    // the page's 5, leaving 15.
    EXPECT_EQ(g->translations[0], shape::ShapeTransform::translation(0, 0.5));
    EXPECT_EQ(g->translations[1], shape::ShapeTransform::translation(-2, 0));
    EXPECT_EQ(g->translations[2], shape::ShapeTransform::translation(8, 20));
    EXPECT_EQ(g->translations[3], shape::ShapeTransform::translation(8, 15));
    EXPECT_TRUE(g->visible);
    // The iterator hands out the note and then its beam, and after those it stays empty.
    EXPECT_TRUE(it.next());
    EXPECT_FALSE(it.next());

    LayoutScore outside = beamed_pair();
    // The note is still in the index, but without its lane no offset can be worked out, so the
    // object is left out entirely.
    outside.lanes.clear();
    EXPECT_FALSE(outside.highlight_geometry(note(0), false).next());
}

TEST(LayoutErrors, AreSentences) {
    EXPECT_EQ(LayoutError{LayoutError::NoParts{}}.message(), "score has no parts");
    // The index comes first and the number of parts second, and the message keeps that order.
    const LayoutError out_of_range{LayoutError::PartIndexOutOfRange{4, 2}};
    EXPECT_EQ(out_of_range.message(), "part index 4 is out of range for 2 parts");
    EXPECT_EQ(LayoutError{LayoutError::InconsistentTimings{"measure 3"}}.message(), "inconsistent timings: measure 3");
}

}  // namespace
}  // namespace stavel_layout
