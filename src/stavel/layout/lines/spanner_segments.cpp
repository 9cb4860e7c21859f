/*
 * Cuts a straight line into one piece per system by interpolating its height at cuts placed a
 * margin inside the system edges. Extents are first gathered from the measures in system order,
 * the order the binary searches in the cutting step rely on. The measure-based entry point only
 * turns measure indices into systems and passes the standard margin. If one piece cannot be made,
 * the whole line yields nothing, so callers never get a partial list.
 */
#include "stavel/layout/lines/spanner_segments.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace stavel_layout::lines {

std::optional<std::vector<SpannerSegment>> segment_spanner(std::size_t start_system, std::size_t end_system,
                                                           std::span<const SpannerSystemBounds> bounds, Point start,
                                                           Point end, double margin) {
    // The negated comparison also refuses NaN coordinates.
    if (start_system > end_system || !(start.x < end.x) || !std::isfinite(margin) || margin < 0.0) {
        return std::nullopt;
    }
    // A line inside one system keeps its exact ends; neither bounds nor margin are consulted.
    if (start_system == end_system) {
        return std::vector<SpannerSegment>{{start_system, start, end, 0.0, 1.0, SpanPiece::Whole}};
    }
    // The bounds come in system order, so the systems of the range are one run of them.
    const auto first = std::ranges::lower_bound(bounds, start_system, {}, &SpannerSystemBounds::system);
    const auto last = std::ranges::upper_bound(bounds, end_system, {}, &SpannerSystemBounds::system);
    // The range is inclusive: systems 2 to 4 need three entries.
    if (first > last || static_cast<std::size_t>(last - first) != end_system - start_system + 1) {
        return std::nullopt;
    }
    const std::span<const SpannerSystemBounds> kept(first, last);
    const double span = end.x - start.x;
    const double rise = end.y - start.y;
    // The span is above zero after the first check, so the division is defined. From (2, 0) to
    // (22, 4), a cut at x 9.4 has fraction 0.37 and y 1.48.
    const auto fraction = [&](double x) { return std::clamp((x - start.x) / span, 0.0, 1.0); };
    const auto at = [&](double x) { return Point{x, start.y + rise * fraction(x)}; };

    std::vector<SpannerSegment> pieces;
    pieces.reserve(kept.size());
    // In a system narrower than the margin the cut stops at the far edge rather than passing it.
    const double first_right = std::max(kept.front().right_x - margin, kept.front().left_x);
    if (!(first_right > start.x)) {
        return std::nullopt;
    }
    pieces.push_back({kept.front().system, start, at(first_right), 0.0, fraction(first_right), SpanPiece::First});
    for (std::size_t i = 1; i < kept.size(); ++i) {
        const SpannerSystemBounds& system = kept[i];
        const double left = std::min(system.left_x + margin, system.right_x);
        if (i + 1 == kept.size()) {
            if (!(end.x > left)) {
                return std::nullopt;
            }
            pieces.push_back({system.system, at(left), end, fraction(left), 1.0, SpanPiece::Last});
        } else {
            const double right = std::max(system.right_x - margin, system.left_x);
            // With a margin of 0.6, a middle system 1.0 wide would be cut at 0.6 and 0.4 from its
            // left edge, which leaves no piece.
            if (!(right > left)) {
                return std::nullopt;
            }
            pieces.push_back({system.system, at(left), at(right), fraction(left), fraction(right), SpanPiece::Middle});
        }
    }
    return pieces;
}

std::vector<SpannerSystemBounds> system_bounds(std::span<const LayoutMeasure> measures) {
    // The ordered map yields the systems by ascending index, whatever order the measures come in.
    std::map<std::uint32_t, SpannerSystemBounds> systems;
    for (const LayoutMeasure& m : measures) {
        const double right = m.x + m.width;
        const auto [it, inserted] = systems.try_emplace(m.system, SpannerSystemBounds{m.system, m.x, right});
        if (!inserted) {
            // fmin and fmax pass over a NaN operand, so one such measure does not spoil an extent
            // that is already finite.
            it->second.left_x = std::fmin(it->second.left_x, m.x);
            it->second.right_x = std::fmax(it->second.right_x, right);
        }
    }
    std::vector<SpannerSystemBounds> out;
    out.reserve(systems.size());
    for (const auto& [index, bounds] : systems) {
        out.push_back(bounds);
    }
    return out;
}

std::optional<std::vector<SpannerSegment>> line_spanner_segments(std::size_t start_measure, std::size_t end_measure,
                                                                 std::span<const LayoutMeasure> measures,
                                                                 std::span<const SpannerSystemBounds> bounds,
                                                                 Point start, Point end) {
    if (start_measure >= measures.size() || end_measure >= measures.size()) {
        return std::nullopt;
    }
    return segment_spanner(measures[start_measure].system, measures[end_measure].system, bounds, start, end,
                           kSpannerMargin);
}

}  // namespace stavel_layout::lines
