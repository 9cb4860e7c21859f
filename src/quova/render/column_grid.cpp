/*
 * Merges the measures of separately engraved lanes into one row of columns and converts score
 * positions to pixels and back along it. Building gathers one input per measure index, widens it
 * lane by lane and then places the columns by a running sum of widths. Both conversions find a
 * column by binary search, extend it to the whole drawn bar and interpolate linearly across that
 * bar's content. They rely on start times and x not decreasing from column to column.
 */
#include "quova/render/column_grid.h"

#include <algorithm>
#include <map>
#include <string>

namespace quova_render {
namespace {

// Holds all of a column but its x, which is settled only once the widths before it are final.
struct ColumnInput {
    double width = 0;
    double qstamp_start = 0;
    double qstamp_end = 0;
    double content_start = 0;  ///< relative to the slice's left edge
    double content_end = 0;
    std::string number;
};

/// The columns [first, last] of the bar drawn in column `first`: a multimeasure rest's bar also holds the measures
/// it counts after its first, whose columns take no room of their own.
struct Bar {
    std::size_t first = 0;
    std::size_t last = 0;
};

bool inside_earlier_bar(const GridColumn& column) {
    return column.width <= 0.0;
}

// Works from any column of the bar: with widths 200, 0, 0, 90, columns 0 to 2 give {0, 2} and
// column 3 gives {3, 3}. The walk back stops at column 0 even if that has no width.
Bar bar_of(const std::vector<GridColumn>& columns, std::size_t at) {
    Bar bar{at, at};
    while (bar.first > 0 && inside_earlier_bar(columns[bar.first])) {
        --bar.first;
    }
    while (bar.last + 1 < columns.size() && inside_earlier_bar(columns[bar.last + 1])) {
        ++bar.last;
    }
    return bar;
}

}  // namespace

ColumnGrid ColumnGrid::build_refs(std::span<const LaneMeasures* const> lanes) {
    std::map<std::size_t, ColumnInput> inputs;
    for (const LaneMeasures* lane : lanes) {
        if (lane == nullptr || !lane->measures) {
            continue;
        }
        for (const LaneMeasure& m : *lane->measures) {
            const ColumnInput candidate{.width = std::max(m.x_end - m.x_start, 0.0),
                                        .qstamp_start = m.qstamp_start,
                                        .qstamp_end = m.qstamp_end,
                                        .content_start = m.content_x_start - m.x_start,
                                        .content_end = m.content_x_end - m.x_start,
                                        .number = m.number};
            // On equal widths the earlier lane's content offsets stay, so the order of the lanes
            // matters.
            auto [it, inserted] = inputs.try_emplace(m.measure_index, candidate);
            // A wider lane takes over the width and content offsets; the first lane's timing and number stay.
            if (!inserted && candidate.width > it->second.width) {
                it->second.width = candidate.width;
                it->second.content_start = candidate.content_start;
                it->second.content_end = candidate.content_end;
            }
        }
    }
    ColumnGrid grid;
    grid.columns_.reserve(inputs.size());
    double x = 0.0;
    for (const auto& [index, in] : inputs) {
        grid.columns_.push_back(GridColumn{index, x, in.width, in.qstamp_start, in.qstamp_end, in.content_start,
                                           in.content_end, in.number});
        // A zero width leaves x where it is: widths 200, 0, 0, 90 give x 0, 200, 200, 200.
        x += in.width;
    }
    return grid;
}

double ColumnGrid::qstamp_to_x(double q) const {
    if (columns_.empty()) {
        return 0.0;
    }
    const GridColumn& first = columns_.front();
    if (q <= first.qstamp_start) {
        return first.x + first.content_start;
    }
    // `q` is past the first column's start here, so `after` is never the beginning and stepping
    // back from it is valid.
    auto after = std::upper_bound(columns_.begin(), columns_.end(), q,
                                  [](double value, const GridColumn& c) { return value < c.qstamp_start; });
    // The time of a multimeasure rest passes across its one drawn bar.
    const Bar bar = bar_of(columns_, static_cast<std::size_t>(std::prev(after) - columns_.begin()));
    const GridColumn& drawn = columns_[bar.first];
    const double start = drawn.qstamp_start;
    const double end = columns_[bar.last].qstamp_end;
    const double a = drawn.x + drawn.content_start;
    const double b = drawn.x + drawn.content_end;
    if (q >= end) {
        return b;  // the score's end, or a gap between this bar's end and the next one's start
    }
    const double span = end - start;
    if (span <= 0) {
        return a;
    }
    // A bar at x 100 with content from 20 to 180 and time from 4 to 12 puts q = 8 at 120 + 4 / 8 *
    // 160 = 200.
    return a + (q - start) / span * (b - a);
}

double ColumnGrid::x_to_qstamp(double x) const {
    if (columns_.empty()) {
        return 0.0;
    }
    const GridColumn& first = columns_.front();
    const GridColumn& last = columns_.back();
    if (x <= first.x) {
        return first.qstamp_start;
    }
    if (x >= last.x + last.width) {
        return last.qstamp_end;
    }
    // Among columns that share an x, the step back lands on the last one, which is the one with
    // room of its own.
    auto after = std::upper_bound(columns_.begin(), columns_.end(), x,
                                  [](double value, const GridColumn& c) { return value < c.x; });
    auto chosen = std::prev(after);
    if (x >= chosen->x + chosen->width && std::next(chosen) != columns_.end()) {
        ++chosen;
    }
    const Bar bar = bar_of(columns_, static_cast<std::size_t>(chosen - columns_.begin()));
    const GridColumn& c = columns_[bar.first];
    const double start = c.qstamp_start;
    const double end = columns_[bar.last].qstamp_end;
    if (x >= c.x + c.width) {
        return end;
    }
    const double a = c.x + c.content_start;
    const double b = c.x + c.content_end;
    if (x <= a) {
        return start;
    }
    if (x >= b) {
        return end;
    }
    if (b - a <= 0) {
        return start;
    }
    // The inverse of `qstamp_to_x` inside the content: with a = 120, b = 280 and time from 4 to
    // 12, x = 200 gives 4 + 80 / 160 * 8 = 8.
    return start + (x - a) / (b - a) * (end - start);
}

double ColumnGrid::total_width() const {
    return columns_.empty() ? 0.0 : columns_.back().x + columns_.back().width;
}

}  // namespace quova_render
