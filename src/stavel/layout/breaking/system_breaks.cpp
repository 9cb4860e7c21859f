/*
 * Sets the final measure widths of each system by fitting them to the system's target. A refit
 * starts again from the recorded widths, totals each system, and, where the system is to be
 * justified, stretches its springs or takes width from measures above their minimum. Whatever
 * difference remains goes to a single measure near the end of the system.
 */
#include "stavel/layout/breaking/system_breaks.h"

#include "stavel/layout/spacing/measure_solve.h"

namespace stavel_layout::breaking {

namespace {

// Starts at -0.0, the exact identity of floating-point addition, so a sum of negative zeros keeps
// its sign.
double sum(std::span<const double> values) {
    double total = -0.0;
    for (const double value : values) {
        total += value;
    }
    return total;
}

void stretch(std::span<const MeasurePackingInput> records, std::span<double> widths, double extra) {
    std::vector<Spring> springs;
    for (const MeasurePackingInput& record : records) {
        if (!record.fixed_width && record.springs) {
            springs.insert(springs.end(), record.springs->begin(), record.springs->end());
        }
    }
    // One force serves the springs of all flexible measures together; without one the widths stay
    // unchanged.
    const auto force = spacing::stretch_springs(springs, extra);
    if (!force) {
        return;
    }
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (records[i].fixed_width || !records[i].springs) {
            continue;
        }
        // A spring grows only once the force pushes it past its length: at force 4, length 10 with
        // compliance 3 grows by 2, with compliance 2 not at all.
        double growth = 0.0;
        for (const Spring& spring : *records[i].springs) {
            if (spring.stretches()) {
                growth += std::max(spring.length, *force * spring.compliance) - spring.length;
            }
        }
        widths[i] += growth;
    }
}

void shrink(std::span<const MeasurePackingInput> records, std::span<double> widths, double excess) {
    std::vector<double> room(records.size(), 0.0);
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (!records[i].fixed_width) {
            room[i] = std::max(widths[i] - records[i].minimum_width, 0.0);
        }
    }
    const double total = sum(room);
    if (total <= detail::kWidthTolerance) {
        return;
    }
    // Each measure gives in proportion to its room: an excess of 4 over rooms of 6 and 2 removes 3
    // and 1. Capping at the total keeps every measure from being pushed below its minimum.
    const double removed = std::min(excess, total);
    for (std::size_t i = 0; i < records.size(); ++i) {
        widths[i] -= removed * room[i] / total;
    }
}

}  // namespace

void fit_system_widths(std::span<const MeasurePackingInput> records, std::span<double> widths, double target) {
    // A target below the packing sum is raised to it, so the fit never aims for less than the
    // measures were packed at.
    const double goal = std::max(target, detail::packing_sum(records));
    const double current = sum(widths);
    if (std::abs(current - goal) <= detail::kWidthTolerance) {
        return;
    }
    if (current < goal) {
        stretch(records, widths, goal - current);
    } else {
        shrink(records, widths, current - goal);
    }
    const double residue = goal - sum(widths);
    if (std::abs(residue) <= detail::kWidthTolerance) {
        return;
    }
    // Searches from the last measure back for one that can take the whole residue without falling
    // below its minimum; if none can, the residue stays.
    for (std::size_t i = records.size(); i-- > 0;) {
        if (!records[i].fixed_width && widths[i] + residue >= records[i].minimum_width - detail::kWidthTolerance) {
            widths[i] += residue;
            return;
        }
    }
}

void refit_systems_with_targets(std::span<const MeasurePackingInput> records, SystemPackingPlan& plan,
                                std::span<const double> targets, bool justify, double fill_threshold) {
    plan.widths.resize(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        plan.widths[i] = records[i].width;
    }
    for (std::size_t k = 0; k < plan.systems.size(); ++k) {
        PackedSystem& system = plan.systems[k];
        const auto members = records.subspan(system.start, system.end - system.start);
        const auto widths = std::span(plan.widths).subspan(system.start, system.end - system.start);
        system.width = -0.0;
        system.minimum_width = -0.0;
        system.stretched_width = -0.0;
        for (const MeasurePackingInput& record : members) {
            system.width += record.width;
            system.minimum_width += record.packing_width();
            system.stretched_width += record.stretched_packing_width();
        }
        // Systems beyond the end of `targets` keep the target they already have.
        if (k < targets.size()) {
            system.target_width = targets[k];
        }
        // With a threshold of 0.6 and a target of 100, a last system 50 wide keeps its recorded
        // widths, while one 70 wide is justified. One wider than its target is never short, so it
        // can still be shrunk.
        const double target = system.target_width;
        const bool short_last =
            system.end == records.size() && system.width < target && system.width / target < fill_threshold;
        system.justified = justify && !short_last;
        if (system.justified) {
            fit_system_widths(members, widths, target);
        }
        system.fitted_width = sum(widths);
    }
}

}  // namespace stavel_layout::breaking
