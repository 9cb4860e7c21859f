// How long one trial shape of the slur solver takes to check: a fresh slur arching over a run of noteheads, its
// collision structures built and measured against every head, as each step of the repair search does.
#include <benchmark/benchmark.h>

#include <vector>

#include "stavel/layout/curves/shape_search.h"
#include "stavel/layout/geometry/engraving_shape.h"
#include "stavel/paint/font/font_context.h"

namespace {

using namespace stavel_layout::shape;
using stavel_layout::curves::Cubic;

const stavel_paint::font::FontContext& font() {
    static const auto context = *stavel_paint::font::FontContext::load_with_metadata_json_and_overrides(
        0, stavel_paint::font::leland_metadata_json(), std::nullopt, std::nullopt);
    return context;
}

/// Eight black heads stepping up a scale under the slur, half a staff space apart in height.
const std::vector<EngravingShape>& heads() {
    static const std::vector<EngravingShape> made = [] {
        const auto geometry = std::make_shared<const ShapeGeometry>(
            *ShapeGeometry::from_glyph_outline(*font().glyph_outline("noteheadBlack")));
        std::vector<EngravingShape> shapes;
        for (int i = 0; i < 8; ++i) {
            shapes.push_back(*EngravingShape::local(geometry).translated(1.5 * i, 4.0 - 0.5 * i));
        }
        return shapes;
    }();
    return made;
}

stavel_layout::curves::PaintedCurve slur(double lift) {
    const Cubic centre{Point{0.6, 3.2 - lift}, Point{3.0, 0.5 - lift}, Point{8.0, -1.5 - lift},
                       Point{11.1, -0.3 - lift}};
    return *stavel_layout::curves::paint_curve(centre, {}, -1.0, 0.1, 0.22, false);
}

/// The first, exact check of a trial: the heads under the arch mostly stay clear of it.
void SlurTrialExactClearanceFresh(benchmark::State& state) {
    const auto& obstacles = heads();
    for (auto _ : state) {
        const auto trial = slur(0.25);
        for (const EngravingShape& head : obstacles) {
            benchmark::DoNotOptimize(trial.shape.minimum_displacement_with_query_policy(
                head, MoveDirection::Up, DisplacementQueryPolicy::IgnoreApproximationError, 0.2));
        }
    }
}
BENCHMARK(SlurTrialExactClearanceFresh);

/// The second check of a trial that passed the first: approximation errors counted, through the envelopes.
void SlurTrialErrorAwareClearanceFresh(benchmark::State& state) {
    const auto& obstacles = heads();
    for (auto _ : state) {
        const auto trial = slur(0.25);
        for (const EngravingShape& head : obstacles) {
            benchmark::DoNotOptimize(trial.shape.minimum_displacement_with_query_policy(
                head, MoveDirection::Up, DisplacementQueryPolicy::WithApproximationError, 0.2));
        }
    }
}
BENCHMARK(SlurTrialErrorAwareClearanceFresh);

/// A trial that sits on the heads, so that every band must be walked.
void SlurTrialTouchingHeadsPrepared(benchmark::State& state) {
    const auto& obstacles = heads();
    const auto trial = slur(-1.5);
    for (auto _ : state) {
        for (const EngravingShape& head : obstacles) {
            benchmark::DoNotOptimize(trial.shape.minimum_displacement_with_query_policy(
                head, MoveDirection::Up, DisplacementQueryPolicy::IgnoreApproximationError, 0.2));
        }
    }
}
BENCHMARK(SlurTrialTouchingHeadsPrepared);

}  // namespace
