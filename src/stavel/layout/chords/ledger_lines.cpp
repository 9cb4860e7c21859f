/*
 * Collects, per staff and height, the stretch of ledger line each head asks for, merges the
 * stretches of one height into a single line, and cuts out the notehead ink that lies on it. What
 * remains becomes the segments, one or more per line. An optional `LedgerCutMemory` answers
 * repeated questions about a head's ink in a band, and without one the ink is computed directly
 * with the same meaning.
 */
#include "stavel/layout/chords/ledger_lines.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>

#include "base/fnv1a.h"
#include "base/invariant.h"
#include "stavel/layout/attributes/staff_frame.h"
#include "stavel/layout/geometry/total_order.h"

namespace stavel_layout::chords {

namespace {

// Pieces no longer than this are dropped, such as the slivers rounding leaves between two cuts
// that meet.
constexpr double kShortestSegment = 1e-9;

// (staff, ledger line y): above the staff -1, -2, ..., below a five-line staff 5, 6, ...
using LedgerKey = std::pair<std::uint8_t, std::int32_t>;

}  // namespace

// The digest only picks the list to search; the stored head and band are then compared in full, so
// two questions with the same digest cannot get each other's answer. Bands are compared by bits,
// so 0.0 and -0.0 are kept apart, as they are in the digest.
shape::IntervalList LedgerCutMemory::ink_in_band(const shape::EngravingShape& head, double y0, double y1) {
    const std::uint64_t digest = base::Fnv1a64()
                                     .update_u64(shape::shape_digest(head))
                                     .update_u64(std::bit_cast<std::uint64_t>(y0))
                                     .update_u64(std::bit_cast<std::uint64_t>(y1))
                                     .value();
    std::vector<Kept>& kept = kept_[digest];
    for (const Kept& k : kept) {
        if (shape::same_bits(k.y0, y0) && shape::same_bits(k.y1, y1) && k.head.same_as(head)) {
            return k.ink;
        }
    }
    auto ink = head.filled_x_intervals_in_band(y0, y1);
    kept.push_back({shape::ShapeValue::of(head), y0, y1, ink});
    return ink;
}

// Taking (3, 5) out of (0, 10) leaves (0, 3) and (5, 10), while taking out (-1, 2) leaves (2, 10).
// A cut that merely touches a span's end leaves it whole, and the spans keep their order from left
// to right.
std::vector<std::pair<double, double>> subtract_interval(const std::vector<std::pair<double, double>>& spans, double c0,
                                                         double c1) {
    std::vector<std::pair<double, double>> rest;
    for (const auto& [a, b] : spans) {
        if (a >= c1 || b <= c0) {
            rest.emplace_back(a, b);
            continue;
        }
        if (a < c0) {
            rest.emplace_back(a, c0);
        }
        if (b > c1) {
            rest.emplace_back(c1, b);
        }
    }
    return rest;
}

std::vector<ResolvedLedgerSegment> solve_ledger_lines(std::span<const SimultaneousNoteInput> inputs,
                                                      std::span<const ResolvedNotehead> heads,
                                                      const metrics::EngravingDefaults& defaults,
                                                      LedgerCutMemory* cuts) {
    base::invariant(inputs.size() == heads.size(), "one solved notehead per note input");
    const double extension = defaults.leger_line_extension;
    std::map<LedgerKey, std::vector<std::pair<double, double>>> lines;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const SimultaneousNoteInput& input = inputs[i];
        // A note that prints no ledger lines asks for none, yet its head still cuts the lines of
        // others in the loop over all heads below.
        if (!input.note.print_leger) {
            continue;
        }
        const std::int32_t signed_count = attributes::ledger_line_count(input.staff_position, input.staff_lines);
        if (signed_count == 0) {
            continue;
        }
        const bool above = signed_count > 0;
        const shape::Bounds box = heads[i].shape().bounds();
        for (std::int32_t k = 1; k <= std::abs(signed_count); ++k) {
            // Rounding to a whole number lets heads that need the same line meet under one key
            // instead of under nearly equal floating-point heights.
            const auto y =
                static_cast<std::int32_t>(std::lround(attributes::ledger_line_y(input.staff_lines, k, above)));
            // The box includes the head's parentheses, so the extension is measured from their
            // outer edges.
            lines[{input.staff, y}].emplace_back(box.min_x - extension, box.max_x + extension);
        }
    }

    const double half_thickness = defaults.leger_line_thickness / 2.0;
    std::vector<ResolvedLedgerSegment> segments;
    // Most of the work lies in building and cutting shapes, so a chord within the staff leaves
    // before any of it.
    if (lines.empty()) {
        return segments;
    }
    std::vector<shape::EngravingShape> head_shapes;
    head_shapes.reserve(heads.size());
    for (const ResolvedNotehead& head : heads) {
        head_shapes.push_back(head.shape());
    }
    const auto ink_in_band = [&](std::size_t head, double y0, double y1) {
        return cuts != nullptr ? cuts->ink_in_band(head_shapes[head], y0, y1)
                               : head_shapes[head].filled_x_intervals_in_band(y0, y1);
    };
    for (const auto& [key, intervals] : lines) {
        const auto [staff, y] = key;
        // One line spans every head that needs it, gaps between heads included.
        double start = intervals.front().first;
        double end = intervals.front().second;
        for (const auto& [a, b] : intervals) {
            start = std::min(start, a);
            end = std::max(end, b);
        }
        std::vector<std::pair<double, double>> spans{{start, end}};
        // Every head on the staff may cut, including one that did not ask for this line. A line
        // from -0.3 to 1.5 with ink from 0 to 1.2 is left as (-0.3, 0) and (1.2, 1.5).
        for (std::size_t h = 0; h < heads.size(); ++h) {
            if (heads[h].staff != staff) {
                continue;
            }
            for (const auto& [c0, c1] : ink_in_band(h, y - half_thickness, y + half_thickness)) {
                spans = subtract_interval(spans, c0, c1);
            }
        }
        for (const auto& [a, b] : spans) {
            if (b - a > kShortestSegment) {
                segments.push_back(ResolvedLedgerSegment{
                    {a, static_cast<double>(y)}, {b, static_cast<double>(y)}, defaults.leger_line_thickness, staff});
            }
        }
    }
    return segments;
}

}  // namespace stavel_layout::chords
