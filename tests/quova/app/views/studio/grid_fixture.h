// The column grid of one lane of evenly wide measures, for the studio tests.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "quova/render/column_grid.h"

namespace quova_app_views_studio {

/// `count` columns of `width` pixels, each a 4-beat measure with its content inset by 10 pixels.
inline quova_render::ColumnGrid grid_of(std::size_t count, double width = 100) {
    std::vector<quova_render::LaneMeasure> measures;
    for (std::size_t i = 0; i < count; ++i) {
        const double x = double(i) * width;
        measures.push_back({i, x, x + width, x + 10, x + width - 10, 4.0 * double(i), 4.0 * double(i + 1)});
    }
    const quova_render::LaneMeasures lane{"P1",
                                          std::make_shared<const std::vector<quova_render::LaneMeasure>>(measures)};
    const std::vector<const quova_render::LaneMeasures*> lanes{&lane};
    return quova_render::ColumnGrid::build_refs(lanes);
}

}  // namespace quova_app_views_studio
