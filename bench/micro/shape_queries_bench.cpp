// How long the collision queries take on real glyphs: every layout stage asks them for every candidate position.
#include <benchmark/benchmark.h>

#include "stavel/layout/geometry/engraving_shape.h"
#include "stavel/paint/font/font_context.h"

namespace {

using namespace stavel_layout::shape;

const stavel_paint::font::FontContext& font() {
    static const auto context = *stavel_paint::font::FontContext::load_with_metadata_json_and_overrides(
        0, stavel_paint::font::leland_metadata_json(), std::nullopt, std::nullopt);
    return context;
}

EngravingShape glyph(const char* name, double dx, double dy) {
    const auto geometry = ShapeGeometry::from_glyph_outline(*font().glyph_outline(name));
    return *EngravingShape::local(std::make_shared<const ShapeGeometry>(*geometry)).translated(dx, dy);
}

/// An accidental moved left clear of a notehead, as accidental packing does; fresh shapes each time, so the
/// collision structures are built as well as queried.
void AccidentalClearOfNoteheadFresh(benchmark::State& state) {
    for (auto _ : state) {
        const EngravingShape sharp = glyph("accidentalSharp", 0.5, 0.0);
        const EngravingShape head = glyph("noteheadBlack", 0.0, 0.0);
        benchmark::DoNotOptimize(sharp.minimum_displacement_with_query_policy(
            head, MoveDirection::Left, DisplacementQueryPolicy::WithApproximationError, 0.15));
    }
}
BENCHMARK(AccidentalClearOfNoteheadFresh);

/// The same question on shapes whose structures are already built, as repeated candidate tests see them.
void AccidentalClearOfNoteheadPrepared(benchmark::State& state) {
    const EngravingShape sharp = glyph("accidentalSharp", 0.5, 0.0);
    const EngravingShape head = glyph("noteheadBlack", 0.0, 0.0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(sharp.minimum_displacement_with_query_policy(
            head, MoveDirection::Left, DisplacementQueryPolicy::WithApproximationError, 0.15));
    }
}
BENCHMARK(AccidentalClearOfNoteheadPrepared);

void ClefOverlapsDynamic(benchmark::State& state) {
    const EngravingShape clef = glyph("gClef", 0.0, 0.0);
    const EngravingShape forte = glyph("dynamicForte", 1.0, 1.0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(clef.overlaps(forte));
    }
}
BENCHMARK(ClefOverlapsDynamic);

}  // namespace
