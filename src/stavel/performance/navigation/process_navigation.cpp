/*
 * Decides whether the performance goes on, jumps or stops at the instructions placed at one point.
 * `process_navigation` counts a visit for each instruction, asks `fires` whether it acts now, and
 * lets the first one collected win. `resolve_navigation_target` then turns the name in a dal segno
 * or to-coda into a measure. The state is held by reference, so visits, consumed flags, open
 * frames and `after_jump` carry over from one call to the next.
 */
#include "stavel/performance/navigation/process_navigation.h"

#include <algorithm>

#include "base/checked.h"
#include "stavel/performance/diagnostic_code.h"

namespace stavel_performance::navigation {

namespace nav = stavel_model::score::navigation;

std::optional<std::uint32_t> resolve_navigation_target(TargetFamily family, std::string_view name,
                                                       const NavigationSpec& spec,
                                                       const std::map<std::string, NavigationTarget>& targets,
                                                       const TargetSummary& summary,
                                                       NavigationDiagnostics& diagnostics) {
    // The name is looked up in its normalized form, so the map has to be keyed by that form.
    if (auto found = targets.find(normalize_xml_token(name)); found != targets.end()) {
        return found->second.measure;
    }
    switch (summary.kind) {
        case TargetSummary::Kind::None:
            diagnostics.push(diagnostic::UnresolvedNavigationTarget{spec.position, spec.action},
                             DiagnosticCode::plain(diagnostic_code::kInstruction), spec.source());
            return std::nullopt;
        case TargetSummary::Kind::Single:
            // The fallback jump is still reported, and the code carries the measure that was
            // chosen.
            diagnostics.push(diagnostic::UnresolvedNavigationTarget{spec.position, spec.action},
                             DiagnosticCode::with_index(diagnostic_code::kSingleFallback, summary.single->measure),
                             spec.source());
            return summary.single->measure;
        case TargetSummary::Kind::Several:
            diagnostics.push(diagnostic::AmbiguousNavigationTarget{spec.position, family},
                             DiagnosticCode::plain(diagnostic_code::kInstruction), spec.source());
            return std::nullopt;
    }
    return std::nullopt;
}

namespace {

bool fires(const NavigationSpec& spec, const SpecState& state, bool after_jump) {
    switch (spec.filter.kind) {
        case NavigationFilter::Kind::Invalid:
            return false;
        case NavigationFilter::Kind::Passes:
            // The binary search needs `passes` in ascending order. With passes 1 and 3, the second
            // visit does not fire. A fine must also come after a jump, even on a listed pass.
            return std::ranges::binary_search(spec.filter.passes, state.visits) &&
                   (spec.family != NavigationFamily::Fine || after_jump);
        case NavigationFilter::Kind::Default:
            break;
    }
    switch (spec.family) {
        case NavigationFamily::DaCapo:
        case NavigationFamily::DalSegno:
            // The caller has already counted the present visit, so 1 means the first arrival.
            return state.visits == 1;
        case NavigationFamily::ToCoda:
            return state.visits == 2;  // the first time through plays on to the coda sign
        case NavigationFamily::Fine:
            return after_jump;
        case NavigationFamily::ForwardRepeat:
            return true;
    }
    return false;
}

}  // namespace

NavigationOutcome process_navigation(std::span<const std::uint32_t> placed, const NavigationMetadata& metadata,
                                     NavigationState state, NavigationDiagnostics& diagnostics) {
    std::vector<std::uint32_t> collected;
    for (std::uint32_t index : placed) {
        const NavigationSpec& spec = metadata.specs[index];
        SpecState& spec_state = state.spec_states[index];
        // Counted before `fires` reads it, and for consumed instructions too. Saturation keeps the
        // count from wrapping to 0 and passing through 1 and 2 again.
        spec_state.visits = base::saturating_add<std::uint32_t>(spec_state.visits, 1);
        if (spec_state.consumed) {
            // Later visits to a consumed instruction are skipped silently after the first report.
            if (!spec_state.reported) {
                spec_state.reported = true;
                diagnostics.push(diagnostic::NavigationActionReused{spec.position, spec.action},
                                 DiagnosticCode::plain(diagnostic_code::kReused), spec.source());
            }
            continue;
        }
        if (!fires(spec, spec_state, state.after_jump)) {
            continue;
        }
        if (spec.family == NavigationFamily::ForwardRepeat) {
            // The insertion succeeds only when no frame with this start is open, so coming back to
            // the start does not open a second one. `framed` and `frames` have to change together.
            if (state.framed.insert(spec.boundary).second) {
                state.frames.push_back({spec.boundary, 1});
            }
            continue;
        }
        collected.push_back(index);
    }
    if (collected.empty()) {
        return {};
    }
    // `collected` keeps the order of `placed`, so the front is the earliest instruction that
    // fired.
    const std::uint32_t winner_index = collected.front();
    const NavigationSpec& winner = metadata.specs[winner_index];
    for (std::size_t i = 1; i < collected.size(); ++i) {
        const NavigationSpec& loser = metadata.specs[collected[i]];
        diagnostics.push(diagnostic::ConflictingNavigation{winner.boundary, winner.action, loser.action},
                         DiagnosticCode::plain(diagnostic_code::kInstruction), loser.source());
        // A default-filtered loser is used up along with the winner and cannot fire on a later
        // visit. One with listed passes stays available for its other passes.
        if (loser.filter.kind == NavigationFilter::Kind::Default) {
            state.spec_states[collected[i]].consumed = true;
        }
    }
    // Marked before the target is resolved, so a default-filtered jump without a target is not
    // tried again; its next visit is reported as a reuse.
    if (winner.filter.kind == NavigationFilter::Kind::Default) {
        state.spec_states[winner_index].consumed = true;
    }
    if (std::holds_alternative<nav::DaCapo>(winner.action)) {
        // From here on a fine can fire. The target 0 is the first measure.
        state.after_jump = true;
        return {NavigationOutcome::Kind::Jump, 0, winner_index};
    }
    if (const auto* dal_segno = std::get_if<nav::DalSegno>(&winner.action)) {
        const auto target = resolve_navigation_target(TargetFamily::Segno, dal_segno->target, winner,
                                                      metadata.segno_targets, metadata.segno_summary, diagnostics);
        // Without a target the performance continues, and `after_jump` stays as it was, so a
        // failed dal segno does not arm a fine.
        if (!target) {
            return {};
        }
        state.after_jump = true;
        return {NavigationOutcome::Kind::Jump, *target, winner_index};
    }
    if (const auto* to_coda = std::get_if<nav::ToCoda>(&winner.action)) {
        const auto target = resolve_navigation_target(TargetFamily::Coda, to_coda->target, winner,
                                                      metadata.coda_targets, metadata.coda_summary, diagnostics);
        if (!target) {
            return {};
        }
        // A jump to the coda leaves `after_jump` alone; only a da capo or dal segno sets it.
        return {NavigationOutcome::Kind::Jump, *target, winner_index};
    }
    return {NavigationOutcome::Kind::Stop, 0, winner_index};  // a fine
}

}  // namespace stavel_performance::navigation
