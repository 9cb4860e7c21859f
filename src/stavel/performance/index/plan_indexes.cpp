/*
 * Turns an assembled plan into flat lookup lists: note ids grouped by source, occurrence and part,
 * a tree over the notes for finding those active at a time, and one sorted list of timed events.
 * The groups are stored as start and count ranges into shared id lists. The source groups are
 * built first because their size enters the limit checks, which run before the other indexes are
 * built. The plan is only read, and a failed check or time conversion returns an error instead of
 * partial indexes.
 */
#include "stavel/performance/index/plan_indexes.h"

#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

#include "base/checked.h"
#include "stavel/performance/plan/performance_plan.h"

namespace stavel_performance::index {

using options::PlanResource;
using stavel_model::identity::SourceId;

namespace {

using CompileResult = base::Result<PlanIndexes, options::PerformanceCompileError>;

// Holds a value too large for 32 bits at the maximum, 4294967295, where a plain cast would wrap
// 4294967296 to 0.
std::uint32_t clamp32(std::uint64_t value) {
    return base::saturating_cast<std::uint32_t>(value);
}

/// Every note under each written member it joins and under the element it derives from, by source.
std::vector<std::pair<SourceId, std::uint32_t>> source_pairs(const plan::PerformancePlan& plan) {
    std::vector<std::pair<SourceId, std::uint32_t>> pairs;
    pairs.reserve(plan.tie_members.size() + plan.notes.size());
    for (const plan::PerformedNote& note : plan.notes) {
        // A note contributes tie members only if its id is its own position in `plan.notes`. If
        // positions 5 and 9 both carried id 5, only the note at 5 would pass. The bound test comes
        // first so that the subscript stays in range.
        const bool own = note.id < plan.notes.size() && &plan.notes[note.id] == &note;
        if (own && note.tie_member_start <= plan.tie_members.size()) {
            // The end is cut to the list: with 10 members, start 8 and count 5 yield members 8 and
            // 9. The sum is formed as `std::size_t`, not in the fields' own width.
            const std::size_t end = std::min<std::size_t>(plan.tie_members.size(),
                                                          std::size_t{note.tie_member_start} + note.tie_member_count);
            for (std::size_t m = note.tie_member_start; m < end; ++m) {
                pairs.emplace_back(plan.tie_members[m].source, note.id);
            }
        }
    }
    // Every note gets a pair for its lineage source, including those that failed the position test
    // above.
    for (const plan::PerformedNote& note : plan.notes) {
        pairs.emplace_back(note.lineage.source, note.id);
    }
    // Sorting by source and then id serves two steps: `unique` drops only adjacent duplicates, and
    // `build` collects runs of equal sources. A note whose tie member and lineage name the same
    // source appears twice before this and once after.
    std::ranges::sort(pairs);
    const auto [first, last] = std::ranges::unique(pairs);
    pairs.erase(first, last);
    return pairs;
}

// Adds up the entries in 64 bits with every step checked. With 10 notes, 2 occurrences, 10 tie
// members, 10 source notes, 1 control, 1 marker and no note index entries, the total is 2 + 60 +
// 10 + 10 + 1 + 1 = 84.
base::Result<std::uint64_t, options::PerformanceCompileError> index_entry_total(const plan::PerformancePlan& plan,
                                                                                std::uint64_t note_index_entries,
                                                                                std::size_t source_notes) {
    std::uint64_t total = note_index_entries;
    const auto note_entries = base::checked_mul<std::uint64_t>(6, plan.notes.size());
    // An overflow is remembered while the loop runs on with the last good total; that total is
    // never returned, because the flag turns the result into an error.
    bool overflowed = !note_entries;
    for (std::uint64_t part :
         {std::uint64_t{plan.occurrences.size()}, note_entries.value_or(0), std::uint64_t{plan.tie_members.size()},
          std::uint64_t{source_notes}, std::uint64_t{plan.controls.size()}, std::uint64_t{plan.markers.size()}}) {
        const auto sum = base::checked_add(total, part);
        overflowed = overflowed || !sum;
        total = sum.value_or(total);
    }
    if (overflowed) {
        return base::fail(options::PerformanceCompileError{
            options::compile_error::PlanAccountingOverflow{PlanResource::IndexEntries}});
    }
    return total;
}

/// A balanced tree in pre-order whose in-order walk is the note order, each node knowing the latest end below it.
std::optional<std::uint32_t> build_active_index(const plan::PerformancePlan& plan, std::size_t low, std::size_t high,
                                                std::vector<ActiveNode>& nodes) {
    // An empty range means no child and ends the recursion.
    if (low >= high) {
        return std::nullopt;
    }
    // For notes 0 to 4 the root is note 2, with 0 and 1 to its left and 3 and 4 to its right.
    // Halving the range keeps the recursion depth logarithmic.
    const std::size_t middle = low + (high - low) / 2;
    const plan::PerformedNote& note = plan.notes[middle];
    // The node's place is taken before the children are appended, which gives the pre-order layout
    // and puts the root at 0.
    const std::size_t at = nodes.size();
    nodes.push_back({std::nullopt, std::nullopt, note.end_ns, note.id});
    const auto left = build_active_index(plan, low, middle, nodes);
    const auto right = build_active_index(plan, middle + 1, high, nodes);
    // The reference is taken only after both recursive calls, since their `push_back` may move the
    // vector's storage; the index `at` stays valid.
    ActiveNode& node = nodes[at];
    node.left = left;
    node.right = right;
    // Both children are complete by now, so one level is enough: an own end of 50 with children at
    // 80 and 60 gives 80. A search can skip a subtree whose latest end lies before the time it
    // asks for.
    for (const auto& child : {left, right}) {
        if (child) {
            node.max_end_ns = std::max(node.max_end_ns, nodes[*child].max_end_ns);
        }
    }
    return clamp32(at);
}

// Notes already carry nanosecond times, while controls and markers have a qstamp that must first
// go through the clock. One failed conversion abandons the whole list.
base::Result<std::vector<PlanEventRef>, options::PerformanceCompileError> build_time_index(
    const plan::PerformancePlan& plan) {
    std::vector<PlanEventRef> events;
    events.reserve(2 * plan.notes.size() + plan.controls.size() + plan.markers.size());
    for (const plan::PerformedNote& note : plan.notes) {
        events.push_back({PlanEventKind::NoteEnd, note.id, note.end_ns, plan::EventOrderClass::NoteOff});
        events.push_back({PlanEventKind::NoteStart, note.id, note.start_ns, plan::EventOrderClass::NoteOn});
    }
    const tempo::PausedClock clock = tempo::PausedClock::prepare(plan.tempo_map, plan.pauses.view());
    const auto timed =
        [&](Ratio qstamp,
            plan::EventOrderClass order_class) -> base::Result<std::uint64_t, options::PerformanceCompileError> {
        auto time = clock.time_at(qstamp, order_class);
        if (!time) {
            return base::fail(options::PerformanceCompileError{options::compile_error::TempoMap{time.error()}});
        }
        return *time;
    };
    for (std::size_t j = 0; j < plan.controls.size(); ++j) {
        const plan::PerformedControl& control = plan.controls[j];
        events.push_back(
            {PlanEventKind::Control, clamp32(j), TRY(timed(control.qstamp, control.order_class)), control.order_class});
    }
    for (std::size_t j = 0; j < plan.markers.size(); ++j) {
        events.push_back({PlanEventKind::Marker, clamp32(j),
                          TRY(timed(plan.markers[j].qstamp, plan::EventOrderClass::Marker)),
                          plan::EventOrderClass::Marker});
    }
    // Equal times are settled by order class, then kind, then index, so the result does not depend
    // on the order of insertion. Class and kind compare by enumerator value, which makes the
    // declaration order of `PlanEventKind` part of the playing order.
    std::ranges::stable_sort(events, {}, [](const PlanEventRef& event) {
        return std::tuple(event.time_ns, static_cast<std::uint8_t>(event.order_class),
                          static_cast<std::uint8_t>(event.kind), event.index);
    });
    return events;
}

}  // namespace

CompileResult PlanIndexes::build(const plan::PerformancePlan& plan, const options::ResolvedPerformanceOptions& options,
                                 std::uint64_t note_index_entries) {
    PlanIndexes indexes;
    const auto pairs = source_pairs(plan);
    std::vector<SourceEntry> source_entries;
    std::vector<std::uint32_t> source_notes;
    source_notes.reserve(pairs.size());
    // The inner loop advances `i` and takes at least one pair, so the outer loop needs no step of
    // its own. Pairs (A,1), (A,4), (B,2) give the notes 1, 4, 2 with the ranges {0,2} for A and
    // {2,1} for B.
    for (std::size_t i = 0; i < pairs.size();) {
        const std::size_t start = source_notes.size();
        const SourceId& source = pairs[i].first;
        for (; i < pairs.size() && pairs[i].first == source; ++i) {
            source_notes.push_back(pairs[i].second);
        }
        source_entries.push_back({{clamp32(start), clamp32(source_notes.size() - start)}, source});
    }
    // Counted after duplicates are removed; a count equal to the limit still passes.
    const std::uint32_t association_limit = options.resource_limits.max_source_associations;
    if (source_notes.size() > association_limit) {
        return base::fail(
            options::resource_limit_error(PlanResource::SourceAssociations, association_limit, source_notes.size()));
    }
    const std::uint64_t total = TRY(index_entry_total(plan, note_index_entries, source_notes.size()));
    const std::uint32_t entry_limit = options.resource_limits.max_index_entries;
    if (total > entry_limit) {
        return base::fail(options::resource_limit_error(PlanResource::IndexEntries, entry_limit, total));
    }
    // The check above bounds the total by a 32-bit limit, so nothing is cut off here.
    indexes.index_entries = clamp32(total);

    std::vector<std::uint32_t> per_occurrence(plan.occurrences.size(), 0);
    std::vector<std::uint32_t> occurrence_notes;
    occurrence_notes.reserve(plan.notes.size());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> by_part;
    by_part.reserve(plan.notes.size());
    for (const plan::PerformedNote& note : plan.notes) {
        if (note.occurrence < per_occurrence.size()) {
            per_occurrence[note.occurrence] = base::saturating_add<std::uint32_t>(per_occurrence[note.occurrence], 1);
        }
        occurrence_notes.push_back(note.id);
        by_part.emplace_back(note.part, note.id);
    }
    // Running sums turn counts into ranges: 2, 0, 3 become {0,2}, {2,0}, {2,3}. An occurrence
    // without notes keeps its slot, so a range can be found by occurrence number.
    // `occurrence_notes` keeps plan order, so the ranges fit only if the plan stores its notes
    // grouped by ascending occurrence.
    std::vector<IndexRange> occurrence_ranges;
    occurrence_ranges.reserve(per_occurrence.size());
    std::uint32_t before = 0;
    for (std::uint32_t count : per_occurrence) {
        occurrence_ranges.push_back({before, count});
        before = base::saturating_add(before, count);
    }

    // Brings each part's notes together, in id order, for the run collection below. Unlike an
    // occurrence, a part without notes gets no entry, so entries must be looked up by their `part`
    // value, not by position.
    std::ranges::sort(by_part);
    std::vector<PartEntry> part_entries;
    std::vector<std::uint32_t> part_notes;
    part_notes.reserve(by_part.size());
    for (std::size_t i = 0; i < by_part.size();) {
        const std::size_t start = part_notes.size();
        const std::uint32_t part = by_part[i].first;
        for (; i < by_part.size() && by_part[i].first == part; ++i) {
            part_notes.push_back(by_part[i].second);
        }
        part_entries.push_back({{clamp32(start), clamp32(part_notes.size() - start)}, part});
    }

    std::vector<ActiveNode> nodes;
    nodes.reserve(plan.notes.size());
    // Stays empty for a plan without notes; otherwise it is 0.
    indexes.active_root = build_active_index(plan, 0, plan.notes.size(), nodes);
    indexes.time_index = SharedList(TRY(build_time_index(plan)));
    indexes.occurrence_ranges = SharedList(std::move(occurrence_ranges));
    indexes.occurrence_notes = SharedList(std::move(occurrence_notes));
    indexes.source_entries = SharedList(std::move(source_entries));
    indexes.source_notes = SharedList(std::move(source_notes));
    indexes.part_entries = SharedList(std::move(part_entries));
    indexes.part_notes = SharedList(std::move(part_notes));
    indexes.active_nodes = SharedList(std::move(nodes));
    return indexes;
}

}  // namespace stavel_performance::index
