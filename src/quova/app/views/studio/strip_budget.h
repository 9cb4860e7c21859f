// How large a strip set may be and how its size is counted: estimated before rendering, admitted slice by slice
// while rendering, and measured afterwards, where a set over a limit becomes a single error. All sums saturate.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "quova/app/views/studio/strip_set.h"
#include "quova/source/part_extract.h"

namespace quova_app_views_studio {

struct StripLimits {
    std::uint64_t resident_bytes = 33'554'432;
    std::uint64_t gpu_bytes = 16'777'216;
    std::uint64_t lanes = 128;
    std::uint64_t measures = 16'384;
    std::uint64_t errors = 128;
    std::uint64_t bands = 128;
    std::uint64_t items = 16'384;
    std::uint64_t string_bytes = 1'048'576;
};
inline constexpr StripLimits kStripLimits{};

struct StripCost {
    std::uint64_t cpu_bytes = 0;
    std::uint64_t gpu_bytes = 0;
    std::uint64_t resident_bytes = 0;
    std::uint64_t textures = 0;
    std::uint64_t lanes = 0;
    std::uint64_t measures = 0;
    std::uint64_t errors = 0;
    std::uint64_t bands = 0;
    std::uint64_t items = 0;
    std::uint64_t string_bytes = 0;
};

[[nodiscard]] StripCost strip_response_cost(const StripResponse& response);

/// The response itself when within every limit, else one error keyed by its first lane (or first error, or
/// "score") carrying the limit message; window, revision and bucket stay.
[[nodiscard]] StripResponse enforce_strip_delivery_budget(StripResponse response);

/// The running total of a set being built.
struct StripMaterializationAdmission {
    std::uint64_t cpu_bytes = 0;
    std::uint64_t gpu_bytes = 0;
    std::uint64_t textures = 0;
    std::uint64_t lanes = 0;
    std::uint64_t measures = 0;
    std::uint64_t bands = 0;
    std::uint64_t items = 0;
    std::uint64_t string_bytes = 0;

    /// Adds one slice of `bytes` pixel bytes; the limit message when the set no longer fits (the slice stays
    /// counted either way).
    [[nodiscard]] std::optional<std::string> admit_slice(std::uint64_t bytes);
};

/// A layout lane's extent in layout units.
struct LaneExtent {
    double top = 0;
    double bottom = 0;
};

struct PreflightFailure {
    std::string message;
    bool retryable = false;
};

/// The pixel bytes of a slice `width` by `height` pixels; the largest value when it cannot be counted.
[[nodiscard]] std::uint64_t slice_pixel_bytes(std::int32_t width, double height);
/// A lane's pixel height at `scale`, rounded half away from zero.
[[nodiscard]] double lane_pixel_height(double scale, const LaneExtent& lane);

/// Estimates a set before any slice is rendered; on success, the base admission its slices are admitted to.
[[nodiscard]] std::variant<StripMaterializationAdmission, PreflightFailure> preflight_strip_materialization(
    std::span<const quova_source::part_extract::LaneSpec> lanes, std::span<const LaneExtent> layout_lanes,
    std::span<const std::int32_t> column_widths, std::uint64_t total_columns, double scale, std::uint64_t bands);

}  // namespace quova_app_views_studio
