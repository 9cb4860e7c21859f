// The walk that the point collectors share: every occurrence of the play order that is what it claims to be, every
// part's copy of its written measure, every event of that measure in stored order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "stavel/model/ratio.h"
#include "stavel/model/score.h"
#include "stavel/model/time.h"
#include "stavel/performance/navigation/play_order.h"

namespace stavel_performance::plan {

using stavel_model::ratio::Ratio;

/// Whole notes from a measure start as quarter notes; an offset that cannot be converted counts as 0.
[[nodiscard]] inline Ratio qstamp_offset(Ratio whole_notes) {
    return stavel_model::time::whole_notes_to_qstamps(whole_notes).value_or(Ratio());
}

/// The occurrence stored at its own index is this one.
[[nodiscard]] inline bool is_genuine(const navigation::PlayOrder& order, const navigation::MeasureOccurrence& o) {
    return o.index < order.occurrences.size() && order.occurrences[o.index] == o;
}

/// The occurrence was reached by a jump forward past written measures, as into a second ending or a coda: the one
/// played before it is an earlier written measure than the one written just before it.
[[nodiscard]] inline bool entered_by_forward_jump(std::span<const navigation::MeasureOccurrence> occurrences,
                                                  const navigation::MeasureOccurrence& o) {
    return o.index > 0 && o.index <= occurrences.size() &&
           std::uint64_t{occurrences[o.index - 1].measure} + 1 < o.measure;
}

/// One event met on the walk.
struct PlayedEvent {
    const navigation::MeasureOccurrence& occurrence;
    std::uint32_t part = 0;
    std::uint32_t measure = 0;
    std::uint32_t event = 0;  ///< its position in the measure, clamped to the largest u32
    const stavel_model::score::Event& value;

    /// The event's place on the unrolled timeline.
    [[nodiscard]] Ratio qstamp() const { return occurrence.start + qstamp_offset(value.offset); }
};

/// Calls `visit(const PlayedEvent&)` for every event of every genuine occurrence, lane by lane in the play order's
/// lane order; lanes naming a missing part or measure are skipped.
template <class Visit>
void walk_played_events(const stavel_model::score::Score& score, const navigation::PlayOrder& order, Visit&& visit) {
    for (const navigation::MeasureOccurrence& occurrence : order.occurrences) {
        if (!is_genuine(order, occurrence)) {
            continue;
        }
        for (const navigation::MeasureLane& lane : order.lanes_of(occurrence.measure)) {
            if (lane.part >= score.parts.size() || lane.measure >= score.parts[lane.part].measures.size()) {
                continue;
            }
            const auto& events = score.parts[lane.part].measures[lane.measure].events;
            for (std::size_t e = 0; e < events.size(); ++e) {
                const auto index = static_cast<std::uint32_t>(std::min<std::size_t>(e, UINT32_MAX));
                visit(PlayedEvent{occurrence, lane.part, lane.measure, index, events[e]});
            }
        }
    }
}

}  // namespace stavel_performance::plan
