/*
 * Rebuilds from the score, the normalized performance and the plan's own options what the plan
 * should contain, and reports the first difference. The play order comes first because the
 * metadata and the draft are both derived from it. The draft then supplies the expected pauses,
 * controls, diagnostics, notes and tie members. The checks that need no further setup run last, as
 * a chain of lambdas that ends with the fingerprint.
 */
#include "stavel/performance/validation/validate_plan.h"

#include <algorithm>

#include "stavel/performance/fingerprint/plan_fingerprint.h"
#include "stavel/performance/navigation/expand_play_order.h"
#include "stavel/performance/plan/compile.h"
#include "stavel/performance/plan/performance_stages.h"
#include "stavel/performance/plan/score_metadata.h"
#include "stavel/performance/validation/plan_checks.h"

namespace stavel_performance::validation {

using options::PlanInvariant;

namespace {

template <class List>
bool same_list(const List& a, const List& b) {
    // Order counts as well as content. The size test comes first because std::equal walks the
    // length of a and would otherwise read past the end of a shorter b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

bool same_metadata(const plan::PerformancePlan& plan, const plan::BoundedScoreMetadata& metadata) {
    return plan.title == metadata.title && same_list(plan.part_names, metadata.part_names) &&
           same_list(plan.key_points, metadata.key_points);
}

/// Runs the checks in order and stops at the first violation.
template <class... Checks>
Checked first_violation(Checks&&... checks) {
    // The comma fold runs left to right, and once found holds a violation the conditional skips
    // the call: if the second of three checks fails, the third is not run.
    Checked found;
    ((found = found ? found : checks()), ...);
    return found;
}

}  // namespace

std::optional<options::compile_error::PlanInvariantViolation> validate_plan_with_normalized(
    const plan::PerformancePlan& plan, const stavel_model::score::Score& score,
    const NormalizedPerformance& normalized) {
    const auto expanded = navigation::expand_play_order_impl(score, plan.options.expansion_limits, &plan.options);
    // A play order that cannot be expanded is reported the same way as one that differs.
    if (!expanded || !same_list(plan.occurrences, expanded->occurrences)) {
        return violation(PlanInvariant::PlayOrderAuthority, 0);
    }
    const navigation::PlayOrder& order = *expanded;
    if (!same_metadata(plan,
                       plan::bounded_score_metadata(score, order, plan.options.resource_limits.max_index_entries))) {
        return violation(PlanInvariant::ScoreMetadataAuthority, 0);
    }
    const SourceAuthority authority = SourceAuthority::build(score, normalized, plan);
    plan::PerformanceStages draft_stages;
    const auto draft = plan::materialize_draft_for_validation(score, normalized, order, plan.options, draft_stages);
    if (!draft || !same_list(plan.pauses, draft->pauses)) {
        return violation(PlanInvariant::SourceReference, 0);
    }
    // The sequence decides which violation is reported when a plan breaks several rules. The
    // lambdas capture the draft, authority and order by reference, which holds because they are
    // all called before this function returns.
    return first_violation(
        [&] { return validate_occurrences(plan.occurrences.view()); },
        [&] { return validate_instruments(plan, authority); },
        [&] { return validate_controls(plan, authority, draft->controls.view()); },
        [&] { return validate_notes(plan, authority); }, [&] { return validate_tempo(plan, authority, order); },
        [&] { return validate_meter(plan, authority); }, [&] { return validate_keys(plan, authority); },
        [&] { return validate_markers(plan, authority); }, [&] { return validate_diagnostics(plan, authority); },
        [&]() -> Checked {
            if (!same_list(plan.diagnostics, draft->diagnostics)) {
                return violation(PlanInvariant::SourceReference, 0);
            }
            return std::nullopt;
        },
        [&] { return validate_tempo_map(plan); },
        [&] { return validate_expected_notes(plan, draft->notes.view(), draft->tie_members.view()); },
        [&]() -> Checked {
            if (fingerprint::fingerprint_plan(plan) != plan.id) {
                return violation(PlanInvariant::FingerprintAuthority, 0);
            }
            return std::nullopt;
        });
}

}  // namespace stavel_performance::validation
