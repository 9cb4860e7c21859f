/*
 * Derives explicit loudness levels from the collected controls and merges them in. derived_units
 * walks the controls, makes levels for written marks and pairs the ends of hairpins, and
 * expression_crossings places the steps of each pair on a straight line. The pairing relies on the
 * controls arriving in control order, start before end. merge_derived_levels then appends the
 * units one at a time, whole or not at all, and sorts the result.
 */
#include "stavel/performance/plan/derived_levels.h"

#include <algorithm>
#include <map>
#include <optional>

#include "stavel/performance/plan/control_order.h"
#include "stavel/performance/plan/dynamic_levels.h"
#include "stavel/performance/plan/hairpin_levels.h"

namespace stavel_performance::plan {

namespace score = stavel_model::score;

namespace {

// Leaves room for velocity_step to multiply a large numerator by 254 without overflow.
__extension__ using Int128 = __int128;

struct OpenRamp {
    // A full copy, because the levels of the staircase are later modelled on this mark.
    PerformedControl start;
    NormalizedValue start_level;
    score::WedgeType wedge = score::WedgeType::Crescendo;
};

/// The level halfway between steps k - 1 and k.
Ratio crossing_level(std::int64_t step) {
    // This is (k - 1/2) / 127 without a fraction inside: step 64 gives 127/254 = 1/2, the lowest
    // level that velocity_step rounds to 64.
    return {2 * step - 1, 254};
}

/// The crossing levels from the step of `a` towards the step of `b`, in the ramp's direction.
std::vector<NormalizedValue> crossing_levels(NormalizedValue a, NormalizedValue b) {
    const std::int64_t first = velocity_step(a);
    const std::int64_t last = velocity_step(b);
    std::vector<NormalizedValue> levels;
    // From step 0 to 2 the levels are 1/254 and 3/254; from 2 down to 0 they are 3/254 and 1/254.
    // Equal steps give an empty list.
    if (last > first) {
        for (std::int64_t k = first + 1; k <= last; ++k) {
            levels.push_back(crossing_level(k));
        }
    } else {
        for (std::int64_t k = first; k > last; --k) {
            levels.push_back(crossing_level(k));
        }
    }
    return levels;
}

/// The first occurrence whose closed range holds the qstamp: a boundary belongs to the earlier one.
std::optional<std::uint32_t> occurrence_at(std::span<const navigation::MeasureOccurrence> occurrences, Ratio qstamp) {
    // Finds the first end that is not before the qstamp, so the occurrences must be sorted by end.
    // With ranges 0 to 4 and 4 to 8, qstamp 4 belongs to the first.
    const auto found = std::ranges::lower_bound(occurrences, qstamp, {}, &navigation::MeasureOccurrence::end);
    // Covers a qstamp after the last end and one in a gap between two occurrences.
    if (found == occurrences.end() || qstamp < found->start) {
        return std::nullopt;
    }
    return found->index;
}

// Position, source, occurrence and instrument stay those of the original; the kind and order class
// change.
PerformedControl as_level(const PerformedControl& control, NormalizedValue level) {
    PerformedControl copy = control;
    copy.kind = control_kind::DynamicLevel{level};
    copy.order_class = EventOrderClass::Control;
    return copy;
}

std::vector<std::vector<PerformedControl>> derived_units(const std::vector<PerformedControl>& controls,
                                                         bool written_dynamics_levels,
                                                         std::span<const navigation::MeasureOccurrence> occurrences) {
    // The order of units matters under a tight limit: levels of written marks come first and are
    // offered room before hairpins.
    std::vector<std::vector<PerformedControl>> units;
    if (written_dynamics_levels) {
        for (const PerformedControl& control : controls) {
            if (const auto* written = std::get_if<control_kind::WrittenDynamic>(&control.kind)) {
                if (const auto level = standard_written_dynamic(written->text.view())) {
                    units.push_back({as_level(control, *level)});
                }
            }
        }
    }
    const HairpinLevels marks(controls, written_dynamics_levels);
    // Keyed by part and hairpin number, so hairpins with different numbers may overlap in a part.
    std::map<std::pair<std::uint32_t, std::uint8_t>, OpenRamp> open;
    for (const PerformedControl& control : controls) {
        const auto* hairpin = std::get_if<control_kind::Hairpin>(&control.kind);
        if (!hairpin) {
            continue;
        }
        const std::pair key{control.part, hairpin->number};
        const std::optional<NormalizedValue> level = marks.at(control);
        if (hairpin->wedge == score::WedgeType::Crescendo || hairpin->wedge == score::WedgeType::Diminuendo) {
            if (!level) {
                // A start without a known level also discards an older open ramp, or the next stop
                // would be paired with the wrong start.
                open.erase(key);
                continue;
            }
            // The zero is a unit apart from the staircase, so it stands even if the hairpin is not
            // closed or its staircase does not fit.
            if (hairpin->niente) {
                units.push_back({as_level(control, Ratio())});
            }
            open.insert_or_assign(key, OpenRamp{control, *level, hairpin->wedge});
            continue;
        }
        const auto started = open.find(key);
        if (started == open.end()) {
            continue;
        }
        // Moved out first, because the erase destroys the map entry.
        const OpenRamp ramp = std::move(started->second);
        open.erase(started);
        if (!level) {
            continue;
        }
        const Ratio from = ramp.start.qstamp;
        const Ratio to = control.qstamp;
        std::vector<PerformedControl> staircase;
        if (from < to && ramp.start_level != *level) {
            const std::vector<NormalizedValue> levels = crossing_levels(ramp.start_level, *level);
            staircase = expression_crossings(ramp.start_level, *level, from, to, ramp.start, levels, occurrences);
        }
        units.push_back(std::move(staircase));
        // A continue closes one ramp and opens the next at the same mark: a start at 0, a continue
        // at 4 and a stop at 8 give ramps 0 to 4 and 4 to 8.
        if (hairpin->wedge == score::WedgeType::Continue) {
            open.insert_or_assign(key, OpenRamp{control, *level, ramp.wedge});
        }
    }
    return units;
}

}  // namespace

std::uint8_t velocity_step(NormalizedValue level) {
    const Ratio clamped = clamp_level(level);
    const Int128 n = clamped.num;
    const Int128 d = clamped.den;
    // Integer form of floor(127 * n/d + 1/2): level 1/2 gives (254 + 2) / 4 = 64, and level 1
    // gives 255 / 2 = 127.
    return static_cast<std::uint8_t>((254 * n + d) / (2 * d));
}

std::vector<PerformedControl> expression_crossings(NormalizedValue a, NormalizedValue b, Ratio from, Ratio to,
                                                   const PerformedControl& start,
                                                   std::span<const NormalizedValue> crossing_levels,
                                                   std::span<const navigation::MeasureOccurrence> occurrences) {
    std::vector<PerformedControl> controls;
    // Equal levels would make the rise zero, and its reciprocal below would divide by zero.
    if (a == b) {
        return controls;
    }
    const Ratio rise = b - a;
    // Time per unit of level. From 0 to 1/2 over qstamps 0 to 4 it is 8, so level 1/4 lands at 2.
    // On a fall it is negative, as is x - a, so positions still run forward.
    const Ratio per_level = (to - from) * Ratio(rise.den, rise.num);
    for (const NormalizedValue& x : crossing_levels) {
        // The start level is excluded and the end level included, so two ramps that meet at a
        // level do not both place it.
        const bool on_ramp = (a < x && x <= b) || (b <= x && x < a);
        if (!on_ramp) {
            continue;
        }
        const Ratio qstamp = from + per_level * (x - a);
        const auto occurrence = occurrence_at(occurrences, qstamp);
        if (!occurrence) {
            continue;
        }
        PerformedControl level = as_level(start, clamp_level(x));
        level.qstamp = qstamp;
        // A ramp may span several measures, so the level takes the occurrence it lands in, not
        // that of the start mark.
        level.occurrence = *occurrence;
        level.instrument.reset();
        controls.push_back(std::move(level));
    }
    return controls;
}

base::Result<std::vector<PerformedControl>, options::PerformanceCompileError> merge_derived_levels(
    std::vector<PerformedControl> controls, bool written_dynamics_levels, std::uint32_t limit, bool strict,
    std::span<const navigation::MeasureOccurrence> occurrences, DiagnosticCollector& diagnostics,
    ResourceOverflowLedger& ledger) {
    // Derived in full before anything is appended, so added levels cannot take part in the
    // pairing.
    std::vector<std::vector<PerformedControl>> units = derived_units(controls, written_dynamics_levels, occurrences);
    for (std::vector<PerformedControl>& unit : units) {
        const std::uint64_t requested = std::uint64_t{controls.size()} + unit.size();
        // With a limit of 10 and 8 controls, a unit of 3 asks for 11 and is left out whole; a
        // following unit of 2 still fits.
        if (requested <= limit) {
            std::ranges::move(unit, std::back_inserter(controls));
            continue;
        }
        ledger.record(PlanResource::Controls, limit, requested);
        if (strict) {
            return base::fail(options::resource_limit_error(PlanResource::Controls, limit, requested));
        }
        push_resource_limit_diagnostic(diagnostics, PlanResource::Controls, limit, requested);
    }
    // Units were appended at the end, so control order has to be restored.
    sort_controls(controls);
    return controls;
}

}  // namespace stavel_performance::plan
