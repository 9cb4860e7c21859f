// How long the painter takes over a synthetic layout of 400 measures in 40 systems on 4 pages, each measure with
// sixteen noteheads, their stems and a staff-line piece: page display lists, the exports, the sorting of the
// layout's work, and every lane strip of the layout.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>

#include "stavel/layout/geometry/shape_geometry.h"
#include "stavel/layout/scene/scene_builder.h"
#include "stavel/paint/painter.h"

namespace {

namespace layout = stavel_layout;
namespace scene = stavel_layout::scene;
using layout::shape::Bounds;

// The counts must divide evenly, because make_layout uses integer division: 405 measures would
// give the last five system 40, while only systems 0 to 39 are pushed.
constexpr std::uint32_t kMeasures = 400;
constexpr std::uint32_t kMeasuresPerSystem = 10;
constexpr std::uint32_t kSystemsPerPage = 10;
// Wide enough for the sixteen heads: the last starts at 1 + 15 * 0.65 = 10.75 and its box ends at
// 11.95.
constexpr double kMeasureWidth = 12.0;

// Built on the first call and then shared, so the layout and every benchmark use the same font
// context. Without a painter nothing here can run, so a failure prints its message and aborts.
const stavel_paint::Painter& painter() {
    static const stavel_paint::Painter p = [] {
        auto made = stavel_paint::Painter::create();
        if (!made) {
            std::cerr << made.error().message() << "\n";
            std::abort();
        }
        return std::move(*made);
    }();
    return p;
}

// Uses one shape for both halves of the pair. The result of from_bounds is dereferenced unchecked,
// so the bounds must be ones it accepts.
scene::ShapePair box(const Bounds& b) {
    auto geometry = std::make_shared<const layout::shape::ShapeGeometry>(*layout::shape::ShapeGeometry::from_bounds(b));
    auto shape = layout::shape::EngravingShape::local(geometry);
    return {shape, shape};
}

layout::LayoutScore make_layout() {
    layout::LayoutScore result;
    // Ties the layout to the font of the painter that will draw it.
    result.font_context = painter().font().context_id();
    std::vector<std::uint32_t> systems;
    for (std::uint32_t m = 0; m < kMeasures; ++m) {
        layout::LayoutMeasure measure;
        measure.index = m;
        // Measures run on along one strip and do not restart at each system: measure 25 lies at x
        // = 300, in system 2, which starts at 240.
        measure.x = m * kMeasureWidth;
        measure.width = kMeasureWidth;
        measure.system = m / kMeasuresPerSystem;
        measure.content_x_start = measure.x + 1;
        measure.content_x_end = measure.x + kMeasureWidth - 1;
        result.measures.push_back(measure);
        // One entry a measure, in measure order; the scene builder takes this list below.
        systems.push_back(measure.system);
    }
    const std::uint32_t system_count = kMeasures / kMeasuresPerSystem;
    for (std::uint32_t s = 0; s < system_count; ++s) {
        const std::uint32_t row = s % kSystemsPerPage;
        const std::uint32_t page = s / kSystemsPerPage;
        // System 13, for example, is row 3 of page 1: it starts at strip x = 1560 and its y is 300
        // + 20 + 75 = 395.
        result.systems.push_back(
            {s, page, s * kMeasuresPerSystem * kMeasureWidth, 0.0, 10.0, page * 300.0 + 20.0 + row * 25.0});
    }
    for (std::uint32_t p = 0; p < system_count / kSystemsPerPage; ++p) {
        result.pages.push_back({p * 300.0, 300.0});
    }
    result.page_width = kMeasuresPerSystem * kMeasureWidth + 20.0;
    result.strip_width = kMeasures * kMeasureWidth;
    layout::lanes::LayoutLane lane;
    // The staff boxes and lines below start at y = 4 to match this offset. Stems reach up to 0.5
    // and heads down to 8.5, so everything stays within the lane's 0 to 14.
    lane.staff_offsets = {4.0};
    lane.top = 0.0;
    lane.bottom = 14.0;
    result.lanes.push_back(lane);

    auto builder = scene::EngravingSceneBuilder::with_measure_systems(systems);
    // One string shared by all 6400 notehead glyphs.
    const auto notehead = std::make_shared<const std::string>("noteheadBlack");
    const double staff_line = painter().font().engraving_defaults().staff_line_thickness;
    for (std::uint32_t m = 0; m < kMeasures; ++m) {
        const double x0 = m * kMeasureWidth;
        layout::collision::ObjectOwner owner;
        owner.measure = m;
        const auto staff =
            builder.insert_object(scene::ObjectKey::synthetic({m, 0, 0, 0, scene::SyntheticKind::StaffLines}),
                                  layout::collision::ObjectClass::Staff, owner, box({x0, 4, x0 + kMeasureWidth, 8}),
                                  layout::shape::share<scene::Attachment>({}), {});
        for (int line = 0; line < 5; ++line) {
            // Each line is a filled rectangle centred on its height, half the font's line
            // thickness to either side.
            builder.push_paint(*staff, scene::PaintLayer::StaffLines,
                               Bounds{x0, 4 + line - staff_line / 2, x0 + kMeasureWidth, 4 + line + staff_line / 2});
        }
        for (std::uint32_t n = 0; n < 16; ++n) {
            const double x = x0 + 1 + n * 0.65;
            // Heights climb down the staff in half spaces and start over after nine: n = 8 gives
            // 8.0, n = 9 gives 4.0 again.
            const double y = 4 + (n % 9) * 0.5;
            const auto head = builder.insert_object(
                scene::ObjectKey::source({0, m, n, 0, stavel_model::identity::ComponentKind::Notehead, 0}),
                layout::collision::ObjectClass::Notehead, owner, box({x, y - 0.5, x + 1.2, y + 0.5}),
                layout::shape::share<scene::Attachment>({}), {});
            builder.push_paint(*head, scene::PaintLayer::Glyph, scene::Glyph{{x, y}, 1.0, notehead});
            // The stem's key differs from its head's only in the component kind, which keeps the
            // two objects apart.
            const auto stem = builder.insert_object(
                scene::ObjectKey::source({0, m, n, 0, stavel_model::identity::ComponentKind::Stem, 0}),
                layout::collision::ObjectClass::Stem, owner, box({x + 1.1, y - 3.5, x + 1.2, y}),
                layout::shape::share<scene::Attachment>({}), {});
            // The segment runs down the middle of the stem's box: 0.1 wide around x + 1.15 fills x
            // + 1.1 to x + 1.2.
            builder.push_paint(*stem, scene::PaintLayer::Rule,
                               scene::LineSegment{{x + 1.15, y}, {x + 1.15, y - 3.5}, 0.1});
        }
    }
    // Finishing consumes the builder, so every object and paint must be in before this.
    result.scene = std::move(builder).finish(std::make_shared<const std::vector<layout::placed::PlacedElement>>(),
                                             layout::shape::share<layout::collision::CollisionRecord>({}));
    return result;
}

// Made once and never changed, so the benchmarks all measure the same input.
const layout::LayoutScore& the_layout() {
    static const layout::LayoutScore l = make_layout();
    return l;
}

// At 8 pixels a staff space, a page of 140 by 300 spaces comes to 1120 by 2400 pixels.
stavel_paint::exports::PageExportOptions options() {
    stavel_paint::exports::PageExportOptions o;
    o.points_per_staff_space = 4.0;
    o.pixels_per_staff_space = 8.0;
    o.background = stavel_paint::exports::Rgba{255, 255, 255, 255};
    return o;
}

// One iteration builds the lists of all four pages, while the SVG, PNG and RGBA cases below export
// page 0 alone.
void PageDisplayLists(benchmark::State& state) {
    for (auto _ : state) {
        for (std::size_t p = 0; p < the_layout().pages.size(); ++p) {
            benchmark::DoNotOptimize(painter().build_page_display_list(the_layout(), p, options()));
        }
    }
}
BENCHMARK(PageDisplayLists)->Unit(benchmark::kMillisecond);

// Takes no page index: one iteration exports the whole layout.
void PdfDocument(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(painter().export_pdf(the_layout(), options()));
    }
}
BENCHMARK(PdfDocument)->Unit(benchmark::kMillisecond);

void SvgPage(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(painter().export_page_svg(the_layout(), 0, options()));
    }
}
BENCHMARK(SvgPage)->Unit(benchmark::kMillisecond);

void PngPage(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(painter().export_page_png(the_layout(), 0, options()));
    }
}
BENCHMARK(PngPage)->Unit(benchmark::kMillisecond);

void SortPaintWork(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(stavel_paint::paint::PaintWorkIndex::build(the_layout(), painter().font(), true));
    }
}
BENCHMARK(SortPaintWork)->Unit(benchmark::kMillisecond);

/// Every measure column of the lane at 30 pixels a staff space.
void AllLaneSlices(benchmark::State& state) {
    const double scale = 30.0;
    for (auto _ : state) {
        for (const auto& m : the_layout().measures) {
            // Both edges are rounded and the width is their difference, so each strip ends on the
            // pixel where the next begins, with no gap or overlap. Measure 1 runs from 360 to 720.
            const auto left = static_cast<std::int32_t>(std::lround(m.x * scale));
            const auto right = static_cast<std::int32_t>(std::lround((m.x + m.width) * scale));
            benchmark::DoNotOptimize(painter().render_slice(the_layout(), 0, {m.index, left, right - left},
                                                            {{255, 255, 255, 255}, {0, 0, 0, 255}}, scale));
        }
    }
}
BENCHMARK(AllLaneSlices)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {
// Same page and options as PngPage, so the two times can be compared directly.
void RgbaPage(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(painter().export_page_rgba(the_layout(), 0, options()));
    }
}
BENCHMARK(RgbaPage)->Unit(benchmark::kMillisecond);
}  // namespace
