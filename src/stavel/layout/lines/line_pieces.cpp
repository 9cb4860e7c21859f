/*
 * Sorts measures into systems, assigns each piece of a line cut at system breaks to an owning
 * measure, and numbers the pieces' continuation keys. The table is built once from the measures
 * and hands its stored extents to the cutting code with each request. It keeps a view of the
 * measures, which must outlive it.
 */
#include "stavel/layout/lines/line_pieces.h"

#include <algorithm>

#include "base/checked.h"

namespace stavel_layout::lines {

SystemTable::SystemTable(std::span<const LayoutMeasure> measures)
    : measures_(measures), bounds_(system_bounds(measures)) {
    for (std::size_t m = 0; m < measures.size(); ++m) {
        const std::size_t system = measures[m].system;
        if (system >= first_measures_.size()) {
            first_measures_.resize(system + 1);
        }
        // The lowest measure index wins; indices that no measure names stay empty.
        if (!first_measures_[system]) {
            first_measures_[system] = m;
        }
    }
}

std::size_t SystemTable::first_measure(std::size_t system, std::size_t fallback) const {
    return system < first_measures_.size() && first_measures_[system] ? *first_measures_[system] : fallback;
}

std::optional<std::vector<SpannerSegment>> SystemTable::pieces(std::size_t start_measure, std::size_t end_measure,
                                                               Point start, Point end) const {
    return line_spanner_segments(start_measure, end_measure, measures_, bounds_, start, end);
}

std::size_t piece_measure(const SpannerSegment& piece, std::size_t start_measure, std::size_t end_measure,
                          const SystemTable& systems) {
    switch (piece.kind) {
        case SpanPiece::Whole:
        case SpanPiece::First:
            return start_measure;
        case SpanPiece::Middle:
            // The middle systems hold neither endpoint, so the owner is looked up by system.
            return systems.first_measure(piece.system, start_measure);
        case SpanPiece::Last:
            return end_measure;
    }
    return start_measure;
}

scene::ObjectKey ContinuationKeys::next(std::size_t measure, std::size_t system, std::size_t lane) {
    const scene::SyntheticRef ref{key_index(measure), key_index(system), key_index(lane),
                                  scene::continuation_index(tag_, counter_), scene::SyntheticKind::Continuation};
    // Advances after the key's index is taken, so numbering starts at 0, and holds at the limit.
    counter_ = std::min<std::uint64_t>(counter_ + 1, scene::kContinuationCounterLimit);
    return scene::ObjectKey::synthetic(ref);
}

std::uint32_t key_index(std::uint64_t value) {
    return base::saturating_cast<std::uint32_t>(value);
}

}  // namespace stavel_layout::lines
