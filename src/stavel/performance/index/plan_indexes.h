// The lookup structures that travel with a plan: notes by occurrence, source and part, the notes sounding at a
// time, and every timed event in playing order.
#pragma once

#include <cstdint>
#include <optional>

#include "base/result.h"
#include "stavel/model/source_id.h"
#include "stavel/performance/options/compile_error.h"
#include "stavel/performance/options/performance_options.h"
#include "stavel/performance/plan/event_order_class.h"
#include "stavel/performance/shared_list.h"

namespace stavel_performance::plan {
struct PerformancePlan;
}  // namespace stavel_performance::plan

namespace stavel_performance::index {

struct IndexRange {
    std::uint32_t start = 0;
    std::uint32_t count = 0;

    friend constexpr bool operator==(const IndexRange&, const IndexRange&) = default;
};

struct SourceEntry {
    IndexRange notes;  ///< into `source_notes`
    stavel_model::identity::SourceId source;

    friend constexpr bool operator==(const SourceEntry&, const SourceEntry&) = default;
};

struct PartEntry {
    IndexRange notes;  ///< into `part_notes`
    std::uint32_t part = 0;

    friend constexpr bool operator==(const PartEntry&, const PartEntry&) = default;
};

/// One node of the active-note tree: its in-order walk is the plan's note order.
struct ActiveNode {
    std::optional<std::uint32_t> left;
    std::optional<std::uint32_t> right;
    std::uint64_t max_end_ns = 0;  ///< the latest end in its subtree
    std::uint32_t note = 0;

    friend constexpr bool operator==(const ActiveNode&, const ActiveNode&) = default;
};

enum class PlanEventKind : std::uint8_t { Control, NoteEnd, NoteStart, Marker };

struct PlanEventRef {
    PlanEventKind kind = PlanEventKind::Control;
    std::uint32_t index = 0;  ///< in the plan's controls or markers, or the note's id
    std::uint64_t time_ns = 0;
    plan::EventOrderClass order_class = plan::EventOrderClass::Control;

    friend constexpr bool operator==(const PlanEventRef&, const PlanEventRef&) = default;
};

struct PlanIndexes {
    std::optional<std::uint32_t> active_root;
    SharedList<IndexRange> occurrence_ranges;
    SharedList<std::uint32_t> occurrence_notes;
    SharedList<SourceEntry> source_entries;
    SharedList<std::uint32_t> source_notes;
    SharedList<PartEntry> part_entries;
    SharedList<std::uint32_t> part_notes;
    SharedList<ActiveNode> active_nodes;
    SharedList<PlanEventRef> time_index;
    std::uint32_t index_entries = 0;

    /// Every list empty, no root.
    [[nodiscard]] static PlanIndexes empty() { return {}; }

    /// The indexes of an assembled plan whose note times are set. Fails, in every mode, when the notes' source
    /// associations or the plan's index entries exceed their limits, or a control or marker has no time.
    [[nodiscard]] static base::Result<PlanIndexes, options::PerformanceCompileError> build(
        const plan::PerformancePlan& plan, const options::ResolvedPerformanceOptions& options,
        std::uint64_t note_index_entries);

    friend bool operator==(const PlanIndexes&, const PlanIndexes&) = default;
};

}  // namespace stavel_performance::index
