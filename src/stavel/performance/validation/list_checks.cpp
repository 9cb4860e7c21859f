// The checks of whole lists: occurrences that tile the timeline, the instruments the input gives, and findings that
// begin with the score's own warnings and name only sources the score has.
#include <algorithm>
#include <set>

#include "stavel/performance/plan/played_events.h"
#include "stavel/performance/validation/plan_checks.h"

namespace stavel_performance::validation {

using options::PlanInvariant;

Ratio quarters(Ratio whole_notes) {
    return plan::qstamp_offset(whole_notes);
}

// Bisection needs the span sorted by ascending id(). The bound it finds may be a later id or the
// end, so equality is tested before a pointer into the span is handed out.
const NormalizedInstrument* find_instrument(std::span<const NormalizedInstrument> instruments, InstrumentId id) {
    const auto found = std::ranges::lower_bound(instruments, id, {}, &NormalizedInstrument::id);
    return found != instruments.end() && found->id() == id ? &*found : nullptr;
}

// Each start must equal the end before it, beginning from zero. Occurrences 0 to 4 and 4 to 7
// pass, while a second one starting at 3 or 5 is reported at index 1. An empty list passes.
Checked validate_occurrences(std::span<const navigation::MeasureOccurrence> occurrences) {
    Ratio previous_end;
    for (std::size_t i = 0; i < occurrences.size(); ++i) {
        const navigation::MeasureOccurrence& occurrence = occurrences[i];
        if (occurrence.index != base::saturating_cast<std::uint32_t>(i)) {
            return violation(PlanInvariant::DenseOccurrenceId, i);
        }
        // The length is tested as well, because an occurrence of no length would still touch both
        // its neighbours.
        if (occurrence.start != previous_end || !(occurrence.start < occurrence.end)) {
            return violation(PlanInvariant::PositiveContiguousOccurrence, i);
        }
        previous_end = occurrence.end;
    }
    return std::nullopt;
}

Checked validate_instruments(const plan::PerformancePlan& plan, const SourceAuthority& authority) {
    const auto expected = authority.instruments();
    // A plan held down by max_instruments must keep the first instruments in input order: a limit
    // of 16 against 20 expected asks for exactly the first 16. As count is at most
    // expected.size(), the comparison below cannot run past the input.
    const std::size_t count = std::min<std::size_t>(plan.options.resource_limits.max_instruments, expected.size());
    if (plan.instruments.size() != count ||
        !std::equal(plan.instruments.begin(), plan.instruments.end(), expected.begin())) {
        return violation(PlanInvariant::InstrumentReference, 0);
    }
    // Catches an id that comes twice, which is reported at its second place.
    std::set<InstrumentId> seen;
    for (std::size_t i = 0; i < plan.instruments.size(); ++i) {
        const NormalizedInstrument& instrument = plan.instruments[i];
        const NormalizedInstrument* known = find_instrument(expected, instrument.id());
        if (!seen.insert(instrument.id()).second || !known || !(*known == instrument)) {
            return violation(PlanInvariant::InstrumentReference, i);
        }
    }
    return std::nullopt;
}

Checked validate_diagnostics(const plan::PerformancePlan& plan, const SourceAuthority& authority) {
    const auto is_warning = [](const PerformanceDiagnostic& diagnostic) {
        return std::holds_alternative<diagnostic::ModelWarning>(diagnostic.kind);
    };
    std::vector<const PerformanceDiagnostic*> warnings;
    for (const PerformanceDiagnostic& diagnostic : authority.normalized().diagnostics) {
        if (is_warning(diagnostic)) {
            warnings.push_back(&diagnostic);
        }
    }
    // Only as many warnings as fit the limit are compared: with 5 warnings and a limit of 3, the
    // first 3 must match in order.
    const std::size_t limit = plan.options.resource_limits.max_diagnostics;
    const std::size_t prefix = std::min(warnings.size(), limit);
    for (std::size_t i = 0; i < prefix; ++i) {
        if (i >= plan.diagnostics.size()) {
            return violation(PlanInvariant::SourceReference, plan.diagnostics.size());
        }
        if (!(plan.diagnostics[i] == *warnings[i])) {
            return violation(PlanInvariant::SourceReference, i);
        }
    }
    // When no warning was cut off, the slot after the prefix must not hold a further one: 2
    // warnings under a limit of 3 leave slot 2 to other kinds of finding.
    if (warnings.size() <= limit && prefix < plan.diagnostics.size() && is_warning(plan.diagnostics[prefix])) {
        return violation(PlanInvariant::SourceReference, prefix);
    }
    // A finding that names no source passes here.
    for (std::size_t i = 0; i < plan.diagnostics.size(); ++i) {
        const auto& source = plan.diagnostics[i].source;
        if (source && !authority.knows_diagnostic_source(*source)) {
            return violation(PlanInvariant::SourceReference, i, source);
        }
    }
    return std::nullopt;
}

}  // namespace stavel_performance::validation
