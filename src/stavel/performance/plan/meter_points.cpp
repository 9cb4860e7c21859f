/*
 * Gathers the played time signatures in one walk, merging them into a map keyed by time and
 * occurrence, then moves the survivors into a list. Merging and trimming during the walk keep the
 * map near the limit, while conflicts wait until the kept parts are final.
 */
#include "stavel/performance/plan/meter_points.h"

#include <map>
#include <utility>

#include "base/checked.h"
#include "stavel/performance/plan/lane_conflict.h"
#include "stavel/performance/plan/played_events.h"

namespace stavel_performance::plan {

std::vector<MeterPoint> collect_meter(const stavel_model::score::Score& score, const navigation::PlayOrder& play_order,
                                      std::uint32_t limit, bool strict, PlanUsage& usage,
                                      DiagnosticCollector& diagnostics, ResourceOverflowLedger& ledger) {
    std::map<std::pair<Ratio, std::uint32_t>, LaneGroup<MeterPoint>> lane;
    bool overflowed = false;
    // Compares the signature alone: the source names the part, so whole points from two parts
    // would never match.
    const auto same_meter = [](const MeterPoint& a, const MeterPoint& b) {
        return a.time_signature == b.time_signature;
    };
    walk_played_events(score, play_order, [&](const PlayedEvent& event) {
        const auto* time = std::get_if<stavel_model::music::TimeSignature>(&event.value.kind);
        if (!time) {
            return;
        }
        const Ratio qstamp = event.qstamp();
        MeterPoint point{event.occurrence.index,
                         SourceId{event.part, event.measure, event.event, 0,
                                  stavel_model::identity::ComponentKind::TimeSignature, 0},
                         qstamp, *time};
        // When one part writes 3/4 and then 4/4 at the same key, 4/4 stays and no conflict arises.
        const std::size_t size = offer_to_lane(lane, std::pair(qstamp, event.occurrence.index), std::move(point),
                                               event.part, same_meter, SamePart::LaterWins, limit, overflowed);
        usage.meter_points_peak = std::max(usage.meter_points_peak, base::saturating_cast<std::uint32_t>(size));
    });

    std::vector<MeterPoint> points;
    points.reserve(lane.size());
    for (auto& [key, group] : lane) {
        if (group.conflict) {
            // Reads the kept point, so it must run before the move below.
            push_lane_conflict(diagnostics, "meter", group.kept.qstamp, group.kept_part, group.conflict->second,
                               group.conflict->first.source);
        }
        points.push_back(std::move(group.kept));
    }
    if (overflowed) {
        // The true total is unknown after trimming, so limit + 1 is recorded, computed in 64 bits
        // to avoid wrapping.
        ledger.record(PlanResource::MeterPoints, limit, std::uint64_t{limit} + 1);
        if (!strict) {
            push_resource_limit_diagnostic(diagnostics, PlanResource::MeterPoints, limit, std::uint64_t{limit} + 1);
        }
    }
    return points;
}

}  // namespace stavel_performance::plan
