// What the strip worker delivers for the studio timeline: every requested part lane of a window of measure
// columns, engraved at one zoom bucket as one premultiplied RGBA image per lane and measure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/texture.h"
#include "quova/render/column_grid.h"

namespace quova_app_views_studio {

/// Names one strip set and keys the worker's cache.
struct StripKey {
    std::uint64_t revision = 0;  ///< of the compiled source the lane inputs came from
    std::uint32_t first_column = 0;
    std::uint32_t last_column = 0;  ///< inclusive
    std::uint8_t bucket = 0;        ///< studio zoom bucket, 0 to 6
    friend bool operator==(const StripKey&, const StripKey&) = default;
};

struct StripKeyHash {
    std::size_t operator()(const StripKey& key) const;
};

/// One measure of one lane.
struct MeasureSlice {
    std::shared_ptr<const gui::ColorImage> image;
    std::size_t measure_index = 0;
    double width = 0;  ///< pixels
};

/// One engraved lane.
struct LaneSlices {
    std::string key;  ///< "P1", ...
    std::string name;
    std::vector<MeasureSlice> slices;     ///< one per delivered column, in column order
    quova_render::LaneMeasures measures;  ///< the whole grid, one list shared by every lane of a response
    double pixels_per_unit = 0;
    std::optional<std::string> instrument_label;
    double content_height = 0;  ///< pixels, rounded, not clamped
    double band_top = 0;
    double band_bottom = 0;
};

struct LaneError {
    std::string lane_key;
    std::string message;
};

struct StripResponse {
    std::vector<LaneSlices> lanes;  ///< in request order; failed lanes are in `errors` instead
    std::vector<LaneError> errors;
    std::vector<std::pair<double, double>> bands;  ///< each layout lane's top and bottom, fractions of the height
    std::uint64_t revision = 0;
    std::pair<std::uint32_t, std::uint32_t> window{0, 0};  ///< columns delivered, may be narrower than asked
    std::uint8_t bucket = 0;
};

}  // namespace quova_app_views_studio
