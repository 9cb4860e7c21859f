/*
 * Compiles a score into a performance plan. compile_performance normalizes the score and expands
 * its play order, then hands both to the driver that also takes inputs prepared by a caller. The
 * driver resolves the options and runs one Materialization: accept the two inputs, verify them,
 * then build. Building collects controls, tempo, meter, markers and notes in score time, lays the
 * tempo map under them, derives the final note times, and ends with fingerprint, validation and
 * indexes. The diagnostics, the overflow ledger and the usage counts are shared by these stages,
 * so their order matters and a run builds once.
 */
#include "stavel/performance/plan/compile.h"

#include <algorithm>
#include <optional>
#include <set>

#include "base/checked.h"
#include "stavel/performance/fingerprint/plan_fingerprint.h"
#include "stavel/performance/fingerprint/source_fingerprint.h"
#include "stavel/performance/index/plan_indexes.h"
#include "stavel/performance/navigation/expand_play_order.h"
#include "stavel/performance/normalize/normalize.h"
#include "stavel/performance/plan/controls.h"
#include "stavel/performance/plan/dynamics_index.h"
#include "stavel/performance/plan/expression_pauses.h"
#include "stavel/performance/plan/input_checks.h"
#include "stavel/performance/plan/markers.h"
#include "stavel/performance/plan/meter_points.h"
#include "stavel/performance/plan/note_routing.h"
#include "stavel/performance/plan/note_times.h"
#include "stavel/performance/plan/pass_filter.h"
#include "stavel/performance/plan/performance_stages.h"
#include "stavel/performance/plan/score_metadata.h"
#include "stavel/performance/plan/tempo_points.h"
#include "stavel/performance/tempo/build_tempo_map.h"

namespace stavel_performance::plan {

namespace score = stavel_model::score;
using options::PerformanceCompileError;
using options::PlanInvariant;

namespace {

template <class T>
using Compiled = base::Result<T, PerformanceCompileError>;

// The index is 0 because an authority failure concerns an input as a whole, not one record in it.
PerformanceCompileError authority_error(PlanInvariant invariant) {
    return options::invariant_error(invariant, 0);
}

/// A failure of the clock as the compile's failure.
template <class T>
Compiled<T> on_clock(tempo::TempoResult<T> result) {
    if (!result) {
        return base::fail(PerformanceCompileError{options::compile_error::TempoMap{std::move(result).error()}});
    }
    // A void result has no value to move out, so success is returned as an empty result.
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(result).value();
    }
}

// Limits and strictness travel as a pair: an input normalized under equal limits but with the
// other strictness counts as having another budget.
ResourceBudget budget_of(const options::ResolvedPerformanceOptions& options) {
    return {options.resource_limits, options.strict};
}

/// The checks of a normalized input that stand without normalizing again.
Compiled<void> verify_normalized(const score::Score& score, const NormalizedPerformance& normalized) {
    TRY(validate_normalized_input_structure(normalized));
    // Ties the input to this very score: a well-formed normalization of a different score is
    // refused here, before its diagnostics are compared with the score.
    if (fingerprint::fingerprint_score_source(score) != normalized.source_fingerprint) {
        return base::fail(authority_error(PlanInvariant::NormalizedInputAuthority));
    }
    TRY(validate_normalized_diagnostic_authority(score, normalized));
    return {};
}

// Such a finding tells accept_normalized that the normalization was cut and cannot be compared
// with a complete one.
bool carries_resource_limit(const NormalizedPerformance& normalized) {
    return std::ranges::any_of(normalized.diagnostics, [](const PerformanceDiagnostic& diagnostic) {
        return std::holds_alternative<diagnostic::ResourceLimit>(diagnostic.kind);
    });
}

/// The latest release of the notes, or the end of the last occurrence if that is later.
Ratio reach_of(const navigation::PlayOrder& order, std::span<const PerformedNote> notes) {
    // The empty test guards the index, since size() - 1 would wrap around for an empty list. With
    // a last occurrence ending at 16 and a note released at 17, the reach is 17.
    Ratio reach = order.occurrences.empty() ? Ratio() : order.occurrences[order.occurrences.size() - 1].end;
    for (const PerformedNote& note : notes) {
        reach = std::max(reach, note.release_qstamp());
    }
    return reach;
}

/// One run of the driver: the inputs it accepted and everything the stages build.
class Materialization {
  public:
    // Score, options and stages are held by reference, and limits_ refers into the options, so all
    // of them must outlive the run.
    Materialization(const score::Score& score, const options::ResolvedPerformanceOptions& options,
                    NotationStages& stages)
        : score_(score),
          options_(options),
          limits_(options.resource_limits),
          stages_(stages),
          diagnostics_(options.resource_limits.max_diagnostics, options.strict) {}

    // An input that records its budget is used as it stands if that budget is the one of this run.
    // One without a budget is normalized again, and the fresh result is used while the given one
    // serves for comparison. The returned pointer leads to the caller's object or into this run,
    // so it must not outlive either.
    Compiled<const NormalizedPerformance*> accept_normalized(const NormalizedPerformance& given) {
        if (given.resource_limits) {
            if (*given.resource_limits != budget_of(options_)) {
                return base::fail(authority_error(PlanInvariant::NormalizedInputAuthority));
            }
            return &given;
        }
        TRY(verify_normalized(score_, given));
        fresh_normalized_ = TRY(normalize::normalize_impl(score_, given.revision, &options_));
        // A cut result may differ from a complete input for no fault of the input, so the
        // comparison is skipped then: with a maximum of 100 diagnostics, 101 observed ones are
        // enough.
        const bool cut = fresh_normalized_->diagnostics_observed > limits_.max_diagnostics ||
                         carries_resource_limit(*fresh_normalized_);
        if (!cut && !same_normalized_semantics(given, *fresh_normalized_)) {
            return base::fail(authority_error(PlanInvariant::NormalizedInputAuthority));
        }
        return &*fresh_normalized_;
    }

    // Works like accept_normalized: an order that records plan limits must match both the limits
    // and the strict flag, while one without them is replaced by a fresh expansion after a
    // comparison.
    Compiled<const navigation::PlayOrder*> accept_play_order(const navigation::PlayOrder& given) {
        if (given.plan_resource_limits) {
            if (*given.plan_resource_limits != limits_ || given.strict != options_.strict) {
                return base::fail(authority_error(PlanInvariant::PlayOrderAuthority));
            }
            return &given;
        }
        fresh_order_ = TRY(navigation::expand_play_order_impl(score_, options_.expansion_limits, &options_));
        const navigation::PlayOrder& fresh = *fresh_order_;
        // Going over the index entries or the diagnostics counts as cut here. A fresh order that
        // records no plan limits is compared in full.
        const bool cut =
            fresh.plan_resource_limits && (fresh.index_entries > fresh.plan_resource_limits->max_index_entries ||
                                           fresh.diagnostics_total > fresh.plan_resource_limits->max_diagnostics);
        if (!cut && !given.same_semantic_expansion(fresh)) {
            return base::fail(authority_error(PlanInvariant::PlayOrderAuthority));
        }
        return &fresh;
    }

    /// The inputs in use, checked once more, and the play order proved equal to a fresh expansion.
    Compiled<void> verify_inputs(const NormalizedPerformance& normalized, const navigation::PlayOrder& order) {
        // This also covers an input normalized by accept_normalized, which has to carry the budget
        // it was made under.
        if (!normalized.resource_limits || *normalized.resource_limits != budget_of(options_)) {
            return base::fail(authority_error(PlanInvariant::NormalizedInputAuthority));
        }
        TRY(verify_normalized(score_, normalized));
        // Without strict limits the surplus is left for keep_instruments to cut and report.
        if (options_.strict && normalized.instruments.size() > limits_.max_instruments) {
            return base::fail(options::resource_limit_error(options::PlanResource::Instruments, limits_.max_instruments,
                                                            normalized.instruments.size()));
        }
        // The order is expanded again even if compile_performance has just made it, so a
        // successful full compile expands the score at least twice.
        const navigation::PlayOrder expansion =
            TRY(navigation::expand_play_order_impl(score_, options_.expansion_limits, &options_));
        // Comes before the comparison so that a strict caller learns which maximum was reached. If
        // no finding names one, the comparison below still decides.
        if (options_.strict && expansion.truncated) {
            for (const PerformanceDiagnostic& finding : expansion.diagnostics) {
                if (const auto* reached = std::get_if<diagnostic::ExpansionLimitReached>(&finding.kind)) {
                    return base::fail(PerformanceCompileError{
                        options::compile_error::ExpansionLimitReached{reached->maximum, reached->limit}});
                }
            }
        }
        if (!(order == expansion)) {
            return base::fail(authority_error(PlanInvariant::PlayOrderAuthority));
        }
        return {};
    }

    // Runs the stages in dependency order. With validate false it stops after the fingerprint and
    // returns a plan whose indexes are empty.
    Compiled<PerformancePlan> build(const NormalizedPerformance& normalized, const navigation::PlayOrder& order,
                                    bool validate) {
        const PreparedInputIndex input = TRY(PreparedInputIndex::build(score_, normalized));
        offer_input_findings(normalized, order);
        collect_silence_policy_diagnostics(score_, options_.realize_grace_notes, diagnostics_);
        collect_filter_diagnostics(score_, normalized, diagnostics_);
        // Must come before the controls and notes are collected, because both are given the
        // instrument_set_ that it fills.
        keep_instruments(normalized);

        PerformancePlan plan;
        plan.options = options_;
        plan.revision = normalized.revision;
        std::vector<PerformedControl> controls =
            TRY(collect_controls(score_, normalized, order, instrument_set_, options_, usage_, diagnostics_, ledger_));
        std::vector<TempoPoint> tempo_points =
            collect_tempo(score_, order, limits_.max_tempo_points, options_.strict, usage_, diagnostics_, ledger_);
        std::vector<MeterPoint> meter_points =
            collect_meter(score_, order, limits_.max_meter_points, options_.strict, usage_, diagnostics_, ledger_);
        // The metadata is bounded by the maximum for index entries, so cutting it is reported
        // against that resource.
        BoundedScoreMetadata metadata = bounded_score_metadata(score_, order, limits_.max_index_entries);
        if (metadata.overflowed) {
            report_overflow(diagnostics_, ledger_, options::PlanResource::IndexEntries, limits_.max_index_entries,
                            metadata.requested);
        }
        std::vector<PerformanceMarker> markers =
            collect_markers(score_, order, limits_.max_markers, options_.strict, usage_, diagnostics_, ledger_);

        // Built from the finished controls, so it has to follow collect_controls and precede the
        // notes, which read their dynamics from it.
        const DynamicsIndex dynamics = DynamicsIndex::build(controls, options_.written_dynamics_levels);
        MaterializedNotes notes =
            TRY(materialize_notes(input, order, dynamics, instrument_set_, options_, usage_, diagnostics_, ledger_));
        // Has to follow materialize_notes, which is handed usage_, because the sum includes the
        // note index entries counted there. Notation realization starts from this total.
        const std::uint64_t index_entries = TRY(index_entries_so_far(order, controls, markers));
        notes = TRY(stages_.realize_notation(
            {score_, input, order, instrument_set_, options_, index_entries, diagnostics_, ledger_}, std::move(notes)));
        // Holds and transforms work on the notes before the horizon is measured, so a release that
        // they move later still lies within the tempo map.
        apply_expression_release_holds(notes.notes, options_.expression_pauses);
        stages_.apply_identity_transforms(
            {normalized.revision, order.occurrences.view(), controls, tempo_points, options_, diagnostics_},
            notes.notes);
        // An exceeded plan limit ends a strict compile before the clock work starts. An excess of
        // source associations, or an error of another kind, waits for the second check further
        // down, so a clock failure can be reported ahead of it.
        if (options_.strict) {
            const auto early = ledger_.strict_error();
            const auto* limit = early ? std::get_if<options::compile_error::PlanResourceLimit>(&early->value) : nullptr;
            if (limit && limit->resource != options::PlanResource::SourceAssociations) {
                return base::fail(*early);
            }
        }

        // The stages may ask for a map that reaches further than the notes and occurrences do.
        const Ratio horizon = stages_.required_tempo_map_end(reach_of(order, notes.notes));
        tempo::TempoMap tempo_map = TRY(on_clock(tempo::build_tempo_map(order.occurrences.view(), tempo_points, horizon,
                                                                        options_.strict_tempo, diagnostics_)));
        // Needs the map, and has to run before the filter so that the filter judges the notes as
        // this step leaves them.
        TRY(stages_.restore_sub_nanosecond_conflicts(notes.notes, tempo_map, diagnostics_));
        notes = TRY(on_clock(filter_quantized_notes(std::move(notes), tempo_map, diagnostics_)));
        const Ratio retained_reach = reach_of(order, notes.notes);
        // The map must end at the reach of the notes that remain. If occurrences end at 16 and the
        // filter drops a note that stretched the horizon to 18, the map is built again up to 16.
        if (retained_reach != horizon) {
            // The first build has already offered its findings; discarding those of the second
            // keeps them from being reported twice.
            tempo::DiscardingSink discard;
            tempo_map = TRY(on_clock(tempo::build_tempo_map(order.occurrences.view(), tempo_points, retained_reach,
                                                            options_.strict_tempo, discard)));
        }
        std::vector<PerformancePause> pauses = collect_expression_pauses(score_, notes.notes, order, options_);
        // Pauses go in after the possible rebuild, which would have thrown them away, and before
        // the note times are integrated from the map.
        TRY(on_clock(tempo_map.apply_pauses(pauses)));
        TRY(on_clock(integrate_retained_note_times(notes.notes, tempo_map, pauses)));

        // Copied because the span points into the normalized input, while the plan has to own its
        // instruments. Routing takes instruments and controls together, so it runs before either
        // is moved into the plan.
        std::vector<NormalizedInstrument> instruments(kept_instruments_.begin(), kept_instruments_.end());
        assign_note_routing(notes.notes, instruments, controls);
        // Read before finish, which consumes the collector. A count beyond 32 bits is stored as
        // 4294967295 instead of wrapping.
        usage_.diagnostics_offered = base::saturating_cast<std::uint32_t>(diagnostics_.offered());
        std::vector<PerformanceDiagnostic> findings = std::move(diagnostics_).finish(ledger_);
        // Follows finish because finish is handed the ledger too, and any overflow it records
        // there must also fail a strict compile.
        if (options_.strict) {
            if (auto error = ledger_.strict_error()) {
                return base::fail(*error);
            }
        }

        plan.title = std::move(metadata.title);
        plan.part_names = std::move(metadata.part_names);
        plan.instruments = SharedList(std::move(instruments));
        // Assigned from a const order, so the caller's play order keeps its occurrences; the lists
        // collected above are moved instead.
        plan.occurrences = order.occurrences;
        plan.notes = SharedList(std::move(notes.notes));
        plan.tie_members = SharedList(std::move(notes.tie_members));
        plan.controls = SharedList(std::move(controls));
        plan.pauses = SharedList(std::move(pauses));
        plan.tempo_points = SharedList(std::move(tempo_points));
        plan.tempo_map = std::move(tempo_map);
        plan.meter_points = SharedList(std::move(meter_points));
        plan.key_points = std::move(metadata.key_points);
        plan.markers = SharedList(std::move(markers));
        plan.diagnostics = SharedList(std::move(findings));
        plan.indexes = index::PlanIndexes::empty();
        plan.usage = usage_;
        // Taken while the indexes are still empty, so they cannot influence the id. Fields set
        // after this point would not be covered by it.
        plan.id = fingerprint::fingerprint_plan(plan);
        if (!validate) {
            return plan;
        }
        if (auto violation = stages_.validate_plan(plan, score_, normalized)) {
            return base::fail(PerformanceCompileError{*violation});
        }
        // Indexes are built from a plan that has passed validation, and a failure here still fails
        // the compile.
        plan.indexes = TRY(index::PlanIndexes::build(plan, options_, usage_.note_index_entries));
        return plan;
    }

  private:
    /// Normalization's and the play order's findings, except normalization's pass-list notes: the plan stage
    /// reports malformed pass lists itself.
    void offer_input_findings(const NormalizedPerformance& normalized, const navigation::PlayOrder& order) {
        for (const PerformanceDiagnostic& finding : normalized.diagnostics) {
            if (!std::holds_alternative<diagnostic::TiePassFilter>(finding.kind)) {
                diagnostics_.offer(finding);
            }
        }
        for (const PerformanceDiagnostic& finding : order.diagnostics) {
            diagnostics_.offer(finding);
        }
    }

    void keep_instruments(const NormalizedPerformance& normalized) {
        const auto all = normalized.instruments.view();
        // Keeps the first instruments in list order: of 5 with a maximum of 3, the first 3 stay
        // and the overflow is reported with the full count of 5.
        const std::size_t kept = std::min<std::size_t>(all.size(), limits_.max_instruments);
        if (kept < all.size()) {
            report_overflow(diagnostics_, ledger_, options::PlanResource::Instruments, limits_.max_instruments,
                            all.size());
        }
        kept_instruments_ = all.first(kept);
        for (const NormalizedInstrument& instrument : kept_instruments_) {
            const InstrumentId id = instrument.id();
            // The search relies on the instruments being sorted by id; an id enters the set when
            // it is found.
            if (std::ranges::binary_search(all, id, {}, &NormalizedInstrument::id)) {
                instrument_set_.insert(id);
            }
        }
    }

    Compiled<std::uint64_t> index_entries_so_far(const navigation::PlayOrder& order,
                                                 std::span<const PerformedControl> controls,
                                                 std::span<const PerformanceMarker> markers) const {
        // Adds occurrences, note entries, controls and markers: 10, 200, 30 and 5 give 245. Each
        // addition is checked, and a sum that does not fit in 64 bits fails the compile instead of
        // wrapping.
        std::uint64_t total = order.occurrences.size();
        for (std::uint64_t part :
             {usage_.note_index_entries, std::uint64_t{controls.size()}, std::uint64_t{markers.size()}}) {
            const auto sum = base::checked_add(total, part);
            if (!sum) {
                return base::fail(PerformanceCompileError{
                    options::compile_error::PlanAccountingOverflow{options::PlanResource::IndexEntries}});
            }
            total = *sum;
        }
        return total;
    }

    const score::Score& score_;
    const options::ResolvedPerformanceOptions& options_;
    const options::PlanResourceLimits& limits_;
    NotationStages& stages_;
    DiagnosticCollector diagnostics_;
    // Gathers overflows from the stages; in a strict run, strict_error() turns them into the
    // failure of the compile.
    ResourceOverflowLedger ledger_;
    PlanUsage usage_;
    // A view into the normalized input in use, so that input must stay alive until build has
    // copied the instruments.
    std::span<const NormalizedInstrument> kept_instruments_;
    std::set<InstrumentId> instrument_set_;
    // Own the inputs made by this run; the pointers returned by the accept methods may lead into
    // these two.
    std::optional<NormalizedPerformance> fresh_normalized_;
    std::optional<navigation::PlayOrder> fresh_order_;
};

}  // namespace

bool same_normalized_semantics(const NormalizedPerformance& a, const NormalizedPerformance& b) {
    return a.same_semantics(b);
}

CompileResult materialize_with_options_impl(const score::Score& score, const NormalizedPerformance& normalized,
                                            const navigation::PlayOrder& play_order,
                                            const options::PerformanceOptions& options, bool validate,
                                            NotationStages& stages) {
    // Resolving under the play order's own limits lets options without expansion limits adopt
    // them, and refuses options that ask for others.
    const options::ResolvedPerformanceOptions resolved = TRY(options.resolve_for_expansion(play_order.limits));
    Materialization run(score, resolved, stages);
    const NormalizedPerformance* input = TRY(run.accept_normalized(normalized));
    const navigation::PlayOrder* order = TRY(run.accept_play_order(play_order));
    // The accepted inputs are verified, not the given ones, since either may have been replaced by
    // a fresh one.
    TRY(run.verify_inputs(*input, *order));
    return run.build(*input, *order, validate);
}

CompileResult materialize_draft_for_validation(const score::Score& score, const NormalizedPerformance& normalized,
                                               const navigation::PlayOrder& play_order,
                                               const options::ResolvedPerformanceOptions& options,
                                               NotationStages& stages) {
    // The driver takes unresolved options, so these are converted back with every limit present; a
    // play order expanded under other limits is therefore refused. Passing false skips
    // validate_plan, so a validator can call this without starting another validation.
    return materialize_with_options_impl(score, normalized, play_order, options.unresolved(), false, stages);
}

CompileResult compile_performance(const score::Score& score, const stavel_model::identity::ScoreRevisionId& revision,
                                  const options::PerformanceOptions& options, NotationStages& stages) {
    const options::ResolvedPerformanceOptions resolved = options.resolve();
    const NormalizedPerformance normalized = TRY(normalize::normalize_impl(score, revision, &resolved));
    const navigation::PlayOrder play_order =
        TRY(navigation::expand_play_order_impl(score, resolved.expansion_limits, &resolved));
    return materialize_with_options_impl(score, normalized, play_order, options, true, stages);
}

CompileResult compile_performance(const score::Score& score, const stavel_model::identity::ScoreRevisionId& revision,
                                  const options::PerformanceOptions& options) {
    // The stages live for this one call, so nothing in them carries over to the next compile.
    PerformanceStages stages;
    return compile_performance(score, revision, options, stages);
}

}  // namespace stavel_performance::plan
