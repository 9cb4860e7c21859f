// The normalized performance: the first product of every compile, read by the plan, realization and validation
// stages only through its fields and the lookups below, each a binary search over one of its sorted index lists.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "stavel/model/source_id.h"
#include "stavel/performance/diagnostic.h"
#include "stavel/performance/normalized_records.h"
#include "stavel/performance/options/resource_limits.h"

namespace stavel_performance {

/// The limits a value was produced under, and whether they were strict.
struct ResourceBudget {
    options::PlanResourceLimits limits;
    bool strict = false;

    friend constexpr bool operator==(const ResourceBudget&, const ResourceBudget&) = default;
};

struct NormalizedPerformance {
    SharedList<NormalizedInstrument> instruments;       ///< part by part, in label order
    SharedList<std::uint32_t> instrument_order;         ///< positions in `instruments`, by (part, score-instrument id)
    SharedList<NormalizedNote> notes;                   ///< in note order
    SharedList<NormalizedTieMember> tie_members;        ///< note by note
    SharedList<NormalizedTieEdge> tie_edges;            ///< note by note
    SharedList<NormalizedScoreEventRef> score_events;   ///< by (part, measure, onset, event)
    SharedList<std::uint32_t> score_events_by_measure;  ///< positions in `score_events`, by (measure, part, ...)
    SharedList<MemberLocation> member_locations;        ///< one per tie member
    SharedList<NormalizedMemberProgram> member_programs;  ///< one per tie member
    SharedList<std::uint32_t> member_ids;                 ///< members by written position
    SharedList<std::uint32_t> route_member_ids;           ///< members by source, instrument and sounding pitch
    SharedList<std::uint32_t> acoustic_route_member_ids;  ///< members by source, instrument and acoustic pitch
    SharedList<std::uint32_t> chain_row_member_ids;       ///< members by part, measure and note
    SharedList<NormalizedChainRowRef> chain_rows;
    SharedList<NormalizedPassProgram> pass_programs;  ///< one per tie edge, member by member
    SharedList<std::uint32_t> pass_numbers;
    SharedList<PerformanceDiagnostic> diagnostics;
    stavel_model::identity::ScoreRevisionId revision;
    std::array<std::uint8_t, 32> source_fingerprint{};
    std::uint64_t model_warning_count = 0;
    std::uint64_t diagnostics_observed = 0;  ///< every diagnostic produced, kept or not
    std::optional<ResourceBudget> resource_limits;

    /// Whether a pass program sounds on a pass.
    [[nodiscard]] bool program_matches(const NormalizedPassProgram& program, std::uint32_t pass) const;

    /// The score events of one measure of one part, in (onset, event) order.
    [[nodiscard]] std::span<const NormalizedScoreEventRef> score_events_for(std::uint32_t part,
                                                                            std::uint32_t measure) const;

    /// The score events of one measure of every part, as positions in `score_events`, part by part.
    [[nodiscard]] std::span<const std::uint32_t> score_events_in_measure(std::uint32_t measure) const;

    /// The tie members of one measure of one part, in written order.
    [[nodiscard]] std::span<const std::uint32_t> member_ids_for(std::uint32_t part, std::uint32_t measure) const;

    /// The members with this source whose note plays this instrument and exactly this pitch, spelling included.
    [[nodiscard]] std::span<const std::uint32_t> route_member_ids_for(const SourceId& source, InstrumentId instrument,
                                                                      const SoundingPitch& pitch) const;

    /// The same, with the pitch compared without its spelling.
    [[nodiscard]] std::span<const std::uint32_t> acoustic_route_member_ids_for(const SourceId& source,
                                                                               InstrumentId instrument,
                                                                               const SoundingPitch& pitch) const;

    /// The position in `instrument_order` where (part, id) would stand; the caller takes the instrument there when
    /// its part and id are the ones asked for. An absent id sorts before every id.
    [[nodiscard]] std::size_t instrument_for_source(std::uint32_t part,
                                                    std::optional<std::string_view> score_instrument_id) const;

    /// The instrument of a part with exactly this optional score-instrument id, or none.
    [[nodiscard]] const NormalizedInstrument* find_instrument(
        std::uint32_t part, std::optional<std::string_view> score_instrument_id) const;

    /// Equal in what defines the normalization; the other lists are derived from these.
    [[nodiscard]] bool same_semantics(const NormalizedPerformance& other) const;
};

}  // namespace stavel_performance
