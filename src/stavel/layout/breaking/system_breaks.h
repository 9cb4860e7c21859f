// Casts the measures of a score off into systems and justifies each system to its width. The packer walks the
// measures once, closing a system when the next measure no longer fits; a packing context may change measures for
// the system they would land in and reserve room for what a system prints at its end.
#pragma once

#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "base/result.h"
#include "stavel/layout/spacing/horizontal_model.h"

namespace stavel_layout::breaking {

using spacing::HorizontalError;
using spacing::SharedList;
using spacing::Spring;

/// One measure as the packer sees it, filled from its solved measure.
struct MeasurePackingInput {
    SharedList<Spring> springs;
    double width = 0.0;  ///< the solved width, where justification starts
    double minimum_width = 0.0;
    double stretched_width = 0.0;
    bool fixed_width = false;        ///< the caller fixed the width; never stretched or shrunk
    bool starts_new_system = false;  ///< the score asks for a new system or page here
    /// Drawn inside the bar before it, as a measure a multimeasure rest counts: no system starts here.
    bool joins_previous = false;

    /// What breaking compares with the target.
    [[nodiscard]] double packing_width() const { return fixed_width ? width : minimum_width; }
    [[nodiscard]] double stretched_packing_width() const { return fixed_width ? width : stretched_width; }
};

struct PackedSystem {
    std::size_t start = 0;
    std::size_t end = 0;  ///< one past its last measure
    double target_width = 0.0;
    double width = 0.0;  ///< of the resolved measures, before justification
    double minimum_width = 0.0;
    double stretched_width = 0.0;
    double fitted_width = 0.0;
    bool justified = false;
    bool next_starts_new_system = false;
};

struct SystemPackingPlan {
    std::vector<std::size_t> starts;  ///< strictly increasing, from 0
    std::vector<double> widths;       ///< one final width per measure
    std::vector<PackedSystem> systems;
};

/// What the packer asks of its context while it adds measures.
template <typename Context>
concept PackingContext = requires(Context& context, const Context& view, std::size_t index,
                                  const MeasurePackingInput& record, std::span<MeasurePackingInput> candidate,
                                  bool flag, double value) {
    /// The measure brought up to date for a system starting at `start`; none when it is unchanged.
    {
        context.resolve_measure(index, index, record)
        } -> std::same_as<base::Result<std::optional<MeasurePackingInput>, HorizontalError>>;
    /// The candidate system from `start` brought up to date, its measures widened where words need room.
    {
        context.resolve_candidate(index, candidate, flag, flag, value, value)
        } -> std::same_as<base::Result<void, HorizontalError>>;
    /// Whether candidates need resolving at all: words across barlines or staff scales that differ.
    { view.resolves_candidates() } -> std::same_as<bool>;
    /// The room a system ending before measure `index` reserves at its end.
    { view.boundary_width(index) } -> std::same_as<double>;
    { view.has_boundary_widths() } -> std::same_as<bool>;
};

struct PackingTargets {
    double first = 1.0;  ///< width available to the first system
    double other = 1.0;  ///< to every later system
    double fill_threshold = 0.3;
};

struct PackingRules {
    bool allow_breaks = true;
    bool honour_source_breaks = true;
    bool avoid_single_measure_last_system = true;
};

/// Justifies one system's widths in place: springs stretch a short system, a long one gives up its shrinkable room
/// in proportion; never below the measures' minimum.
void fit_system_widths(std::span<const MeasurePackingInput> records, std::span<double> widths, double target);

/// Justifies an existing plan again against one target per system (a system without one keeps its own).
void refit_systems_with_targets(std::span<const MeasurePackingInput> records, SystemPackingPlan& plan,
                                std::span<const double> targets, bool justify, double fill_threshold);

namespace detail {

inline constexpr double kWidthTolerance = std::numeric_limits<double>::epsilon();

inline double packing_sum(std::span<const MeasurePackingInput> records) {
    double total = -0.0;
    for (const MeasurePackingInput& record : records) {
        total += record.packing_width();
    }
    return total;
}

template <PackingContext Context>
base::Result<void, HorizontalError> refresh(Context& context, std::size_t start, std::size_t index,
                                            MeasurePackingInput& record) {
    auto replacement = TRY(context.resolve_measure(start, index, record));
    if (replacement) {
        record = std::move(*replacement);
    }
    return {};
}

template <PackingContext Context>
base::Result<std::vector<std::size_t>, HorizontalError> greedy_starts(std::span<MeasurePackingInput> records,
                                                                      const PackingRules& rules, Context& context,
                                                                      const PackingTargets& targets) {
    const std::size_t n = records.size();
    std::vector<std::size_t> starts{0};
    std::size_t start = 0;
    std::size_t breaks = 0;
    double running = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        if (rules.honour_source_breaks && i > 0 && records[i].starts_new_system) {
            starts.push_back(i);
            ++breaks;
            running = 0.0;
            start = i;
        }
        TRY(refresh(context, start, i, records[i]));
        double target = breaks == 0 ? targets.first : targets.other;
        if (!rules.allow_breaks) {
            running += records[i].packing_width();
            continue;
        }
        if (i > start && !records[i].joins_previous && running + records[i].packing_width() > target) {
            starts.push_back(i);
            TRY(refresh(context, i, i, records[i]));
            ++breaks;
            running = 0.0;
            start = i;
            target = targets.other;
        }
        if (!context.resolves_candidates()) {
            running += records[i].packing_width();
            continue;
        }
        TRY(context.resolve_candidate(start, records.subspan(start, i + 1 - start), true, i + 1 == n, target,
                                      targets.fill_threshold));
        const double widened = packing_sum(records.subspan(start, i + 1 - start));
        if (i > start && !records[i].joins_previous && widened > target) {
            // The words widened the candidate past its target: close the previous system before this measure.
            TRY(context.resolve_candidate(start, records.subspan(start, i - start), true, false, target,
                                          targets.fill_threshold));
            starts.push_back(i);
            TRY(refresh(context, i, i, records[i]));
            TRY(context.resolve_candidate(i, records.subspan(i, 1), true, i + 1 == n, targets.other,
                                          targets.fill_threshold));
            ++breaks;
            start = i;
            running = records[i].packing_width();
        } else {
            running = widened;
        }
    }
    return starts;
}

template <PackingContext Context>
base::Result<std::vector<std::size_t>, HorizontalError> boundary_starts(std::span<MeasurePackingInput> records,
                                                                        const PackingRules& rules, Context& context,
                                                                        const PackingTargets& targets) {
    const std::size_t n = records.size();
    std::vector<std::size_t> starts;
    const bool resolves = context.resolves_candidates();
    const auto candidate_width = [&](std::size_t s, std::size_t e,
                                     double target) -> base::Result<double, HorizontalError> {
        TRY(context.resolve_candidate(s, records.subspan(s, e - s), true, e == n, target, targets.fill_threshold));
        return packing_sum(records.subspan(s, e - s));
    };
    // A system closes only before a measure that starts a bar of its own.
    const auto ends_bar = [&](std::size_t end) { return end == n || !records[end].joins_previous; };
    for (std::size_t start = 0; start < n;) {
        const double target = start == 0 ? targets.first : targets.other;
        starts.push_back(start);
        std::size_t best = start + 1;
        double running = 0.0;
        for (std::size_t end = start + 1; end <= n; ++end) {
            const std::size_t last = end - 1;
            if (rules.honour_source_breaks && last > start && records[last].starts_new_system) {
                break;
            }
            TRY(refresh(context, start, last, records[last]));
            double width = 0.0;
            if (resolves) {
                width = TRY(candidate_width(start, end, target));
            } else {
                running += records[last].packing_width();
                width = running;
            }
            if (end > start + 1 && width > target && ends_bar(best)) {
                break;
            }
            const double available = std::max(target - context.boundary_width(end), 1.0);
            if (resolves && available != target) {
                width = TRY(candidate_width(start, end, available));
            }
            if (ends_bar(end) && (width <= available || !ends_bar(best))) {
                best = end;
            }
        }
        if (resolves) {
            TRY(context.resolve_candidate(start, records.subspan(start, best - start), true, best == n,
                                          std::max(target - context.boundary_width(best), 1.0),
                                          targets.fill_threshold));
        }
        start = best;
    }
    if (starts.empty()) {
        starts.push_back(0);
    }
    return starts;
}

template <PackingContext Context>
base::Result<void, HorizontalError> avoid_single_measure_last_system(std::span<const MeasurePackingInput> records,
                                                                     const PackingRules& rules, Context& context,
                                                                     const PackingTargets& targets,
                                                                     std::vector<std::size_t>& starts) {
    const std::size_t n = records.size();
    if (!rules.allow_breaks || !rules.avoid_single_measure_last_system || starts.size() < 2 || n - starts.back() != 1) {
        return {};
    }
    const std::size_t last = starts.back();
    const std::size_t previous = starts[starts.size() - 2];
    const bool forced = rules.honour_source_breaks && records[last].starts_new_system;
    const bool boundaries = context.has_boundary_widths();
    const auto reduced = [&](double target, std::size_t end) {
        return boundaries ? std::max(target - context.boundary_width(end), 1.0) : target;
    };
    std::vector<MeasurePackingInput> tail(records.begin() + static_cast<std::ptrdiff_t>(last - 1), records.end());
    for (std::size_t j = 0; j < tail.size(); ++j) {
        TRY(refresh(context, last - 1, last - 1 + j, tail[j]));
    }
    const double tail_target = reduced(targets.other, n);
    TRY(context.resolve_candidate(last - 1, tail, true, true, tail_target, targets.fill_threshold));
    if (forced || records[last - 1].joins_previous || last - previous < 2 || packing_sum(tail) > tail_target) {
        return {};
    }
    const double head_target = reduced(starts.size() == 2 ? targets.first : targets.other, last - 1);
    std::vector<MeasurePackingInput> head(records.begin() + static_cast<std::ptrdiff_t>(previous),
                                          records.begin() + static_cast<std::ptrdiff_t>(last - 1));
    for (std::size_t j = 0; j < head.size(); ++j) {
        TRY(refresh(context, previous, previous + j, head[j]));
    }
    TRY(context.resolve_candidate(previous, head, true, false, head_target, targets.fill_threshold));
    if (packing_sum(head) <= head_target) {
        starts.back() = last - 1;
    }
    return {};
}

}  // namespace detail

/// Breaks the measures into systems and justifies each. Errors of the context end the packing at once.
template <PackingContext Context>
base::Result<SystemPackingPlan, HorizontalError> pack_systems_with_targets_and_span_context(
    std::span<MeasurePackingInput> records, const PackingRules& rules, Context& context,
    const PackingTargets& targets) {
    const std::size_t n = records.size();
    SystemPackingPlan plan;
    if (n == 0) {
        plan.starts = {0};
        plan.systems.push_back(PackedSystem{0, 0, targets.first});
        return plan;
    }
    plan.starts = rules.allow_breaks && context.has_boundary_widths()
                      ? TRY(detail::boundary_starts(records, rules, context, targets))
                      : TRY(detail::greedy_starts(records, rules, context, targets));
    TRY(detail::avoid_single_measure_last_system(records, rules, context, targets, plan.starts));

    plan.widths.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        plan.widths[i] = records[i].width;
    }
    const bool boundaries = context.has_boundary_widths();
    for (std::size_t k = 0; k < plan.starts.size(); ++k) {
        const std::size_t start = plan.starts[k];
        const std::size_t end = k + 1 < plan.starts.size() ? plan.starts[k + 1] : n;
        for (std::size_t j = start; j < end; ++j) {
            TRY(detail::refresh(context, start, j, records[j]));
            plan.widths[j] = records[j].width;
        }
        double target = k == 0 ? targets.first : targets.other;
        if (boundaries) {
            target = std::max(target - context.boundary_width(end), 1.0);
        }
        const auto system = records.subspan(start, end - start);
        TRY(context.resolve_candidate(start, system, rules.allow_breaks, end == n, target, targets.fill_threshold));
        PackedSystem packed{start, end, target};
        for (std::size_t j = start; j < end; ++j) {
            plan.widths[j] = records[j].width;
            packed.width += records[j].width;
            packed.minimum_width += records[j].packing_width();
            packed.stretched_width += records[j].stretched_packing_width();
        }
        // A short last system keeps its natural widths unless it is filled to the threshold.
        const bool short_last = end == n && packed.width < target && packed.width / target < targets.fill_threshold;
        packed.justified = rules.allow_breaks && !short_last;
        const auto widths = std::span(plan.widths).subspan(start, end - start);
        if (packed.justified) {
            fit_system_widths(system, widths, target);
        }
        for (const double width : widths) {
            packed.fitted_width += width;
        }
        packed.next_starts_new_system = rules.honour_source_breaks && end < n && records[end].starts_new_system;
        plan.systems.push_back(packed);
    }
    return plan;
}

/// A context that changes nothing and reserves nothing: plain measures, packed as they were solved.
struct FixedMeasuresContext {
    base::Result<std::optional<MeasurePackingInput>, HorizontalError> resolve_measure(std::size_t, std::size_t,
                                                                                      const MeasurePackingInput&) {
        return std::nullopt;
    }
    base::Result<void, HorizontalError> resolve_candidate(std::size_t, std::span<MeasurePackingInput>, bool, bool,
                                                          double, double) {
        return {};
    }
    [[nodiscard]] bool resolves_candidates() const { return false; }
    [[nodiscard]] double boundary_width(std::size_t) const { return 0.0; }
    [[nodiscard]] bool has_boundary_widths() const { return false; }
};

/// Wraps a word context and reserves, for every possible system end, the room of the attributes a system prints
/// at its end. Entry e belongs to a system ending before measure e; entries beyond the list count 0.
template <PackingContext Words>
class BoundaryPackingContext {
  public:
    BoundaryPackingContext(Words& words, std::span<const double> boundary_widths)
        : words_(words), boundary_widths_(boundary_widths) {}

    base::Result<std::optional<MeasurePackingInput>, HorizontalError> resolve_measure(
        std::size_t start, std::size_t index, const MeasurePackingInput& record) {
        return words_.resolve_measure(start, index, record);
    }
    base::Result<void, HorizontalError> resolve_candidate(std::size_t start, std::span<MeasurePackingInput> records,
                                                          bool fit, bool final, double target, double threshold) {
        return words_.resolve_candidate(start, records, fit, final, target, threshold);
    }
    [[nodiscard]] bool resolves_candidates() const { return words_.resolves_candidates(); }
    [[nodiscard]] double boundary_width(std::size_t end) const {
        return end < boundary_widths_.size() ? boundary_widths_[end] : 0.0;
    }
    /// A NaN width counts as room to reserve.
    [[nodiscard]] bool has_boundary_widths() const {
        return std::ranges::any_of(boundary_widths_, [](double width) { return !(width <= 0.0); });
    }

  private:
    Words& words_;
    std::span<const double> boundary_widths_;
};

}  // namespace stavel_layout::breaking
