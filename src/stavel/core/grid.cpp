/*
 * Turns measures placed on a unit-wide row into whole-number columns at a given scale. The
 * measures are first checked one by one and against their neighbours, then for tiling the row from
 * 0 to 1, and only then are edges rounded. Each column starts where the last one ended, so
 * rounding leaves no gap or overlap between them. Failures come back as an error whose message
 * names the measure by index or position where there is one.
 */
#include "stavel/core/grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/overloaded.h"

namespace stavel_core {

namespace {

/// Render extents may miss each other by this much and still tile the row.
constexpr double kTilingTolerance = 1e-9;

CoreError invalid(std::uint32_t index, std::string_view reason) {
    return {CoreError::InvalidGeometry{index, reason}};
}

/// Rounds halves away from zero, saturating at the 32-bit range.
std::int32_t round_saturated(double value) {
    // A double holds both limits exactly, so a clamped value is always in range for the cast.
    constexpr double kLowest = std::numeric_limits<std::int32_t>::min();
    constexpr double kHighest = std::numeric_limits<std::int32_t>::max();
    const double rounded = std::round(value);
    // Clamping would let NaN through, and casting NaN to an integer is undefined, so it is given a
    // fixed result.
    if (std::isnan(rounded)) {
        return 0;
    }
    // 2.5 becomes 3, -2.5 becomes -3, and 3e9 becomes 2147483647.
    return static_cast<std::int32_t>(std::clamp(rounded, kLowest, kHighest));
}

}  // namespace

std::string CoreError::message() const {
    return std::visit(
        base::overloaded{
            [](const NoMeasures&) -> std::string { return "no measures provided"; },
            [](const NonContiguousIndices& e) {
                return "measure indices not contiguous from 0: expected index " + std::to_string(e.expected) +
                       " at position " + std::to_string(e.position) + ", found " + std::to_string(e.found);
            },
            [](const InvalidGeometry& e) {
                return "invalid geometry for measure index " + std::to_string(e.index) + ": " + std::string(e.reason);
            },
        },
        kind);
}

base::Result<void, CoreError> validate_measures(std::span<const grid::MeasureGeometry> measures) {
    if (measures.empty()) {
        return base::fail(CoreError{CoreError::NoMeasures{}});
    }
    for (std::size_t p = 0; p < measures.size(); ++p) {
        const grid::MeasureGeometry& m = measures[p];
        const auto position = static_cast<std::uint32_t>(p);
        // Each index must equal its place in the list, which rules out gaps, repeats and a start
        // other than 0 in one test. Indices 0, 1, 3 fail at position 2, with 2 expected and 3
        // found.
        if (m.index != p) {
            return base::fail(CoreError{CoreError::NonContiguousIndices{position, p, m.index}});
        }
        // NaN compares false everywhere, so it never fails a check.
        if (m.qstamp_start > m.qstamp_end) {
            return base::fail(invalid(position, "qstamp_start is after qstamp_end"));
        }
        if (m.content_x_start > m.content_x_end) {
            return base::fail(invalid(position, "content_x_start is after content_x_end"));
        }
        if (m.render_x_start > m.render_x_end) {
            return base::fail(invalid(position, "render_x_start is after render_x_end"));
        }
        if (m.ms_start > m.ms_end) {
            return base::fail(invalid(position, "ms_start is after ms_end"));
        }
        // The first measure has no predecessor to be compared with.
        if (p > 0) {
            const grid::MeasureGeometry& previous = measures[p - 1];
            // A gap between measures is allowed and an overlap is not: after an end at 4.0, a
            // start at 4.0 or 4.5 passes and 3.5 fails. The milliseconds below follow the same
            // rule.
            if (m.qstamp_start < previous.qstamp_end) {
                return base::fail(invalid(position, "qstamps are not monotonically non-decreasing across measures"));
            }
            if (m.ms_start < previous.ms_end) {
                return base::fail(
                    invalid(position, "milliseconds are not monotonically non-decreasing across measures"));
            }
        }
    }
    return {};
}

}  // namespace stavel_core

namespace stavel_core::grid {

base::Result<ColumnGrid, CoreError> ColumnGrid::build(std::span<const MeasureGeometry> measures, double scale) {
    // This has to come first, since the calls to back() below need at least one measure.
    TRY(validate_measures(measures));
    double expected_start = 0.0;
    for (const MeasureGeometry& m : measures) {
        // Each start is compared with the end just before it, and the first with 0. The end then
        // becomes the next expected value, so small differences do not add up over a long row.
        if (std::fabs(m.render_x_start - expected_start) > kTilingTolerance) {
            return base::fail(invalid(m.index, "render extents do not tile [0, 1]: start does not match previous end"));
        }
        expected_start = m.render_x_end;
    }
    if (std::fabs(measures.back().render_x_end - 1.0) > kTilingTolerance) {
        return base::fail(invalid(measures.back().index, "render extents do not tile [0, 1]: last end is not 1.0"));
    }
    if (!std::isfinite(scale) || !(scale > 0.0)) {
        return base::fail(invalid(0, "scale must be positive and finite"));
    }
    ColumnGrid grid;
    grid.columns.reserve(measures.size());
    for (std::size_t i = 0; i < measures.size(); ++i) {
        const MeasureGeometry& m = measures[i];
        // The start is taken from the previous column and not rounded anew. At scale 100, ends of
        // 0.333, 0.666 and 1.0 round to 33, 67 and 100, giving widths of 33, 34 and 33 that sum to
        // 100.
        const std::int32_t x =
            i == 0 ? round_saturated(scale * m.render_x_start) : grid.columns.back().x + grid.columns.back().width;
        const std::int32_t end = round_saturated(scale * m.render_x_end);
        // An end that rounds to less than x gives a width of 0, not a negative one. The
        // subtraction is done in 64 bits so that it cannot overflow.
        const std::int64_t width = std::max<std::int64_t>(end, x) - std::int64_t{x};
        grid.columns.push_back({m.index, x, static_cast<std::int32_t>(width)});
    }
    // The grid keeps its own copy of the measures, so the caller's span need not outlive it.
    grid.measures.assign(measures.begin(), measures.end());
    grid.scale = scale;
    return grid;
}

}  // namespace stavel_core::grid
