/*
 * Turns a list of written notes into the sealed list of performed notes by giving each note its
 * own tie members, passing one shared run through the realization stages, and flattening it again.
 * The early passes may rebuild the entry list, so they come before the walk, which records entry
 * positions and files its patterns under them. Sealing then swaps those patterns in, sorts, and
 * renumbers. A failure in a pass ends the whole call through TRY, so no partly realized list is
 * returned.
 */
#include "stavel/performance/realization/realize_notation.h"

#include <algorithm>

#include "base/checked.h"
#include "stavel/performance/plan/note_order.h"
#include "stavel/performance/realization/realization_run.h"

namespace stavel_performance::realization {

namespace {

// Each entry takes its own copy of its tie members, so later passes can drop, split or reorder
// entries without keeping the shared arena's offsets right.
std::vector<RealizedEntry> entries_of(plan::MaterializedNotes written) {
    std::vector<RealizedEntry> entries;
    entries.reserve(written.notes.size());
    const std::size_t arena = written.tie_members.size();
    for (PerformedNote& note : written.notes) {
        // Both ends are clamped to the arena, so a range that runs past it is shortened instead of
        // read out of bounds: with 5 members, start 4 and count 3 yield only member 4.
        const std::size_t first = std::min<std::size_t>(note.tie_member_start, arena);
        const std::size_t last = std::min<std::size_t>(first + note.tie_member_count, arena);
        std::vector<PerformedTieMember> ties(written.tie_members.begin() + static_cast<std::ptrdiff_t>(first),
                                             written.tie_members.begin() + static_cast<std::ptrdiff_t>(last));
        entries.push_back({std::move(note), std::move(ties)});
    }
    return entries;
}

Realized<void> walk_patterns(RealizationRun& run) {
    const options::ResolvedPerformanceOptions& options = run.context.options;
    if (!options.realize_tremolos && !options.realize_ornaments) {
        return {};
    }
    PatternWalk walk(run);
    for (std::size_t position = 0; position < run.entries.size(); ++position) {
        const PerformedNote& note = run.entries[position].note;
        // Grace notes and notes without exactly one tie member never get a pattern here.
        if (note.lineage.origin == PerformanceNoteOrigin::Grace || note.tie_member_count != 1) {
            continue;
        }
        // Asked even when tremolos are switched off, because a note that carries a single tremolo
        // must still be kept from playing an ornament.
        const bool single_tremolo = TRY(walk.single_tremolo(position));
        if (!single_tremolo && options.realize_ornaments) {
            TRY(walk.ornament(position));
        }
    }
    return {};
}

/// Replaces the entries that patterns took over, sorts in the full note order and rebuilds the tie members.
plan::MaterializedNotes seal_entries(RealizationRun& run) {
    std::vector<RealizedEntry> sealed;
    sealed.reserve(run.entries.size());
    for (std::size_t position = 0; position < run.entries.size(); ++position) {
        // Replacements are keyed by position in the entry list, so that list must not change
        // between the walk and this loop.
        if (auto replacement = run.replacements.find(position); replacement != run.replacements.end()) {
            std::ranges::move(replacement->second, std::back_inserter(sealed));
        } else {
            sealed.push_back(std::move(run.entries[position]));
        }
    }
    std::ranges::stable_sort(sealed, [](const RealizedEntry& a, const RealizedEntry& b) {
        return plan::precedes_in_full_note_order(a.note, b.note);
    });
    std::size_t tie_total = 0;
    for (const RealizedEntry& entry : sealed) {
        tie_total += entry.ties.size();
    }
    plan::MaterializedNotes result;
    result.notes.reserve(sealed.size());
    result.tie_members.reserve(tie_total);
    for (std::size_t position = 0; position < sealed.size(); ++position) {
        RealizedEntry& entry = sealed[position];
        entry.note.id = saturate32(position);
        // The offsets are rebuilt from the running size of the result because sorting has moved
        // the entries: tie counts 1, 2, 1 give starts 0, 1, 3.
        entry.note.tie_member_start = saturate32(result.tie_members.size());
        entry.note.tie_member_count = saturate32(entry.ties.size());
        std::ranges::move(entry.ties, std::back_inserter(result.tie_members));
        result.notes.push_back(std::move(entry.note));
    }
    return result;
}

}  // namespace

base::Result<plan::MaterializedNotes, options::PerformanceCompileError> realize_notation(
    const plan::RealizationContext& context, plan::MaterializedNotes written) {
    const options::ResolvedPerformanceOptions& options = context.options;
    RealizationRun run{context, entries_of(std::move(written)), {}};
    if (options.realize_grace_notes) {
        TRY(realize_grace_clusters(run));
    }
    // A spread of zero would move nothing, so it is treated like an absent one.
    if (options.arpeggio_adjacent_spread && options.arpeggio_adjacent_spread->num != 0) {
        TRY(realize_arpeggios(run, *options.arpeggio_adjacent_spread));
    }
    if (options.realize_tremolos) {
        TRY(realize_two_note_tremolos(run));
    }
    if (options.realize_ornaments) {
        report_wavy_lines(run);
    }
    TRY(walk_patterns(run));
    return seal_entries(run);
}

}  // namespace stavel_performance::realization
