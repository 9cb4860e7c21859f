// The noteheads' edges on their centre lines, taken by the next pass where a head stands where it stood; a head that
// moved is measured again.
#include "stavel/layout/notation/notehead_edge_memory.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <utility>

#include "scene_fixture.h"
#include "stavel/layout/geometry/shape_geometry.h"

namespace stavel_layout::notation {
namespace {

using stavel_layout::testing::chord_note;
using stavel_layout::testing::note;
using stavel_layout::testing::score_of;
using testing::objects_of;
using testing::SceneFixture;

shape::EngravingShape box(const shape::Bounds& bounds) {
    return shape::EngravingShape::local(
        std::make_shared<const shape::ShapeGeometry>(*shape::ShapeGeometry::from_bounds(bounds)));
}

TEST(NoteheadEdgeMemory, ALaterPassTakesTheEdgesOfAHeadInItsPlaceOnlyWhereItIsTheSame) {
    const auto low = box({0.0, -0.5, 1.2, 0.5});
    const auto high = box({0.0, -3.5, 1.2, -2.5});
    NoteheadEdgeMemory memory;
    int measured = 0;
    const auto pass = [&](std::initializer_list<std::pair<shape::EngravingShape, double>> heads) {
        memory.open_pass();
        for (const auto& [head, centre_y] : heads) {
            const auto edges = memory.edges(head, centre_y, [&] {
                ++measured;
                return CentreLineEdges{head.bounds().max_x, head.bounds().min_x};
            });
            EXPECT_EQ(edges.left, head.bounds().min_x);
        }
    };
    pass({{low, 0.0}, {high, -3.0}});
    EXPECT_EQ(measured, 2);
    // The same heads built afresh take their edges; a head moved a quarter space is measured.
    pass({{box({0.0, -0.5, 1.2, 0.5}), 0.0}, {*high.translated(0.25, 0.0), -3.0}});
    EXPECT_EQ(measured, 3);
    // So is a head asked on another line, and heads that change places.
    pass({{low, 0.125}, {*high.translated(0.25, 0.0), -3.0}});
    EXPECT_EQ(measured, 4);
    pass({{*high.translated(0.25, 0.0), -3.0}, {low, 0.125}});
    EXPECT_EQ(measured, 6);
}

// Every notehead's reference point and its two edges on its centre line, in drawing order.
std::vector<scene::Attachment> head_points(const PrimaryScene& scene) {
    std::vector<scene::Attachment> points;
    for (const auto* head : objects_of(scene.builder, collision::ObjectClass::Notehead)) {
        points.insert(points.end(), head->attachments->begin(), head->attachments->end());
    }
    return points;
}

bool same_points(std::span<const scene::Attachment> a, std::span<const scene::Attachment> b) {
    return std::ranges::equal(a, b, [](const scene::Attachment& x, const scene::Attachment& y) {
        return x.role == y.role && x.point.x == y.point.x && x.point.y == y.point.y;
    });
}

TEST(NoteheadEdgeMemory, APassThatMovesOneMeasureFindsTheEdgesADrawWithoutMemoryFinds) {
    // Chords of a second and a third in two measures; the next pass moves the second measure a quarter space right,
    // as a pass that gives words room moves the measures of their system.
    SceneFixture fixture(score_of(
        {note("C5", "half", 8) + chord_note("D5", "half", 8) + note("E4", "half", 8) + chord_note("G4", "half", 8),
         note("F4", "whole", 16) + chord_note("A4", "whole", 16)}));
    NoteheadEdgeMemory memory;
    const auto draw = [&](NoteheadEdgeMemory* kept) {
        PrimarySceneInput input = fixture.input();
        input.notehead_edges = kept;
        return build_primary_scene(input);
    };
    const auto first = draw(&memory);
    EXPECT_TRUE(same_points(head_points(first), head_points(draw(nullptr))));

    for (auto& measure : std::span(fixture.measures).subspan(1)) {
        measure.x += 0.25;
        measure.content_x_start += 0.25;
        measure.content_x_end += 0.25;
    }
    fixture.elements = placed::place_elements({fixture.score, fixture.measures, fixture.durations, *fixture.attributes,
                                               *fixture.prepared, fixture.style, stavel_layout::testing::leland()})
                           .elements;
    const auto second = draw(&memory);
    const auto fresh = draw(nullptr);
    ASSERT_EQ(head_points(second).size(), 18u);
    EXPECT_TRUE(same_points(head_points(second), head_points(fresh)));
    EXPECT_FALSE(same_points(head_points(second), head_points(first)));
}

}  // namespace
}  // namespace stavel_layout::notation
