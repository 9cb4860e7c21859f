/*
 * Turns a recorded reference performance into a plan in ticks: tempo changes, queues of played
 * notes, earliest onsets and pedal movements. The recording's timeline is first cleaned and
 * shifted, then blended with the conductor's tempo according to intensity. Recorded times are
 * placed in the score through the unblended timeline after subtracting the same offset, while the
 * tempo list comes from the blended one.
 */
#include "quova/performer/reference.h"

#include <algorithm>
#include <cmath>

#include "base/checked.h"
#include "base/invariant.h"

namespace quova_performer::reference {

namespace {

// Points closer than these in either quarters or seconds are treated as one, which keeps slopes
// finite and above zero.
constexpr double kDistinctQuarters = 0.000000001;
constexpr double kDistinctSeconds = 0.000001;
constexpr double kFallbackSecondsPerQuarter = 0.5;
constexpr double kFlattestSlope = 0.000000001;

std::uint64_t tick_of(double quarters, double tpq) {
    return base::saturating_cast<std::uint64_t>(std::fmax(std::round(quarters * tpq), 0.0));
}

// Seconds per quarter between points j and j + 1; j + 1 must exist and the two quarters must
// differ.
double slope(const std::vector<TimelinePoint>& p, std::size_t j) {
    return (p[j + 1].seconds - p[j].seconds) / (p[j + 1].quarter - p[j].quarter);
}

}  // namespace

double Timeline::seconds_at(double q) const {
    const std::size_t n = points.size();
    base::invariant(n >= 2, "a timeline is read through at least two points");
    auto after = std::ranges::upper_bound(points, q, {}, &TimelinePoint::quarter);
    const std::size_t i = after == points.begin() ? 0 : static_cast<std::size_t>(after - points.begin()) - 1;
    // The last point has no segment after it, so it borrows the one before. Positions outside the
    // points are extrapolated: through (0, 0), (4, 2) and (8, 6), quarter 10 falls at 6 + 2 * 1 =
    // 8 seconds.
    const std::size_t j = std::min(i, n - 2);
    return points[i].seconds + (q - points[i].quarter) * slope(points, j);
}

double Timeline::quarter_at(double s) const {
    const std::size_t n = points.size();
    base::invariant(n >= 2, "a timeline is read through at least two points");
    auto after = std::ranges::upper_bound(points, s, {}, &TimelinePoint::seconds);
    const std::size_t i = after == points.begin() ? 0 : static_cast<std::size_t>(after - points.begin()) - 1;
    const std::size_t j = std::min(i, n - 2);
    // The floor on the slope prevents a division by zero where a blended timeline stands still or
    // runs backwards.
    return points[i].quarter + (s - points[i].seconds) / std::fmax(slope(points, j), kFlattestSlope);
}

std::vector<std::pair<double, std::uint32_t>> Timeline::tempo_changes(std::size_t first, std::size_t last) const {
    const std::size_t n = points.size();
    base::invariant(n >= 2, "a timeline is read through at least two points");
    std::vector<std::pair<double, std::uint32_t>> changes;
    for (std::size_t i = first; i < last && i < n; ++i) {
        const std::size_t j = std::min(i, n - 2);
        // Seconds per quarter become whole microseconds per quarter, the unit of a MIDI tempo: 0.5
        // gives 500000. The clamp comes before the cast so that the value fits.
        const double usec =
            std::clamp(std::round(1'000'000.0 * slope(points, j)), 1.0, static_cast<double>(smf_tempo::kLargestTempo));
        changes.emplace_back(points[i].quarter, static_cast<std::uint32_t>(usec));
    }
    return changes;
}

std::pair<Timeline, double> ReferencePerformance::normalized() const {
    std::vector<TimelinePoint> finite;
    for (const TimelinePoint& p : timeline.points) {
        if (std::isfinite(p.quarter) && std::isfinite(p.seconds)) {
            finite.push_back(p);
        }
    }
    std::ranges::stable_sort(finite, base::FloatTotalLess{}, &TimelinePoint::quarter);
    Timeline kept;
    for (const TimelinePoint& p : finite) {
        // A point has to advance in both score and time over the last one kept, so a point that
        // jumps back in time is dropped rather than bending the line.
        if (kept.points.empty() || (p.quarter > kept.points.back().quarter + kDistinctQuarters &&
                                    p.seconds > kept.points.back().seconds + kDistinctSeconds)) {
            kept.points.push_back(p);
        }
    }
    double offset = 0.0;
    if (!kept.points.empty()) {
        const TimelinePoint& first = kept.points.front();
        const double m = kept.points.size() >= 2 ? slope(kept.points, 0) : kFallbackSecondsPerQuarter;
        // The offset is the time at which the first segment, extended, reaches quarter 0. A first
        // point at quarter 2 and 3.0 seconds with slope 0.5 gives 2.0, and the point moves to 1.0.
        // Callers must take the same offset from other recorded times.
        offset = first.seconds - first.quarter * m;
    }
    for (TimelinePoint& p : kept.points) {
        p.seconds -= offset;
    }
    return {std::move(kept), offset};
}

bool ReferencePlan::plays_part(std::size_t part) const {
    return std::ranges::find(piano_parts, part) != piano_parts.end();
}

std::optional<ReferencePlan> ReferencePlan::make(const ReferencePerformance& reference,
                                                 const smf_tempo::TempoList& conductor, double tpq, double intensity) {
    auto [timeline, offset] = reference.normalized();
    const std::size_t n = timeline.points.size();
    if (n < 2) {
        return std::nullopt;
    }
    // Between the file's own timing (intensity 0) and the pianist's (1).
    Timeline blended = timeline;
    for (TimelinePoint& p : blended.points) {
        const double own = smf_tempo::seconds_at_tick(conductor, tpq, std::fmax(p.quarter * tpq, 0.0));
        p.seconds = own + intensity * (p.seconds - own);
    }

    ReferencePlan plan;
    plan.piano_parts = reference.piano_parts;
    // The last point is left out because no segment starts there.
    auto changes = blended.tempo_changes(0, n - 1);
    for (std::size_t i = 0; i < changes.size(); ++i) {
        // The first tempo is moved to tick 0 so that music before the first point has one too.
        const double quarter = i == 0 ? 0.0 : changes[i].first;
        plan.tempo.push_back({tick_of(quarter, tpq), changes[i].second});
    }

    std::vector<const ReferenceNote*> by_onset;
    by_onset.reserve(reference.notes.size());
    for (const ReferenceNote& note : reference.notes) {
        by_onset.push_back(&note);
    }
    // Sorting by onset first means that repeated plays of the same written note queue up in the
    // order they were played.
    std::ranges::stable_sort(by_onset, base::FloatTotalLess{}, &ReferenceNote::onset);
    for (const ReferenceNote* note : by_onset) {
        const double written = note->quarter;
        const double played = timeline.quarter_at(note->onset - offset);
        // Only part of the deviation is kept: written at 4.0, played at 4.2, intensity 0.5 gives
        // 4.1, or tick 1968 at 480 a quarter.
        const double onset_quarter = written + intensity * (played - written);
        const double release_quarter = timeline.quarter_at(note->release - offset);
        const double onset_seconds = blended.seconds_at(onset_quarter);
        // A release that falls before the blended onset is held at the onset, and the tick step
        // below then gives the note at least one tick.
        const double end_seconds = onset_seconds + std::fmax(blended.seconds_at(release_quarter) - onset_seconds, 0.0);
        const double end_quarter = blended.quarter_at(end_seconds);
        const std::uint64_t onset_tick = tick_of(onset_quarter, tpq);
        const std::uint64_t release_tick = std::max(tick_of(end_quarter, tpq), onset_tick + 1);
        // The key uses the written tick, not the played one, so a note can be looked up by its
        // place in the score.
        plan.queues[{note->part, tick_of(written, tpq), note->pitch}].push_back(
            {onset_tick, release_tick, note->velocity});
    }
    for (const auto& [key, queue] : plan.queues) {
        if (!plan.plays_part(key.part)) {
            continue;
        }
        for (const ReferenceOnset& played : queue) {
            auto [it, inserted] = plan.onset_map.try_emplace(key.tick, played.onset);
            if (!inserted) {
                // When several notes share a written tick, as in a chord, the earliest played
                // onset stands for it.
                it->second = std::min(it->second, played.onset);
            }
        }
    }
    for (const ReferencePedal& pedal : reference.pedals) {
        // Pedal times go through the recording's own timeline and aren't weighted by intensity;
        // 127 is the highest MIDI controller value.
        plan.pedals.emplace_back(tick_of(timeline.quarter_at(pedal.time - offset), tpq),
                                 std::min<std::uint8_t>(pedal.value, 127));
    }
    return plan;
}

}  // namespace quova_performer::reference
