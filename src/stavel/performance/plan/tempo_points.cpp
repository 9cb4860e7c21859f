/*
 * Turns the directions met along the play order into an ordered, bounded list of tempo points. A
 * first walk offers each direction's tempo to a lane keyed by position and occurrence. A second
 * walk looks up standalone sound tempos in that lane and warns of those not kept; it has to come
 * second because the lane is settled only after the last offer. Conflicts are then reported while
 * the points are copied out, and an overflow after that. Plan validation runs the same computation
 * with diagnostics, usage and ledger of its own.
 */
#include "stavel/performance/plan/tempo_points.h"

#include <map>
#include <utility>

#include "base/checked.h"
#include "stavel/performance/diagnostic_severity.h"
#include "stavel/performance/plan/lane_conflict.h"
#include "stavel/performance/plan/pass_filter.h"
#include "stavel/performance/plan/played_events.h"

namespace stavel_performance::plan {

namespace score = stavel_model::score;
using stavel_model::identity::ComponentKind;

namespace {

/// (qstamp, attributed occurrence).
using TempoKey = std::pair<Ratio, std::uint32_t>;

// found_in differs from the point's occurrence when the direction was moved to the next one: it is
// then one lower.
struct TempoCandidate {
    TempoPoint point;
    std::uint32_t found_in = 0;  ///< the occurrence during whose walk the direction was met
};

SourceId tempo_source(const PlayedEvent& event) {
    return {event.part, event.measure, event.event, 0, ComponentKind::Tempo, 0};
}

/// A direction exactly at the end of its occurrence opens the next one.
TempoKey placed(const navigation::PlayOrder& order, const PlayedEvent& event) {
    const Ratio qstamp = event.qstamp();
    const navigation::MeasureOccurrence& walked = event.occurrence;
    // The last occurrence has no successor, so a direction at its end stays there. If occurrence 2
    // ends at 12, a direction at 12 gets (12, 3) when there are five occurrences and (12, 2) when
    // there are three. The index is widened first so that adding 1 cannot wrap.
    if (qstamp == walked.end && std::size_t{walked.index} + 1 < order.occurrences.size()) {
        return {qstamp, walked.index + 1};
    }
    return {qstamp, walked.index};
}

/// The tempo a direction sets on this pass, or none. A sound tempo limited to passes that exclude this one sets
/// none; a metronome mark ignores the pass list.
std::optional<Ratio> tempo_on_pass(const score::DirectionMark& direction, std::uint32_t pass) {
    if (!direction.semantic_tempo) {
        return std::nullopt;
    }
    const auto& tempo = *direction.semantic_tempo;
    // A pass list is met only by an answer of true; any other answer from the match drops the
    // sound tempo.
    if (tempo.source == score::TempoSource::Sound && direction.navigation.time_only &&
        strict_pass_match(*direction.navigation.time_only, pass) != true) {
        return std::nullopt;
    }
    return tempo.quarters_per_minute;
}

/// The reader makes a tempo event for a sound element written directly in a measure, just before the direction it
/// also makes of it: one without components, with the sound's tempo and no pass list.
bool is_standalone_sound_tempo(const score::Measure& measure, std::size_t event) {
    // The last event of a measure has no follower, and it is turned away here before the next
    // index is read.
    if (!std::holds_alternative<score::event::Tempo>(measure.events[event].kind) ||
        event + 1 >= measure.events.size()) {
        return false;
    }
    const score::Event& next = measure.events[event + 1];
    const auto* direction = std::get_if<score::DirectionMark>(&next.kind);
    return direction && direction->components.empty() && direction->semantic_tempo &&
           direction->semantic_tempo->source == score::TempoSource::Sound && !direction->navigation.time_only &&
           next.offset == measure.events[event].offset;
}

}  // namespace

std::vector<TempoPoint> collect_tempo(const score::Score& score, const navigation::PlayOrder& play_order,
                                      std::uint32_t limit, bool strict, PlanUsage& usage,
                                      DiagnosticCollector& diagnostics, ResourceOverflowLedger& ledger) {
    std::map<TempoKey, LaneGroup<TempoCandidate>> lane;
    bool overflowed = false;
    // Compares the tempo alone, because two directions that agree on it still differ in their
    // source.
    const auto same_tempo = [](const TempoCandidate& a, const TempoCandidate& b) {
        return a.point.tempo == b.point.tempo;
    };
    walk_played_events(score, play_order, [&](const PlayedEvent& event) {
        const auto* direction = std::get_if<score::DirectionMark>(&event.value.kind);
        if (!direction) {
            return;
        }
        const auto tempo = tempo_on_pass(*direction, event.occurrence.pass);
        if (!tempo) {
            return;
        }
        const SourceId source = tempo_source(event);
        // A zero tempo is warned about but still goes on to the lane, whereas a negative one is
        // dropped without a diagnostic. This keeps the rule that a point's tempo is not negative.
        if (tempo->num == 0) {
            push_plan_diagnostic(diagnostics, diagnostic_severity::kWarning, source, diagnostic::ZeroTempo{},
                                 DiagnosticCode::plain(diagnostic_code::kZeroTempo));
        } else if (tempo->num < 0) {
            return;
        }
        const TempoKey key = placed(play_order, event);
        TempoCandidate candidate{TempoPoint{key.second, source, key.first, *tempo}, event.occurrence.index};
        const std::size_t size =
            offer_to_lane(lane, key, candidate, event.part, same_tempo, SamePart::LaterWins, limit, overflowed);
        usage.tempo_points_peak = std::max(usage.tempo_points_peak, base::saturating_cast<std::uint32_t>(size));
    });

    walk_played_events(score, play_order, [&](const PlayedEvent& event) {
        const score::Measure& measure = score.parts[event.part].measures[event.measure];
        if (!is_standalone_sound_tempo(measure, event.event)) {
            return;
        }
        const auto found = lane.find(placed(play_order, event));
        // The key alone does not identify the direction: one at the end of occurrence 2 and one at
        // the start of occurrence 3 can share (12, 3). The part and the occurrence of the walk
        // tell them apart. The lookup uses the tempo event's own position, which works because the
        // paired direction has the same offset.
        const bool kept = found != lane.end() && found->second.kept_part == event.part &&
                          found->second.kept.found_in == event.occurrence.index;
        if (!kept) {
            push_plan_diagnostic(diagnostics, diagnostic_severity::kWarning, tempo_source(event),
                                 diagnostic::SoundTempoNotKept{},
                                 DiagnosticCode::plain(diagnostic_code::kSoundTempoNotKept));
        }
    });

    std::vector<TempoPoint> points;
    points.reserve(lane.size());
    for (auto& [key, group] : lane) {
        if (group.conflict) {
            // The conflicting candidate's source can be dereferenced because the first walk sets a
            // source on every candidate it builds.
            push_lane_conflict(diagnostics, "tempo", group.kept.point.qstamp, group.kept_part, group.conflict->second,
                               *group.conflict->first.point.source);
        }
        points.push_back(group.kept.point);
    }
    if (overflowed) {
        // The amount recorded is one more than the limit, not a count of all that was asked for.
        // It is computed in 64 bits so that the largest limit does not wrap to zero. In strict
        // mode the ledger alone carries the overflow.
        ledger.record(PlanResource::TempoPoints, limit, std::uint64_t{limit} + 1);
        if (!strict) {
            push_resource_limit_diagnostic(diagnostics, PlanResource::TempoPoints, limit, std::uint64_t{limit} + 1);
        }
    }
    return points;
}

std::vector<TempoPoint> expected_tempo_for_validation(const score::Score& score,
                                                      const navigation::PlayOrder& play_order,
                                                      const options::ResolvedPerformanceOptions& options) {
    // The limit and the strict flag come from the same options as the compile's, since a different
    // limit could keep a different set of points.
    DiagnosticCollector diagnostics(options.resource_limits.max_diagnostics, options.strict);
    ResourceOverflowLedger ledger;
    PlanUsage usage;
    return collect_tempo(score, play_order, options.resource_limits.max_tempo_points, options.strict, usage,
                         diagnostics, ledger);
}

}  // namespace stavel_performance::plan
