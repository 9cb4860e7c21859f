/*
 * Finds a part of a score document by its id and works out the measure length under the document's
 * first meter.
 */
#include "quova/score/document.h"

#include "quova/score/time.h"

namespace quova_score::document {

// The pointer leads into parts, so adding or removing parts can leave it dangling.
Part* ScoreDocument::part_mut(ids::PartId part) {
    for (Part& candidate : parts) {
        if (candidate.id == part) {
            return &candidate;
        }
    }
    return nullptr;
}

std::uint64_t first_meter_measure_ticks(const ScoreDocument& document) {
    if (document.meter_marks.empty() || document.meter_marks.front().denominator == 0) {
        return time::ticks_per_whole;
    }
    const MeterMark& meter = document.meter_marks.front();
    return time::measure_ticks(meter.numerator, meter.denominator);
}

}  // namespace quova_score::document
