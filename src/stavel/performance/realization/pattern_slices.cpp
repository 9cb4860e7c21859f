/*
 * Turns one performed note into a run of shorter generated notes and checks that the plan has room
 * for them. The number of notes and their windows are settled first; generated_pattern then copies
 * a template entry once for each window, and prepare_generated_slice rewrites the timing, the
 * lineage and the markings of each copy. Counts of notes, tie members and source associations are
 * added up from the entries and compared with the configured limits. Diagnostics and refusals go
 * to the context shared by the run.
 */
#include <algorithm>

#include "base/checked.h"
#include "stavel/model/source_note.h"
#include "stavel/performance/diagnostic_severity.h"
#include "stavel/performance/plan/prepared_input.h"
#include "stavel/performance/realization/realization_run.h"

namespace stavel_performance::realization {

namespace {

// The prefix lets the compiler accept the non-standard 128-bit type without a pedantic warning.
__extension__ using UInt128 = unsigned __int128;

constexpr std::uint8_t kSeverity = diagnostic_severity::kWarning;

}  // namespace

void RealizationRun::report(std::string_view family, std::string_view code, const SourceId& source) const {
    // The diagnostic is passed as a callable, so its strings are built only when push_with invokes
    // it.
    context.diagnostics.push_with([&] {
        return PerformanceDiagnostic{diagnostic::Realization{std::string(family), std::string(code)},
                                     DiagnosticCode::plain(diagnostic_code::kRealization), source, kSeverity,
                                     diagnostic_stage::kPlan};
    });
}

const stavel_model::score::Note* RealizationRun::written_note_of(const RealizedEntry& entry) const {
    // An entry whose source names some other component has no written note to look up, so callers
    // must be ready for null.
    if (entry.note.source.component != ComponentKind::Notehead) {
        return nullptr;
    }
    return stavel_model::score::note_at(context.score, entry.note.source);
}

bool RealizationRun::starts_in_occurrence(const PerformedNote& note, Ratio start) const {
    const auto& occurrences = context.play_order.occurrences;
    // The end is exclusive: a note starting exactly there is refused, as is one whose occurrence
    // index is out of range.
    return note.occurrence < occurrences.size() && start < occurrences[note.occurrence].end;
}

RunningTotals RealizationRun::totals() const {
    RunningTotals totals{entries.size(), 0, 0};
    for (const RealizedEntry& entry : entries) {
        totals.tie_members = base::saturating_add<std::uint64_t>(totals.tie_members, entry.ties.size());
        totals.source_associations =
            base::saturating_add<std::uint64_t>(totals.source_associations, entry_source_cost(entry));
    }
    return totals;
}

// The first resource over its limit decides, in the order of the table; a count equal to its limit
// passes. False means the pattern is skipped, while in strict mode the excess becomes an error.
Realized<bool> RealizationRun::admit_counts(const RunningTotals& counts, const SourceId& source) const {
    const options::PlanResourceLimits& limits = context.options.resource_limits;
    // The estimate is six entries for each note plus the three other counts. Saturating arithmetic
    // matters, because a wrapped sum could look small and pass, while a saturated one exceeds any
    // 32-bit limit.
    std::uint64_t index_entries = base::saturating_mul<std::uint64_t>(6, counts.notes);
    for (std::uint64_t part : {context.index_entries, counts.tie_members, counts.source_associations}) {
        index_entries = base::saturating_add(index_entries, part);
    }
    const std::pair<options::PlanResource, std::pair<std::uint64_t, std::uint32_t>> checks[] = {
        {options::PlanResource::Notes, {counts.notes, limits.max_notes}},
        {options::PlanResource::TieMembers, {counts.tie_members, limits.max_tie_members}},
        {options::PlanResource::SourceAssociations, {counts.source_associations, limits.max_source_associations}},
        {options::PlanResource::IndexEntries, {index_entries, limits.max_index_entries}},
    };
    for (const auto& [resource, check] : checks) {
        const auto [requested, limit] = check;
        if (requested <= limit) {
            continue;
        }
        if (context.options.strict) {
            return base::fail(options::resource_limit_error(resource, limit, requested));
        }
        context.ledger.record(resource, limit, requested);
        plan::push_resource_limit_diagnostic(context.diagnostics, resource, limit, requested);
        report("notation", "pattern-resource-limit", source);
        return false;
    }
    return true;
}

std::uint64_t entry_source_cost(const RealizedEntry& entry) {
    return entry_source_cost(entry, entry.note.lineage.source);
}

std::uint64_t entry_source_cost(const RealizedEntry& entry, const SourceId& lineage_source) {
    if (entry.ties.empty()) {
        return 1;
    }
    // The lineage source needs its own association only if no tie member already names it. Three
    // members cost 3 when one of them names it and 4 otherwise.
    const bool named = std::ranges::any_of(
        entry.ties, [&](const PerformedTieMember& member) { return member.source == lineage_source; });
    return base::saturating_add<std::uint64_t>(entry.ties.size(), named ? 0 : 1);
}

std::optional<std::uint64_t> stroke_count(Ratio window, Ratio stroke) {
    // Positive numerators keep the casts to unsigned exact, the divisor above zero and the
    // subtraction of 1 from wrapping.
    if (window.num <= 0 || stroke.num <= 0) {
        return std::nullopt;
    }
    // ceil(w / s) = (w.num * s.den + s.num * w.den - 1) div (s.num * w.den); every factor is below 2^63, so each
    // product fits in 127 bits and their sum in 128 bits unsigned.
    const UInt128 numerator = static_cast<UInt128>(window.num) * static_cast<UInt128>(stroke.den) +
                              static_cast<UInt128>(stroke.num) * static_cast<UInt128>(window.den) - 1;
    const UInt128 denominator = static_cast<UInt128>(stroke.num) * static_cast<UInt128>(window.den);
    // A window of 3/8 with a stroke of 1/4 gives (3 * 4 + 1 * 8 - 1) / 8 = 19 / 8, so 2 strokes.
    const UInt128 count = numerator / denominator;
    // The bound lets callers convert the count to a signed 64-bit integer, as ornament_durations
    // does.
    if (count > static_cast<UInt128>(INT64_MAX)) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(count);
}

std::vector<std::pair<Ratio, Ratio>> tiled_pattern(Ratio start, Ratio end, Ratio stroke, std::uint64_t count) {
    std::vector<std::pair<Ratio, Ratio>> windows;
    windows.reserve(count);
    Ratio cursor = start;
    for (std::uint64_t i = 0; i < count; ++i) {
        // The last window is cut at the end instead of lasting a full stroke: from 0 to 3/8 with
        // strokes of 1/4 and a count of 2, the windows are 0 to 1/4 and 1/4 to 3/8.
        const Ratio window_end = i + 1 == count ? end : cursor + stroke;
        windows.emplace_back(cursor, window_end);
        cursor = window_end;
    }
    return windows;
}

void prepare_generated_slice(PerformedNote& note, Ratio start, Ratio end, PerformanceNoteOrigin origin,
                             const SourceId& source, std::uint64_t ordinal, bool last) {
    note.start = start;
    note.nominal_start = start;
    note.end = end;
    note.nominal_end = end;
    // The copied nanosecond times belong to the whole note and would be wrong for a slice.
    note.start_ns = 0;
    note.end_ns = 0;
    note.tie_member_start = 0;
    // This matches the single tie member that generated_pattern adds to each entry.
    note.tie_member_count = 1;
    note.lineage.source = source;
    note.lineage.ordinal = saturate32(ordinal);
    note.lineage.origin = origin;
    // Accents and the other markings cleared here stay with the first slice, so they are not
    // repeated on each generated note.
    if (ordinal != 0) {
        note.accent_articulations = {};
        note.detached = false;
        note.accented = false;
        note.sustained = false;
    }
    // What concerns the end of the note stays with the last slice. A pattern of one slice is both
    // first and last and keeps everything.
    if (!last) {
        note.release_velocity.reset();
        note.length_articulations = {};
        note.break_articulations = {};
        note.fermatas = {};
    }
}

// When pitches are given there must be at least one for each window, as they are indexed without a
// check. A null pointer keeps the template's pitch throughout.
std::vector<RealizedEntry> generated_pattern(const RealizedEntry& templ,
                                             const std::vector<std::pair<Ratio, Ratio>>& windows,
                                             const std::vector<SoundingPitch>* pitches, PerformanceNoteOrigin origin,
                                             const SourceId& source) {
    std::vector<RealizedEntry> pattern;
    pattern.reserve(windows.size());
    for (std::size_t i = 0; i < windows.size(); ++i) {
        RealizedEntry entry{templ.note, {}};
        if (pitches) {
            entry.note.sounding_pitch = (*pitches)[i];
        }
        const auto [start, end] = windows[i];
        prepare_generated_slice(entry.note, start, end, origin, source, i, i + 1 == windows.size());
        // The tie member keeps the source of the original note, while the lineage names the source
        // passed in.
        entry.ties.push_back({start, end, entry.note.source, entry.note.occurrence});
        pattern.push_back(std::move(entry));
    }
    return pattern;
}

// The source is taken by value, so the caller's copy stays unchanged.
SourceId component_of(SourceId source, ComponentKind component, std::uint64_t ordinal) {
    source.component = component;
    source.ordinal = ordinal;
    return source;
}

Ratio tremolo_stroke(std::uint8_t marks) {
    // Each mark halves the stroke: 3 marks give 1/8. The count must stay below 63 for the shifted
    // value to fit.
    return Ratio(1, std::int64_t{1} << marks);
}

std::uint32_t saturate32(std::uint64_t value) {
    return base::saturating_cast<std::uint32_t>(value);
}

std::optional<WrittenTremolo> written_tremolo(const stavel_model::score::Note& note) {
    namespace notation = stavel_model::notation;
    // A tremolo among the ornaments takes precedence over the separate list, and its index is
    // kept. From the separate list the first one is used, with index 0.
    for (std::size_t k = 0; k < note.ornaments.size(); ++k) {
        if (const auto* tremolo = std::get_if<notation::ornament::Tremolo>(&note.ornaments[k].kind)) {
            return WrittenTremolo{tremolo->tremolo_type, tremolo->marks, k};
        }
    }
    if (!note.tremolos.empty()) {
        return WrittenTremolo{note.tremolos.front().tremolo_type, note.tremolos.front().marks, 0};
    }
    return std::nullopt;
}

}  // namespace stavel_performance::realization
