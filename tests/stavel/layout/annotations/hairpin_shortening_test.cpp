// A hairpin drawn into a scene, then made to start later or end earlier: what moves, what stays, and what is
// refused.
#include "stavel/layout/annotations/hairpin_shortening.h"

#include <gtest/gtest.h>

#include <tuple>
#include <variant>
#include <vector>

#include "stavel/layout/annotations/hairpin_profile.h"
#include "stavel/layout/prepare/shape_cache.h"
#include "stavel/layout/prepare/stroke_shape.h"
#include "stavel/layout/scene/scene_shapes.h"
#include "stavel/layout/support/score_fixture.h"

namespace stavel_layout::annotations {
namespace {

using shape::Point;
using testing::leland;

constexpr double kThickness = 0.12;

/// A crescendo from (2, 0) to (12, 0), optionally with its niente circle centred on the closed start.
std::pair<scene::EngravingSceneBuilder, collision::ObjectId> crescendo(bool niente) {
    auto builder = scene::EngravingSceneBuilder::with_measure_systems({0});
    const Point start{2.0, 0.0};
    const Point end{12.0, 0.0};
    std::vector<shape::EngravingShape> shapes;
    std::vector<std::tuple<scene::PaintLayer, std::optional<scene::Rgba>, scene::PaintGeometry>> paint;
    for (const auto& polygon : hairpin_profiles({}, start, end, 0.0, 1.2, kThickness)) {
        shapes.push_back(*prepare::polygon_shape(polygon));
        paint.emplace_back(scene::PaintLayer::Rule, std::nullopt, polygon);
    }
    if (niente) {
        prepare::ShapeCache cache;
        const auto circle = cache.glyph(leland(), "dynamicNiente");
        const auto box = circle.metrics.bounds();
        // The glyph's box need not begin at its origin, so the origin is shifted left by the
        // scaled middle of the box. A box from 0 to 1, for example, gives 2.0 - 0.72 * 0.5 = 1.64,
        // and its centre then falls on the start at 2.0. The factor must match the scale passed to
        // append_glyph.
        const double x = start.x - 0.72 * (box.min_x + box.max_x) / 2.0;
        scene::LayeredPaint glyph;
        EXPECT_TRUE(scene::append_glyph(circle, scene::PaintLayer::Glyph, shapes, glyph, x, 0.0, 0.72));
        for (auto& [layer, geometry] : glyph) {
            paint.emplace_back(layer, std::nullopt, geometry);
        }
    }
    const auto combined = shape::EngravingShape::union_of(shapes);
    // The two attachments are the anchors that anchor_x reads back. They sit on the nominal ends
    // of the hairpin, not on the edge of its ink.
    const auto id = builder.insert_object(
        scene::ObjectKey::synthetic({}), collision::ObjectClass::Hairpin, {}, {*combined, *combined},
        shape::share<scene::Attachment>({{start, scene::AnchorRole::Start, scene::AnchorSource::Automatic},
                                         {end, scene::AnchorRole::End, scene::AnchorSource::Automatic}}),
        {0.0, 16.0, scene::Movement::VerticalOnly, false});
    EXPECT_TRUE(id);
    // Paint is set in a second step because it is filed under the id that the insertion returns.
    EXPECT_TRUE(builder.replace_owned_paint_styled(*id, paint));
    return {std::move(builder), *id};
}

// A missing anchor is reported with ADD_FAILURE, since the ASSERT macros cannot be used in a
// function that returns a value. The 0.0 only lets the test run on to its end.
double anchor_x(const scene::EngravingSceneBuilder& builder, collision::ObjectId id, scene::AnchorRole role) {
    for (const auto& a : *builder.objects()[id].attachments) {
        if (a.role == role) {
            return a.point.x;
        }
    }
    ADD_FAILURE() << "no anchor";
    return 0.0;
}

// The edges are painted as polygons, so the first glyph found is the niente circle. The result is
// the glyph's origin, not the circle's centre, so it is only good for comparing positions before
// and after.
double circle_x(const scene::EngravingSceneBuilder& builder, collision::ObjectId id) {
    for (const auto& paint : builder.paint(id)) {
        if (const auto* glyph = std::get_if<scene::Glyph>(&paint.geometry)) {
            return glyph->origin.x;
        }
    }
    ADD_FAILURE() << "no circle";
    return 0.0;
}

TEST(HairpinShortening, EndsMoveInwardOnlyAndTheInkFollows) {
    // Bounds are given on the ink, which reaches a little past the anchors: each case names the anchors wanted.
    struct Case {
        std::optional<double> start;
        std::optional<double> end;
        double expected_start;
        double expected_end;
    };
    // Each case draws a fresh hairpin, so no case starts from ends moved by an earlier one.
    for (const Case& c : {
             Case{std::nullopt, std::nullopt, 2.0, 12.0},
             Case{0.0, 20.0, 2.0, 12.0},  // bounds outside the ink move nothing
             Case{4.0, std::nullopt, 4.0, 12.0},
             Case{std::nullopt, 9.0, 2.0, 9.0},
             Case{3.0, 10.0, 3.0, 10.0},
         }) {
        auto [builder, id] = crescendo(false);
        const auto before = builder.objects()[id].shapes.shape.bounds();
        // These are the distances by which the ink passes the anchors at 2 and 12. They turn a
        // wanted anchor into a bound on the ink: for a start of 4.0 the bound is 4.0 - lead, and
        // the anchor should then land on 4.0 exactly.
        const double lead = 2.0 - before.min_x;
        const double tail = before.max_x - 12.0;
        const auto start_bound = c.start ? std::optional(*c.start - lead) : std::nullopt;
        const auto end_bound = c.end ? std::optional(*c.end + tail) : std::nullopt;
        // Success is expected even where nothing has to move, as with no bounds or with bounds
        // outside the ink.
        EXPECT_TRUE(shorten_chain_hairpin(builder, id, start_bound, end_bound, 0.6, leland()));
        EXPECT_NEAR(anchor_x(builder, id, scene::AnchorRole::Start), c.expected_start, 1e-9);
        EXPECT_NEAR(anchor_x(builder, id, scene::AnchorRole::End), c.expected_end, 1e-9);
        // The edges are stretched between the new ends, so the ink keeps its place relative to them.
        const double stretch = (c.expected_end - c.expected_start) / 10.0;
        const auto& after = builder.objects()[id].shapes.shape.bounds();
        // For the case 3 to 10 the stretch is 7 / 10 = 0.7, so the overhang on each side shrinks
        // to 0.7 of its first size. Without that factor the check would miss by 0.3 of the
        // overhang.
        EXPECT_NEAR(after.min_x, c.expected_start - lead * stretch, 1e-6);
        EXPECT_NEAR(after.max_x, c.expected_end + tail * stretch, 1e-6);
    }
}

TEST(HairpinShortening, TheCircleTravelsWithItsEnd) {
    auto [builder, id] = crescendo(true);
    const double before = circle_x(builder, id);
    // Moving the end leaves the circle at the start; moving the start carries it along.
    ASSERT_TRUE(shorten_chain_hairpin(builder, id, std::nullopt, 10.0, 0.6, leland()));
    EXPECT_NEAR(circle_x(builder, id), before, 1e-9);
    // The edge is read again after the first call, because the start bound is measured from the
    // ink as it now stands. Moving that edge by 1.5 takes the anchor from 2.0 to 3.5 and the
    // circle along by the same 1.5, unscaled.
    const double left = builder.objects()[id].shapes.shape.bounds().min_x;
    ASSERT_TRUE(shorten_chain_hairpin(builder, id, left + 1.5, std::nullopt, 0.6, leland()));
    EXPECT_NEAR(circle_x(builder, id), before + 1.5, 1e-9);
    EXPECT_NEAR(anchor_x(builder, id, scene::AnchorRole::Start), 3.5, 1e-9);
}

TEST(HairpinShortening, TooShortOrNoHairpinIsRefusedAndChangesNothing) {
    auto [builder, id] = crescendo(true);
    // Both bounds lie well inside the hairpin, but they leave only 0.5 between them, less than the
    // 0.6 passed along.
    EXPECT_FALSE(shorten_chain_hairpin(builder, id, 7.0, 7.5, 0.6, leland()));
    // Both anchors are checked, so a refusal that came after one end had already moved would show
    // up here.
    EXPECT_NEAR(anchor_x(builder, id, scene::AnchorRole::Start), 2.0, 1e-9);
    EXPECT_NEAR(anchor_x(builder, id, scene::AnchorRole::End), 12.0, 1e-9);
    EXPECT_FALSE(shorten_chain_hairpin(builder, id + 1, 3.0, std::nullopt, 0.6, leland()));
}

}  // namespace
}  // namespace stavel_layout::annotations
