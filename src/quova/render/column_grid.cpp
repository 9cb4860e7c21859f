#include "quova/render/column_grid.h"

#include <algorithm>
#include <map>

namespace quova_render {
namespace {

struct ColumnInput {
    double width = 0;
    double qstamp_start = 0;
    double qstamp_end = 0;
    double content_start = 0;  ///< relative to the slice's left edge
    double content_end = 0;
};

}  // namespace

ColumnGrid ColumnGrid::build_refs(std::span<const LaneMeasures* const> lanes) {
    std::map<std::size_t, ColumnInput> inputs;
    for (const LaneMeasures* lane : lanes) {
        if (lane == nullptr || !lane->measures) {
            continue;
        }
        for (const LaneMeasure& m : *lane->measures) {
            const ColumnInput candidate{std::max(m.x_end - m.x_start, 0.0), m.qstamp_start, m.qstamp_end,
                                        m.content_x_start - m.x_start, m.content_x_end - m.x_start};
            auto [it, inserted] = inputs.try_emplace(m.measure_index, candidate);
            // A wider lane takes over the width and content offsets; the first lane's timing stays.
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
        grid.columns_.push_back(
            GridColumn{index, x, in.width, in.qstamp_start, in.qstamp_end, in.content_start, in.content_end});
        x += in.width;
    }
    return grid;
}

double ColumnGrid::qstamp_to_x(double q) const {
    if (columns_.empty()) {
        return 0.0;
    }
    const GridColumn& first = columns_.front();
    const GridColumn& last = columns_.back();
    if (q <= first.qstamp_start) {
        return first.x + first.content_start;
    }
    if (q >= last.qstamp_end) {
        return last.x + last.content_end;
    }
    auto after = std::upper_bound(columns_.begin(), columns_.end(), q,
                                  [](double value, const GridColumn& c) { return value < c.qstamp_start; });
    const GridColumn& c = *std::prev(after);
    if (q >= c.qstamp_end) {
        return c.x + c.content_end;  // a gap between this measure's end and the next one's start
    }
    const double a = c.x + c.content_start;
    const double b = c.x + c.content_end;
    const double span = c.qstamp_end - c.qstamp_start;
    if (span <= 0) {
        return a;
    }
    return a + (q - c.qstamp_start) / span * (b - a);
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
    auto after = std::upper_bound(columns_.begin(), columns_.end(), x,
                                  [](double value, const GridColumn& c) { return value < c.x; });
    auto chosen = std::prev(after);
    if (x >= chosen->x + chosen->width && std::next(chosen) != columns_.end()) {
        ++chosen;
    }
    const GridColumn& c = *chosen;
    if (x >= c.x + c.width) {
        return c.qstamp_end;
    }
    const double a = c.x + c.content_start;
    const double b = c.x + c.content_end;
    if (x <= a) {
        return c.qstamp_start;
    }
    if (x >= b) {
        return c.qstamp_end;
    }
    if (b - a <= 0) {
        return c.qstamp_start;
    }
    return c.qstamp_start + (x - a) / (b - a) * (c.qstamp_end - c.qstamp_start);
}

double ColumnGrid::total_width() const {
    return columns_.empty() ? 0.0 : columns_.back().x + columns_.back().width;
}

}  // namespace quova_render
