#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "shape_fixtures.h"
#include "stavel/layout/geometry/clearance_levels.h"

namespace stavel_layout::shape {
namespace {

/// A flattened arch like a slur's: one closed contour, out along the lower edge and back along the upper one, with
/// steep ends where the two edges meet.
EngravingShape arch(Point start, double length, double height, double thickness, int steps, double error) {
    std::vector<Point> points;
    for (int i = 0; i <= steps; ++i) {
        const double t = static_cast<double>(i) / steps;
        points.push_back({start.x + length * t, start.y - height * std::sin(std::numbers::pi * t)});
    }
    for (int i = steps - 1; i > 0; --i) {
        const double t = static_cast<double>(i) / steps;
        points.push_back({start.x + length * t, start.y - (height + thickness) * std::sin(std::numbers::pi * t)});
    }
    metrics::GlyphOutline outline;
    testing::add_polygon(outline, points);
    const auto geometry = std::make_shared<const ShapeGeometry>(*ShapeGeometry::from_glyph_outline(outline));
    return EngravingShape::local(testing::with_error(geometry, error));
}

// A query settles a band from the outer bound alone when its candidates keep clear there, so the bound must hold
// every extent the envelope gives over the band: at the region's ends, where the outermost knots can lose the outline
// to rounding, over bands narrower than the error and over bands that reach past the region.
TEST(ClearanceExtentOuterBound, HoldsTheEnvelopeBoundOfEveryBand) {
    std::mt19937_64 random(20261230);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int bands = 0;
    for (const double error : {1e-4, 0.01, 0.3}) {
        for (int shape = 0; shape < 12; ++shape) {
            const Point start{-3.0 + 6.0 * unit(random), 40.0 * unit(random)};
            const EngravingShape curve =
                arch(start, 1.0 + 9.0 * unit(random), 0.2 + 2.0 * unit(random), 0.05 + 0.2 * unit(random),
                     4 + static_cast<int>(40 * unit(random)), error);
            const PreparedCollisionRegion& region = curve.prepared_collision().regions[0];
            for (const Axis axis : {Axis::X, Axis::Y}) {
                const Bounds& box = region.bounds();
                const double first = axis == Axis::X ? box.min_x : box.min_y;
                const double last = axis == Axis::X ? box.max_x : box.max_y;
                const double span = last - first + 4.0 * error;
                for (int k = 0; k < 40; ++k) {
                    // The region's own ends widened by the error start and end some bands exactly.
                    double lo = first - 2.0 * error + span * unit(random);
                    double hi = lo + span * unit(random) * (k % 3 == 0 ? 0.01 : 1.0);
                    if (k % 5 == 0) {
                        lo = first - error;
                    }
                    if (k % 7 == 0) {
                        hi = last + error;
                    }
                    const auto envelope = clearance_extent_bound(region, axis, lo, hi, error);
                    if (!envelope) {
                        continue;
                    }
                    const auto outer = clearance_extent_outer_bound(region, axis, lo, hi);
                    ASSERT_TRUE(outer) << error << " " << lo << " " << hi;
                    EXPECT_LE(outer->lo, envelope->lo) << error << " " << lo << " " << hi;
                    EXPECT_GE(outer->hi, envelope->hi) << error << " " << lo << " " << hi;
                    ++bands;
                }
            }
        }
    }
    EXPECT_GT(bands, 2000);
}

TEST(ClearanceExtentOuterBound, LeavesRegionsOfSeveralContoursToTheEnvelope) {
    const EngravingShape ring = testing::ring({0, 0}, 2.0, 1.0);
    const auto with_error = EngravingShape::local(testing::with_error(ring.geometry(), 0.05));
    const PreparedCollisionRegion& region = with_error.prepared_collision().regions[0];
    ASSERT_FALSE(region.single_contour());
    EXPECT_FALSE(clearance_extent_outer_bound(region, Axis::X, -1.0, 1.0));
}

}  // namespace
}  // namespace stavel_layout::shape
