// The explicit bounds of a compile: one maximum per bounded collection of a plan, and the three maxima that keep
// the expansion of repeats and jumps finite even for a score that loops forever.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace stavel_performance::options {

/// The bounded collections of a plan, in the order in which every table of limits lists them.
enum class PlanResource : std::uint8_t {
    Instruments,
    Notes,
    TieMembers,
    Controls,
    TempoPoints,
    MeterPoints,
    Markers,
    Diagnostics,
    SourceAssociations,
    IndexEntries,
};

inline constexpr std::size_t kPlanResourceCount = 10;

/// "Instruments", "Notes", ... as in the error texts.
[[nodiscard]] std::string_view resource_name(PlanResource resource);

/// One maximum per `PlanResource`; the defaults are those a compile uses when the options give none.
struct PlanResourceLimits {
    std::uint32_t max_instruments = 65'536;
    std::uint32_t max_notes = 4'000'000;
    std::uint32_t max_tie_members = 8'000'000;
    std::uint32_t max_controls = 8'000'000;
    std::uint32_t max_tempo_points = 1'000'000;
    std::uint32_t max_meter_points = 1'000'000;
    std::uint32_t max_markers = 2'000'000;
    std::uint32_t max_diagnostics = 2'000'000;
    std::uint32_t max_source_associations = 32'000'000;
    std::uint32_t max_index_entries = 32'000'000;

    /// The maximum of one resource.
    [[nodiscard]] std::uint32_t limit(PlanResource resource) const;

    friend constexpr bool operator==(const PlanResourceLimits&, const PlanResourceLimits&) = default;
};

/// Which expansion maximum was reached.
enum class ExpansionLimit : std::uint8_t { MeasureVisits, Occurrences, Transitions };

/// "MeasureVisits", "Occurrences" or "Transitions".
[[nodiscard]] std::string_view limit_name(ExpansionLimit limit);

/// Every visit of a measure, every played occurrence and every move between measures counts against its maximum.
struct ExpansionLimits {
    std::uint32_t max_measure_visits = 1'000'000;
    std::uint32_t max_occurrences = 1'000'000;
    std::uint32_t max_transitions = 1'000'000;

    friend constexpr bool operator==(const ExpansionLimits&, const ExpansionLimits&) = default;
};

/// `ExpansionLimits { max_measure_visits: 1000000, max_occurrences: 1000000, max_transitions: 1000000 }`.
[[nodiscard]] std::string debug_text_of(const ExpansionLimits& limits);

}  // namespace stavel_performance::options
