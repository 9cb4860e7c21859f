/*
 * Collects sound dynamics and standard written marks into two maps keyed by part and exact qstamp,
 * then looks up hairpin marks in them. A level shortly before a hairpin does not count, so the
 * lookup can come back empty.
 */
#include "stavel/performance/plan/hairpin_levels.h"

#include "stavel/performance/plan/dynamic_levels.h"

namespace stavel_performance::plan {

HairpinLevels::HairpinLevels(std::span<const PerformedControl> controls, bool written_dynamics_levels) {
    for (const PerformedControl& control : controls) {
        const Place place{control.part, control.qstamp};
        if (const auto* dynamics = std::get_if<control_kind::Dynamics>(&control.kind)) {
            // try_emplace keeps the first control at a place and ignores later ones, so control
            // order matters.
            sound_.try_emplace(place, dynamics->value);
        } else if (const auto* written = std::get_if<control_kind::WrittenDynamic>(&control.kind);
                   written && written_dynamics_levels) {
            if (const auto level = standard_written_dynamic(written->text.view())) {
                written_.try_emplace(place, *level);
            }
        }
    }
}

std::optional<NormalizedValue> HairpinLevels::at(const PerformedControl& hairpin) const {
    const auto* mark = std::get_if<control_kind::Hairpin>(&hairpin.kind);
    // Checked before the maps, so niente wins over a dynamics mark at the same place.
    if (mark && mark->niente) {
        return Ratio();
    }
    const Place place{hairpin.part, hairpin.qstamp};
    if (const auto found = sound_.find(place); found != sound_.end()) {
        return found->second;
    }
    if (const auto found = written_.find(place); found != written_.end()) {
        return found->second;
    }
    return std::nullopt;
}

}  // namespace stavel_performance::plan
