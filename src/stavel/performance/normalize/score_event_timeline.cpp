/*
 * Gathers references to score events in one list ordered by part, measure, onset and index, and
 * adds a second order that puts measure before part. When limits are set, only directions with
 * something to play take part, and their facts are added up across the whole score. A bounded map
 * does the sorting and trimming, so the scan order does not decide what is kept.
 */
#include "stavel/performance/normalize/score_event_timeline.h"

#include <algorithm>
#include <numeric>
#include <tuple>

#include "base/checked.h"
#include "stavel/performance/normalize/smallest_keys.h"

namespace stavel_performance::normalize {

namespace score = stavel_model::score;

std::uint64_t playback_facts(const score::DirectionMark& direction) {
    const auto& sound = direction.sound;
    std::uint64_t facts = sound.actions.size();
    for (bool given : {sound.dynamics.has_value(), sound.divisions.has_value(), sound.pan.has_value(),
                       sound.elevation.has_value(), sound.damper_pedal.has_value(), sound.soft_pedal.has_value(),
                       sound.sostenuto_pedal.has_value(), sound.swing.has_value(), sound.pizzicato.has_value()}) {
        facts += given ? 1 : 0;
    }
    for (const score::DirectionComponent& component : direction.components) {
        // A shown dynamics mark counts only when the sound element sets none: sound dynamics plus
        // one mark give 1, two marks alone give 2.
        if (std::holds_alternative<score::direction::Pedal>(component) ||
            std::holds_alternative<score::direction::Wedge>(component) ||
            (std::holds_alternative<score::direction::Dynamics>(component) && !sound.dynamics)) {
            ++facts;
        }
    }
    return facts;
}

namespace {

using EventKey = std::tuple<std::uint32_t, std::uint32_t, Ratio, std::uint32_t>;

}  // namespace

ScoreEventTimeline build_score_event_timeline(const score::Score& score, const NormalizationBounds& bounds) {
    SmallestKeys<EventKey, NormalizedScoreEventRef> kept(bounds.index_entries());
    std::uint64_t facts = 0;
    for (std::uint32_t p = 0; p < score.parts.size(); ++p) {
        const auto& measures = score.parts[p].measures;
        for (std::uint32_t m = 0; m < measures.size(); ++m) {
            const auto& events = measures[m].events;
            for (std::uint32_t e = 0; e < events.size(); ++e) {
                if (bounds.limits) {
                    const auto* direction = std::get_if<score::DirectionMark>(&events[e].kind);
                    const std::uint64_t own = direction ? playback_facts(*direction) : 0;
                    if (own == 0) {
                        continue;
                    }
                    facts = base::saturating_add(facts, own);
                }
                // The event index in the key keeps events with equal onsets apart; without it the
                // map would drop the later one.
                kept.insert({p, m, events[e].offset, e}, {p, m, e});
            }
        }
    }
    ScoreEventTimeline timeline;
    // Each direction counted has at least one fact, so a sum within the bound also means that the
    // map dropped no event.
    if (bounds.limits && facts > bounds.index_entries()) {
        timeline.overflow = facts;
    }
    std::vector<Ratio> onsets;
    for (const auto& [key, event] : kept.entries()) {
        timeline.events.push_back(event);
        onsets.push_back(std::get<2>(key));
    }
    timeline.by_measure.resize(timeline.events.size());
    std::iota(timeline.by_measure.begin(), timeline.by_measure.end(), 0);
    // Positions are sorted, with onsets taken from the parallel list because the references carry
    // none. For (part, measure) pairs (0,0), (0,1), (1,0) the result is 0, 2, 1.
    std::ranges::stable_sort(timeline.by_measure, {}, [&](std::uint32_t i) {
        const NormalizedScoreEventRef& event = timeline.events[i];
        return std::tuple(event.measure, event.part, onsets[i], event.event);
    });
    return timeline;
}

}  // namespace stavel_performance::normalize
