/*
 * Remembers the beam boxes solved in one pass so that the next can reuse them. A pass begins with
 * open_pass, which turns the entries of the pass before into last_pass_; then take looks a unit up
 * there, and keep stores newly solved boxes. Both fill this_pass_, so an entry neither taken nor
 * kept again is dropped at the next open_pass.
 */
#include "stavel/layout/beams/beam_prepass_memory.h"

#include <algorithm>

#include "stavel/layout/geometry/total_order.h"

namespace stavel_layout::beams {

namespace {

bool same_anchors(std::span<const std::pair<Ratio, double>> a, std::span<const std::pair<Ratio, double>> b) {
    return std::ranges::equal(
        a, b, [](const auto& x, const auto& y) { return x.first == y.first && shape::same_bits(x.second, y.second); });
}

// What `staff_offset_in_lane` gives each staff of the lane.
double staff_offset(const lanes::LayoutLane& lane, std::size_t staff) {
    // Relative to the lane, so a lane that moves as a whole still matches: 52 - 40 and 62 - 50
    // both give 12.
    return lane.staff_offsets[staff] - lane.top;
}

}  // namespace

bool BeamPrepassMemory::Kept::reads_as(const BeamPrepassReading& reading) const {
    // The sizes are compared first because the loop below indexes both offset lists with one
    // counter.
    if (!shape::same_bits(measure_x, reading.measure.x) || !same_anchors(anchors, reading.measure.anchors) ||
        staff_offsets.size() != reading.lane.staff_offsets.size() || symbols.size() != reading.symbols.size()) {
        return false;
    }
    for (std::size_t t = 0; t < staff_offsets.size(); ++t) {
        if (!shape::same_bits(staff_offsets[t], staff_offset(reading.lane, t))) {
            return false;
        }
    }
    return std::ranges::equal(symbols, reading.symbols, [](const SymbolValue& kept, const BaseSymbolObstacle* now) {
        return kept.staff == now->key.staff && kept.shape.same_as(now->shape);
    });
}

void BeamPrepassMemory::open_pass(const prepare::PreparedScore& prepared, const style::LayoutStyle& style,
                                  const metrics::EngravingMetrics& metrics) {
    // Inputs are compared by address. Entries kept under other inputs are cleared before the
    // exchange, so they never become last_pass_.
    if (&prepared != prepared_ || &style != style_ || &metrics != metrics_) {
        this_pass_.clear();
    }
    prepared_ = &prepared;
    style_ = &style;
    metrics_ = &metrics;
    last_pass_ = std::exchange(this_pass_, {});
}

const std::vector<BeamObstacleBox>* BeamPrepassMemory::take(BeamPrepassUnit unit, const BeamPrepassReading& reading) {
    const auto found = last_pass_.find(unit);
    if (found == last_pass_.end() || !found->second.reads_as(reading)) {
        return nullptr;
    }
    // Moving the node copies no boxes and leaves their address unchanged. A second take of the
    // unit in the same pass returns null, since its entry has left last_pass_.
    auto node = last_pass_.extract(found);
    return &this_pass_.insert(std::move(node)).position->second.boxes;
}

void BeamPrepassMemory::keep(BeamPrepassUnit unit, const BeamPrepassReading& reading,
                             std::vector<BeamObstacleBox> boxes) {
    Kept kept{.measure_x = reading.measure.x,
              .anchors = reading.measure.anchors,
              .staff_offsets = {},
              .symbols = {},
              .boxes = std::move(boxes)};
    kept.staff_offsets.reserve(reading.lane.staff_offsets.size());
    for (std::size_t t = 0; t < reading.lane.staff_offsets.size(); ++t) {
        kept.staff_offsets.push_back(staff_offset(reading.lane, t));
    }
    kept.symbols.reserve(reading.symbols.size());
    for (const BaseSymbolObstacle* symbol : reading.symbols) {
        // Stored by value, because the reading holds only pointers to the symbols.
        kept.symbols.push_back({symbol->key.staff, shape::ShapeValue::of(symbol->shape)});
    }
    this_pass_.insert_or_assign(unit, std::move(kept));
}

}  // namespace stavel_layout::beams
