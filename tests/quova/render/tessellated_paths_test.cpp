/*
 * Turns small hand-built vector paths into triangle meshes and checks them by area, colour, index
 * count and error text. The helpers square and page build the input, from_display_list returns
 * either a mesh or an error, and mesh_area reduces a mesh to one number that can be worked out by
 * hand. Fill rules and curve flattening are thus tested without fixing which triangles are
 * produced. The remaining tests cover refused input, the exact command cap and the empty page.
 */
#include "quova/render/tessellated_paths.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quova_render {
namespace {

namespace ex = stavel_paint::exports;

// Every square runs through its corners in the same direction, so two of them in one path would
// add their windings rather than cancel.
ex::PathPrimitive square(double x, double y, double side, ex::Rgba colour) {
    std::vector<ex::PathCommand> commands{ex::MoveTo{x, y}, ex::LineTo{x + side, y}, ex::LineTo{x + side, y + side},
                                          ex::LineTo{x, y + side}, ex::Close{}};
    return ex::PathPrimitive{std::make_shared<const std::vector<ex::PathCommand>>(std::move(commands)), colour};
}

ex::PathDisplayList page(std::vector<ex::PathPrimitive> primitives, ex::ViewBox box = {0, 0, 100, 140}) {
    return ex::PathDisplayList{std::make_shared<const std::vector<ex::PathPrimitive>>(std::move(primitives)), box};
}

// Adds the unsigned area of each index triple, so triangle orientation does not matter. Doubly
// covered ground counts twice, which is what lets the overlap test notice a region filled more
// than once.
double mesh_area(const TessellatedPaths& mesh) {
    double area = 0;
    // Writing i + 2 < size instead of i < size - 2 keeps an empty index list from wrapping around
    // in unsigned arithmetic; an empty mesh gives 0.
    for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
        const auto& a = mesh.vertices[mesh.indices[i]].position;
        const auto& b = mesh.vertices[mesh.indices[i + 1]].position;
        const auto& c = mesh.vertices[mesh.indices[i + 2]].position;
        area += std::fabs((b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1])) / 2;
    }
    return area;
}

TEST(TessellatedPaths, FillsPathsInOrderWithTheirColours) {
    const auto mesh = TessellatedPaths::from_display_list(
        page({square(0, 0, 10, {255, 0, 0, 255}), square(20, 20, 5, {0, 0, 255, 128})}), 1 << 20, 0.02f);
    ASSERT_TRUE(mesh) << mesh.error();
    // 10 * 10 + 5 * 5 = 125, as the two squares do not touch.
    EXPECT_NEAR(mesh_area(*mesh), 125.0, 1e-3);
    EXPECT_EQ(mesh->indices.size() % 3, 0u);
    // The first vertex must come from the red square and the last from the half-transparent blue
    // one, which pins down drawing order as well as the scaling of 0..255 to 0..1.
    EXPECT_EQ(mesh->vertices.front().color[0], 1.0f);
    EXPECT_NEAR(mesh->vertices.back().color[3], 128 / 255.0f, 1e-6);
    EXPECT_EQ(mesh->view_box, (std::array<float, 4>{0, 0, 100, 140}));
}

TEST(TessellatedPaths, NonZeroRuleFillsOverlapsOnceAndLeavesHolesOfOppositeWinding) {
    // Two overlapping squares wound the same way: their union.
    std::vector<ex::PathCommand> same{ex::MoveTo{0, 0},  ex::LineTo{10, 0}, ex::LineTo{10, 10}, ex::LineTo{0, 10},
                                      ex::Close{},       ex::MoveTo{5, 5},  ex::LineTo{15, 5},  ex::LineTo{15, 15},
                                      ex::LineTo{5, 15}, ex::Close{}};
    // A square with a square hole wound the other way, like the inside of a notehead.
    std::vector<ex::PathCommand> ring{ex::MoveTo{0, 0}, ex::LineTo{10, 0}, ex::LineTo{10, 10}, ex::LineTo{0, 10},
                                      ex::Close{},      ex::MoveTo{2, 2},  ex::LineTo{2, 8},   ex::LineTo{8, 8},
                                      ex::LineTo{8, 2}, ex::Close{}};
    // The union is 100 + 100 - 25 = 175; counting the overlap twice would give 200, and an
    // even-odd rule 150. The ring is 100 - 6 * 6 = 64, and a filled hole would give 100 or more.
    const std::pair<std::vector<ex::PathCommand>, double> cases[] = {{same, 175.0}, {ring, 64.0}};
    for (const auto& [commands, area] : cases) {
        ex::PathPrimitive p{std::make_shared<const std::vector<ex::PathCommand>>(commands), {0, 0, 0, 255}};
        const auto mesh = TessellatedPaths::from_display_list(page({p}), 1 << 20, 0.02f);
        ASSERT_TRUE(mesh) << mesh.error();
        EXPECT_NEAR(mesh_area(*mesh), area, 1e-3);
    }
}

TEST(TessellatedPaths, CurvesAreFlattenedWithinTheTolerance) {
    // A circle of radius 10 from four cubic quarters.
    const double k = 0.5522847498 * 10;
    std::vector<ex::PathCommand> circle{ex::MoveTo{10, 0},
                                        ex::CubicTo{10, k, k, 10, 0, 10},
                                        ex::CubicTo{-k, 10, -10, k, -10, 0},
                                        ex::CubicTo{-10, -k, -k, -10, 0, -10},
                                        ex::CubicTo{k, -10, 10, -k, 10, 0},
                                        ex::Close{}};
    ex::PathPrimitive p{std::make_shared<const std::vector<ex::PathCommand>>(circle), {0, 0, 0, 255}};
    const auto mesh = TessellatedPaths::from_display_list(page({p}, {-20, -20, 40, 40}), 1 << 22, 0.02f);
    ASSERT_TRUE(mesh) << mesh.error();
    // The exact area is about 314.16. Joining only the four curve ends would give a square of area
    // 200, so the curves must really be subdivided to pass.
    EXPECT_NEAR(mesh_area(*mesh), M_PI * 100.0, 0.5);
}

TEST(TessellatedPaths, RefusesBadInputBeforeTessellating) {
    const auto one = page({square(0, 0, 10, {0, 0, 0, 255})});
    struct Case {
        ex::PathDisplayList list;
        std::uint64_t limit;
        float tolerance;
        std::string error;
    };
    // Tolerance has to be positive and finite. The view box cases have no paths at all, so an
    // empty page does not skip that check. In the last row a single square already needs more than
    // 31 bytes.
    const Case cases[] = {
        {one, 1 << 20, 0.0f, "invalid tessellation tolerance 0.000000"},
        {one, 1 << 20, -1.0f, "invalid tessellation tolerance -1.000000"},
        {one, 1 << 20, INFINITY, "invalid tessellation tolerance inf"},
        {page({}, {0, 0, 0, 140}), 1 << 20, 0.02f, "score display list has an invalid view box"},
        {page({}, {0, NAN, 100, 140}), 1 << 20, 0.02f, "score display list has an invalid view box"},
        {one, 31, 0.02f, "score triangle geometry exceeds 31 bytes"},
    };
    for (const auto& c : cases) {
        const auto mesh = TessellatedPaths::from_display_list(c.list, c.limit, c.tolerance);
        ASSERT_FALSE(mesh);
        EXPECT_EQ(mesh.error(), c.error);
    }
}

TEST(TessellatedPaths, CommandCountIsCappedAtAMillion) {
    // Exactly the permitted number of commands must pass. The vector is copied into each list, so
    // the later push_back, which makes 1000001, leaves the first list as it was.
    std::vector<ex::PathCommand> commands(kMaxDisplayListCommands, ex::MoveTo{1, 1});
    auto list = page({ex::PathPrimitive{std::make_shared<const std::vector<ex::PathCommand>>(commands), {}}});
    EXPECT_TRUE(TessellatedPaths::from_display_list(list, 1 << 20, 0.02f));
    commands.push_back(ex::Close{});
    list = page({ex::PathPrimitive{std::make_shared<const std::vector<ex::PathCommand>>(commands), {}}});
    const auto refused = TessellatedPaths::from_display_list(list, 1 << 20, 0.02f);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "score display list has 1000001 commands; limit is 1000000");
}

TEST(TessellatedPaths, EmptyPageGivesAnEmptyMesh) {
    // A byte limit of 0 is acceptable here because no geometry needs no bytes.
    const auto mesh = TessellatedPaths::from_display_list(page({}), 0, 0.02f);
    ASSERT_TRUE(mesh);
    EXPECT_TRUE(mesh->vertices.empty());
    EXPECT_TRUE(mesh->indices.empty());
}

}  // namespace
}  // namespace quova_render
