// Small hand-built layouts for painter tests: a few measures on one system of one page, one lane of staves, and a
// scene to which a test adds objects with their paint.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "stavel/layout/geometry/shape_geometry.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/scene/scene_builder.h"
#include "stavel/paint/painter.h"

namespace stavel_paint::testing {

namespace layout = stavel_layout;
namespace scene = stavel_layout::scene;
namespace placed = stavel_layout::placed;
using layout::shape::Bounds;
using layout::shape::Point;

/// One painter for the whole test program: building the font context is the costly part.
inline const Painter& shared_painter() {
    static const Painter painter = [] {
        auto made = Painter::create();
        if (!made) {
            ADD_FAILURE() << made.error().message();
            std::abort();
        }
        return std::move(*made);
    }();
    return painter;
}

inline scene::GlyphName glyph_name(std::string name) {
    return std::make_shared<const std::string>(std::move(name));
}

inline scene::ShapePair box_shapes(const Bounds& box) {
    auto geometry =
        std::make_shared<const layout::shape::ShapeGeometry>(*layout::shape::ShapeGeometry::from_bounds(box));
    auto shape = layout::shape::EngravingShape::local(geometry);
    return {shape, shape};
}

/// Builds a layout of `measures` measures of width `measure_width` from x = 0, on one system of one page.
class LayoutFixture {
  public:
    explicit LayoutFixture(std::size_t measures = 2, double measure_width = 10.0, std::size_t staves = 1)
        : builder_(scene::EngravingSceneBuilder::with_measure_systems(std::vector<std::uint32_t>(measures, 0))) {
        layout.font_context = shared_painter().font().context_id();
        for (std::size_t m = 0; m < measures; ++m) {
            layout::LayoutMeasure measure;
            measure.index = static_cast<std::uint32_t>(m);
            measure.x = static_cast<double>(m) * measure_width;
            measure.width = measure_width;
            measure.content_x_start = measure.x + 1.0;
            measure.content_x_end = measure.x + measure_width - 1.0;
            measure.qstamp_start = 4.0 * static_cast<double>(m);
            measure.qstamp_end = 4.0 * static_cast<double>(m + 1);
            layout.measures.push_back(measure);
        }
        layout.strip_width = static_cast<double>(measures) * measure_width;
        layout.page_width = layout.strip_width + 10.0;
        layout.systems.push_back({0, 0, 0.0, 0.0, 5.0, 5.0});
        layout.pages.push_back({0.0, 40.0});
        layout::lanes::LayoutLane lane;
        lane.top = 0.0;
        for (std::size_t s = 0; s < staves; ++s) {
            lane.staff_offsets.push_back(2.0 + 8.0 * static_cast<double>(s));
        }
        lane.bottom = lane.staff_offsets.back() + 6.0;
        layout.lanes.push_back(lane);
    }

    layout::LayoutScore layout;

    /// Adds an object with one paint; `measure` absent for an object of no measure.
    std::uint64_t add(scene::ObjectKey key, layout::collision::ObjectClass object_class, const Bounds& box,
                      scene::PaintGeometry geometry, std::optional<std::uint32_t> measure = 0, std::uint32_t lane = 0,
                      std::optional<scene::Rgba> colour = std::nullopt, std::uint8_t staff = 0) {
        layout::collision::ObjectOwner owner;
        owner.measure = measure;
        owner.lane = lane;
        owner.staff = staff;
        const auto id = builder_.insert_object(std::move(key), object_class, owner, box_shapes(box),
                                               layout::shape::share<scene::Attachment>({}), {});
        EXPECT_TRUE(id);
        builder_.replace_owned_paint_styled(
            *id, std::vector<std::tuple<scene::PaintLayer, std::optional<scene::Rgba>, scene::PaintGeometry>>{
                     {scene::PaintLayer::Glyph, colour, std::move(geometry)}});
        return *id;
    }

    /// A synthetic key of the given kind and ordinal.
    scene::ObjectKey synthetic(scene::SyntheticKind kind, std::uint32_t ordinal = 0) {
        return scene::ObjectKey::synthetic({0, 0, 0, ordinal, kind});
    }
    /// A score key for the next element with the given component.
    scene::ObjectKey source(stavel_model::identity::ComponentKind component) {
        return scene::ObjectKey::source({0, 0, next_event_++, 0, component, 0});
    }

    /// Freezes the scene with the placed elements into the layout.
    layout::LayoutScore& finish(std::vector<placed::PlacedElement> elements = {}) {
        layout.scene =
            std::move(builder_).finish(std::make_shared<const std::vector<placed::PlacedElement>>(std::move(elements)),
                                       layout::shape::share<layout::collision::CollisionRecord>({}));
        return layout;
    }

  private:
    scene::EngravingSceneBuilder builder_;
    std::uint32_t next_event_ = 0;
};

/// The RGBA bytes of the pixel (x, y) of an image `width` pixels wide.
inline std::array<std::uint8_t, 4> pixel(const std::vector<std::uint8_t>& pixels, std::uint32_t width, std::uint32_t x,
                                         std::uint32_t y) {
    const std::size_t at = (std::size_t{y} * width + x) * 4;
    return {pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
}

}  // namespace stavel_paint::testing
