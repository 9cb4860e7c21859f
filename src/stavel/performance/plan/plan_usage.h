// Work statistics of one compile, kept with the plan; not part of its identity.
#pragma once

#include <cstdint>

namespace stavel_performance::plan {

/// Every entry starts at zero; counters saturate and a peak only rises.
struct PlanUsage {
    std::uint64_t note_index_entries = 0;
    std::uint64_t index_check_members_seen = 0;
    std::uint64_t route_order_members_seen = 0;
    std::uint64_t route_order_terminals = 0;
    std::uint64_t chain_members_seen = 0;
    std::uint64_t chain_members_placed = 0;
    std::uint64_t chains_summarized = 0;
    std::uint64_t tie_list_members_seen = 0;
    std::uint64_t open_tie_entries_examined = 0;
    std::uint64_t open_tie_entries_stale = 0;
    std::uint64_t sound_changes_offered = 0;
    std::uint32_t diagnostics_offered = 0;
    std::uint32_t open_pedal_lines_peak = 0;
    std::uint32_t pending_controls_peak = 0;
    std::uint32_t retained_controls_peak = 0;
    std::uint32_t tempo_points_peak = 0;
    std::uint32_t meter_points_peak = 0;
    std::uint32_t marker_groups_peak = 0;
    std::uint32_t marker_candidates_peak = 0;
    std::uint32_t live_notes_peak = 0;
    std::uint32_t note_builders_peak = 0;
    std::uint32_t live_tie_members_peak = 0;
    std::uint32_t chain_selection_peak = 0;

    friend constexpr bool operator==(const PlanUsage&, const PlanUsage&) = default;
};

}  // namespace stavel_performance::plan
