// Measured tremolos as repeated strokes: a two-note tremolo alternates between two adjacent notes over their
// combined time, a single tremolo repeats one note over its own.
#include <algorithm>
#include <deque>
#include <numeric>
#include <set>
#include <tuple>

#include "base/checked.h"
#include "stavel/performance/realization/realization_run.h"

namespace stavel_performance::realization {

namespace notation = stavel_model::notation;

namespace {

// Upper bound for a usable mark count; eight marks make a stroke of 1/256 of a quarter note.
constexpr std::uint8_t kMostMarks = 8;

/// (occurrence, part, voice, instrument): where a tremolo's start waits for its stop.
using PairingKey = std::tuple<std::uint32_t, std::uint32_t, std::uint8_t, InstrumentId>;

// The position indexes the run's entries, and the source names the tremolo component of the start,
// under which later findings are reported.
struct OpenStart {
    std::size_t position = 0;
    std::uint8_t marks = 0;
    SourceId source;
};

// Both positions index the run's entries and hold only until the consumed notes are removed. The
// source is that of the start, which stands for the whole pair in findings and strokes.
struct TremoloPair {
    std::size_t first = 0;
    std::size_t second = 0;
    std::uint8_t first_marks = 0;
    std::uint8_t second_marks = 0;
    SourceId source;
};

// Subtraction stops at zero, since an unsigned count that went below it would wrap to a huge value
// and make the limits refuse the pattern.
RunningTotals less(const RunningTotals& totals, std::uint64_t notes, std::uint64_t ties, std::uint64_t associations) {
    return {totals.notes - std::min(totals.notes, notes), totals.tie_members - std::min(totals.tie_members, ties),
            totals.source_associations - std::min(totals.source_associations, associations)};
}

// Each new note brings exactly one tie member, so the note count is added to both fields. Sums
// saturate, so an enormous pattern cannot wrap round to a small count and be admitted. For
// example, 8 notes, 8 ties and 8 associations plus 16 notes at 2 associations each become 24, 24
// and 40.
RunningTotals plus(const RunningTotals& totals, std::uint64_t notes, std::uint64_t associations_per_note) {
    return {base::saturating_add(totals.notes, notes), base::saturating_add(totals.tie_members, notes),
            base::saturating_add(totals.source_associations,
                                 base::saturating_mul<std::uint64_t>(notes, associations_per_note))};
}

constexpr std::string_view kTwoNoteFamily = "two-note-tremolo";
// A window of fewer strokes than this is no more than the two written notes, which then stay as written.
constexpr std::uint64_t kFewestStrokes = 3;

/// Pairs each written tremolo start with the next stop of the same occurrence, part, voice and instrument, in
/// time order; an unmatched start or stop is reported.
std::vector<TremoloPair> pair_tremolos(RealizationRun& run) {
    std::vector<std::size_t> order(run.entries.size());
    std::iota(order.begin(), order.end(), 0);
    // Only the indices are sorted, so the entries keep their positions. The source breaks ties
    // between notes that start together, which gives the members of a chord a fixed order for
    // pairing.
    std::ranges::stable_sort(order, {}, [&](std::size_t position) {
        const PerformedNote& note = run.entries[position].note;
        return std::tie(note.occurrence, note.nominal_start, note.source);
    });
    std::map<PairingKey, std::deque<OpenStart>> open;
    std::vector<TremoloPair> pairs;
    for (std::size_t position : order) {
        const RealizedEntry& entry = run.entries[position];
        const PerformedNote& note = entry.note;
        // Tied notes and notes not of written origin take no part in pairing, and are passed over
        // without a finding.
        if (note.tie_member_count != 1 || note.lineage.origin != PerformanceNoteOrigin::Written) {
            continue;
        }
        const auto* written = run.written_note_of(entry);
        const auto tremolo = written ? written_tremolo(*written) : std::nullopt;
        if (!tremolo) {
            continue;
        }
        const PairingKey key{note.occurrence, note.part, note.group, note.instrument};
        const SourceId source = component_of(note.source, ComponentKind::Tremolo, tremolo->index);
        // A single tremolo matches neither branch and is left for the later walk.
        if (tremolo->type == notation::TremoloType::Start) {
            open[key].push_back({position, tremolo->marks, source});
        } else if (tremolo->type == notation::TremoloType::Stop) {
            auto queue = open.find(key);
            if (queue == open.end() || queue->second.empty()) {
                run.report(kTwoNoteFamily, "stop-without-start", source);
                continue;
            }
            // The oldest waiting start is taken first. When a chord A, B carries two starts and
            // the next chord C, D two stops, A pairs with C and B with D. The start is copied
            // because popping the queue destroys the element.
            const OpenStart start = queue->second.front();
            queue->second.pop_front();
            pairs.push_back({start.position, position, start.marks, tremolo->marks, start.source});
        }
    }
    for (const auto& [key, queue] : open) {
        for (const OpenStart& start : queue) {
            run.report(kTwoNoteFamily, "start-without-stop", start.source);
        }
    }
    return pairs;
}

/// The strokes of one pair, alternating from the first note over the two notes' time, appended to `strokes`
/// when the pair's window, pattern and counts are admitted; whether they were.
Realized<bool> realize_pair(RealizationRun& run, const TremoloPair& pair, RunningTotals& totals,
                            std::vector<RealizedEntry>& strokes) {
    const RealizedEntry& first = run.entries[pair.first];
    const RealizedEntry& second = run.entries[pair.second];
    // The times compared are the entries' current ones, after the grace and arpeggio passes. The
    // notes must touch exactly, since the strokes fill one unbroken window; a gap, an overlap or
    // unequal marks leave both as they are.
    if (pair.first_marks < 1 || pair.first_marks > kMostMarks || pair.first_marks != pair.second_marks ||
        first.note.end != second.note.start || !(first.note.start < second.note.end)) {
        run.report(kTwoNoteFamily, "invalid-pair-window", pair.source);
        return false;
    }
    const Ratio stroke = tremolo_stroke(pair.first_marks);
    // Two quarter notes with three marks give a window of 2 and a stroke of 1/8, hence 16 strokes.
    // A window of 5/4 with strokes of 1/2 rounds up to 3, the last one shortened to 1/4.
    const auto count = stroke_count(second.note.end - first.note.start, stroke);
    if (!count) {
        run.report(kTwoNoteFamily, "pattern-too-large", pair.source);
        return false;
    }
    // Not reported, because a short window is no error: two eighths with one mark give just 2
    // strokes.
    if (*count < kFewestStrokes) {
        return false;
    }
    const auto windows = tiled_pattern(first.note.start, second.note.end, stroke, *count);
    // Checking the last window is enough, as it starts latest; the count is at least 3 here, so
    // there is one.
    if (!run.starts_in_occurrence(second.note, windows.back().first)) {
        run.report(kTwoNoteFamily, "pattern-too-large", pair.source);
        return false;
    }
    // Counts the plan as if the two notes were already gone and the strokes in place. Each stroke
    // costs 2 associations: its tie member names the written notehead, while the stroke itself is
    // attributed to the tremolo.
    const RunningTotals counts = plus(
        less(totals, 2, first.ties.size() + second.ties.size(), entry_source_cost(first) + entry_source_cost(second)),
        *count, 2);
    if (!TRY(run.admit_counts(counts, pair.source))) {
        return false;
    }
    for (std::size_t i = 0; i < windows.size(); ++i) {
        // Even strokes copy the first note and odd ones the second, so an odd count ends on the
        // first note.
        const RealizedEntry& templ = i % 2 == 0 ? first : second;
        RealizedEntry entry{templ.note, {}};
        const auto [start, end] = windows[i];
        prepare_generated_slice(entry.note, start, end, PerformanceNoteOrigin::TwoNoteTremolo, pair.source, i,
                                i + 1 == windows.size());
        entry.ties.push_back({start, end, templ.note.source, templ.note.occurrence});
        strokes.push_back(std::move(entry));
    }
    // Totals change only on success, so a refused pair costs nothing and the next pair is measured
    // against the strokes already admitted.
    totals = counts;
    return true;
}

/// The run's entries without the consumed ones, in their order, then the strokes that replace them.
void replace_consumed(RealizationRun& run, const std::set<std::size_t>& consumed, std::vector<RealizedEntry>& strokes) {
    std::vector<RealizedEntry> kept;
    // The subtraction cannot wrap, because consumed is a set of distinct positions within the
    // entry list.
    kept.reserve(run.entries.size() - consumed.size() + strokes.size());
    for (std::size_t position = 0; position < run.entries.size(); ++position) {
        if (!consumed.contains(position)) {
            kept.push_back(std::move(run.entries[position]));
        }
    }
    // Appending puts the strokes out of time order, which is harmless because sealing sorts the
    // whole list.
    std::ranges::move(strokes, std::back_inserter(kept));
    run.entries = std::move(kept);
}

}  // namespace

Realized<void> realize_two_note_tremolos(RealizationRun& run) {
    const std::vector<TremoloPair> pairs = pair_tremolos(run);
    RunningTotals totals = run.totals();
    std::set<std::size_t> consumed;
    // Strokes gather in a separate list while the pairs are worked through, since changing the
    // run's entries here would invalidate the positions held by the remaining pairs.
    std::vector<RealizedEntry> strokes;
    for (const TremoloPair& pair : pairs) {
        if (consumed.contains(pair.first) || consumed.contains(pair.second)) {
            continue;
        }
        if (TRY(realize_pair(run, pair, totals, strokes))) {
            consumed.insert(pair.first);
            consumed.insert(pair.second);
        }
    }
    if (!consumed.empty()) {
        replace_consumed(run, consumed, strokes);
    }
    return {};
}

// Positions and totals are taken once, at construction, so the walk has to be built after the last
// pass that changes the entry list.
PatternWalk::PatternWalk(RealizationRun& run) : run_(run), totals_(run.totals()) {
    for (std::size_t position = 0; position < run.entries.size(); ++position) {
        const PerformedNote& note = run.entries[position].note;
        chords_[{note.occurrence, note.part, note.nominal_start, note.source.measure, note.source.event}].push_back(
            position);
    }
    if (!run.context.options.realize_ornaments) {
        return;
    }
    const auto& parts = run.context.score.parts;
    // Sized to the number of parts, so a part without key signatures still has an empty list at
    // its index.
    keys_.resize(parts.size());
    for (std::size_t p = 0; p < parts.size(); ++p) {
        for (std::size_t m = 0; m < parts[p].measures.size(); ++m) {
            const auto& events = parts[p].measures[m].events;
            for (std::size_t e = 0; e < events.size(); ++e) {
                // The stored pointer refers into the score, which therefore has to outlive the
                // walk.
                if (const auto* key = std::get_if<stavel_model::music::KeySignature>(&events[e].kind)) {
                    keys_[p].push_back({saturate32(m), saturate32(e), events[e].staff, key});
                }
            }
        }
    }
}

// Admits swapping one entry for `count` notes. The totals are updated at once, so a caller that is
// told true must go on to replace the entry, or later patterns are measured against notes that
// never reach the plan.
Realized<bool> PatternWalk::admit_replacement(std::size_t position, std::uint64_t count,
                                              std::uint64_t associations_per_note, const SourceId& source) {
    const RealizedEntry& entry = run_.entries[position];
    const RunningTotals counts =
        plus(less(totals_, 1, entry.ties.size(), entry_source_cost(entry)), count, associations_per_note);
    if (!TRY(run_.admit_counts(counts, source))) {
        return false;
    }
    totals_ = counts;
    return true;
}

// The pattern is only set aside, and the entry itself stays untouched. That keeps positions, and
// references to entries, valid for the rest of the walk.
void PatternWalk::replace(std::size_t position, std::vector<RealizedEntry> pattern) {
    run_.replacements[position] = std::move(pattern);
}

Realized<bool> PatternWalk::single_tremolo(std::size_t position) {
    constexpr std::string_view kFamily = "single-tremolo";
    const RealizedEntry& entry = run_.entries[position];
    const auto* written = run_.written_note_of(entry);
    const auto tremolo = written ? written_tremolo(*written) : std::nullopt;
    // Starts and stops answer false too, so a note of a two-note tremolo can still be offered an
    // ornament.
    if (!tremolo || tremolo->type != notation::TremoloType::Single) {
        return false;
    }
    if (!run_.context.options.realize_tremolos) {
        return true;
    }
    const PerformedNote& note = entry.note;
    if (tremolo->marks < 1 || tremolo->marks > kMostMarks) {
        run_.report(kFamily, "invalid-mark-count", note.source);
        return true;
    }
    const Ratio stroke = tremolo_stroke(tremolo->marks);
    const auto count = stroke_count(note.end - note.start, stroke);
    if (!count) {
        run_.report(kFamily, "pattern-too-large", note.source);
        return true;
    }
    // A note no longer than one stroke is already its own pattern: an eighth with one mark gives 1
    // and stays as written, without a finding.
    if (*count <= 1) {
        return true;
    }
    const auto windows = tiled_pattern(note.start, note.end, stroke, *count);
    if (!run_.starts_in_occurrence(note, windows.back().first)) {
        run_.report(kFamily, "pattern-too-large", note.source);
        return true;
    }
    // A refusal still answers true, so the note stays as written and does not fall back to an
    // ornament. As with a pair, each stroke costs one association for its tie member and one for
    // the tremolo.
    if (!TRY(admit_replacement(position, *count, 2, note.source))) {
        return true;
    }
    // Without a pitch list the strokes keep the pitch of the entry they are copied from.
    replace(position, generated_pattern(entry, windows, nullptr, PerformanceNoteOrigin::SingleTremolo,
                                        component_of(note.source, ComponentKind::Tremolo, tremolo->index)));
    return true;
}

}  // namespace stavel_performance::realization
