// The product's lockup, a flag beside the wordmark "quova", drawn from built-in outlines: each layer is
// rasterised at exactly the pixel size it is shown in, cached in the toolkit context, and painted tinted (the
// flag in a fixed blue, the wordmark in the palette's text colour), so that it is sharp at any scale.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "gui/context.h"
#include "gui/painter.h"

namespace quova_app_support::brand_mark {

using Polygon = std::vector<gui::Vec2>;

/// The outlines live in a design space 714 units high, y downwards; filled even-odd.
constexpr float kDesignHeight = 714;
[[nodiscard]] const std::vector<Polygon>& ink_polygons();
[[nodiscard]] const std::vector<Polygon>& flag_polygons();
/// The lockup's width over its height.
[[nodiscard]] float lockup_aspect();

struct Layers {
    gui::TextureHandle ink;
    gui::TextureHandle flag;
};

/// One layer's coverage as white with that alpha, premultiplied: 8 sample rows a pixel row, exact spans along.
[[nodiscard]] gui::ColorImage rasterize(const std::vector<Polygon>& polygons, std::array<std::size_t, 2> size,
                                        float scale);
/// One layer rasterised and uploaded under `name`.
[[nodiscard]] gui::TextureHandle layer_texture(gui::Context& ctx, std::string name,
                                               const std::vector<Polygon>& polygons, std::array<std::size_t, 2> size,
                                               float scale);
/// Paints the lockup into the rectangle (points); builds the layers once per pixel size.
void paint_brand_lockup(gui::Painter& painter, const gui::Rect& rect);

}  // namespace quova_app_support::brand_mark
