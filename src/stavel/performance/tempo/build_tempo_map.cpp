/*
 * Turns tempo points into timed segments in a fixed chain: occurrences and points are checked,
 * each qstamp gets one tempo, equal neighbours are merged, and the resulting spans are integrated
 * up to the horizon. Later steps lean on the checks: because the occurrences start at 0 and
 * enclose the points, no tempo lies before 0 and the first segment starts there. A running exact
 * time links the spans and is rounded only for the stored nanoseconds. The first error ends the
 * build, but warnings already sent to the sink stay sent.
 */
#include "stavel/performance/tempo/build_tempo_map.h"

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include "stavel/performance/diagnostic.h"
#include "stavel/performance/diagnostic_severity.h"

namespace stavel_performance::tempo {
namespace {

/// The codes of the tempo map's findings; both carry the tempo used.

struct Change {
    // The tempo holds from here to the next change, or to the horizon for the last one.
    Ratio qstamp;
    Ratio tempo;
};

// Occurrences must be numbered 0, 1, 2 and so on, begin at 0, have a positive length and each
// start where the one before ended. Spans 0 to 4 and 4 to 7 pass; 0 to 4 and 5 to 7 fail at index
// 1.
TempoResult<void> check_occurrences(std::span<const navigation::MeasureOccurrence> occurrences) {
    Ratio previous_end;
    for (std::size_t i = 0; i < occurrences.size(); ++i) {
        const navigation::MeasureOccurrence& occurrence = occurrences[i];
        // Clamping first keeps the narrowing cast from wrapping a huge position round to a small
        // index.
        const auto position = static_cast<std::uint32_t>(std::min<std::size_t>(i, UINT32_MAX));
        if (occurrence.index != position || occurrence.start != previous_end || !(occurrence.start < occurrence.end)) {
            return base::fail(tempo_error::InvalidOccurrenceOrder{occurrence.index});
        }
        previous_end = occurrence.end;
    }
    return {};
}

TempoResult<void> check_tempo_points(std::span<const navigation::MeasureOccurrence> occurrences,
                                     std::span<const plan::TempoPoint> points) {
    for (const plan::TempoPoint& point : points) {
        const std::uint32_t k = point.occurrence;
        if (k >= occurrences.size() || occurrences[k].index != k) {
            return base::fail(tempo_error::UnknownOccurrence{k});
        }
        // Both ends are allowed, so a point on the closing barline, where the next occurrence
        // starts, is still accepted.
        if (point.qstamp < occurrences[k].start || occurrences[k].end < point.qstamp) {
            return base::fail(tempo_error::QstampOutsideOccurrence{k, point.qstamp});
        }
    }
    return {};
}

PerformanceDiagnostic tempo_diagnostic(DiagnosticKind kind, DiagnosticCode code,
                                       std::optional<stavel_model::identity::SourceId> source) {
    return {std::move(kind), code, source, diagnostic_severity::kWarning, diagnostic_stage::kTempoMap};
}

/// One tempo per qstamp: zero tempi replaced (or refused), negative ones refused; among points at one qstamp the
/// last in (qstamp, occurrence, source) order wins.
TempoResult<std::map<Ratio, Ratio>> resolve_tempos(std::span<const plan::TempoPoint> points, bool strict_tempo,
                                                   TempoDiagnosticSink& sink) {
    std::vector<const plan::TempoPoint*> sorted;
    sorted.reserve(points.size());
    for (const plan::TempoPoint& point : points) {
        sorted.push_back(&point);
    }
    // Stability settles full ties by input order: since later points overwrite earlier ones, the
    // last one given wins.
    std::ranges::stable_sort(sorted, [](const plan::TempoPoint* a, const plan::TempoPoint* b) {
        return std::tie(a->qstamp, a->occurrence, a->source) < std::tie(b->qstamp, b->occurrence, b->source);
    });
    std::map<Ratio, Ratio> tempos;
    std::optional<Ratio> previous;
    for (const plan::TempoPoint* point : sorted) {
        Ratio tempo = point->tempo;
        if (tempo.num < 0) {
            return base::fail(tempo_error::Overflow{"negative tempo"});
        }
        if (tempo.num == 0) {
            if (strict_tempo) {
                return base::fail(tempo_error::ZeroTempo{point->occurrence, point->qstamp, point->source});
            }
            // The tempo before is that of the preceding point in sorted order, even one at the
            // same qstamp: 90 followed by 0 at qstamp 4 leaves 90 there.
            if (previous) {
                tempo = *previous;
                sink.emit(tempo_diagnostic(diagnostic::ZeroTempoReplaced{tempo},
                                           DiagnosticCode::with_length(diagnostic_code::kReplacedByPrevious, tempo),
                                           point->source));
            } else {
                tempo = kDefaultTempo;
                sink.emit(tempo_diagnostic(diagnostic::ZeroTempoReplaced{tempo},
                                           DiagnosticCode::with_length(diagnostic_code::kDefaultTempo, tempo),
                                           point->source));
            }
        }
        // Storing the replaced value lets a run of zeros inherit it: 90, 0, 0 becomes 90, 90, 90.
        previous = tempo;
        tempos.insert_or_assign(point->qstamp, tempo);
    }
    return tempos;
}

/// The tempo changes from qstamp 0 on: a default tempo in front when the score sets none at its start, repeated
/// tempi merged so they never split a segment.
std::vector<Change> effective_tempos(const std::map<Ratio, Ratio>& tempos, TempoDiagnosticSink& sink) {
    std::vector<Change> changes;
    changes.reserve(tempos.size() + 1);
    if (tempos.empty() || Ratio() < tempos.begin()->first) {
        sink.emit(tempo_diagnostic(diagnostic::DefaultInitialTempo{kDefaultTempo},
                                   DiagnosticCode::with_length(diagnostic_code::kDefaultTempo, kDefaultTempo),
                                   std::nullopt));
        changes.push_back({Ratio(), kDefaultTempo});
    }
    for (const auto& [qstamp, tempo] : tempos) {
        // Comparing with the last kept change drops repeats: 120 at 0, 120 at 4 and 90 at 8 leave
        // changes at 0 and 8.
        if (changes.empty() || changes.back().tempo != tempo) {
            changes.push_back({qstamp, tempo});
        }
    }
    return changes;
}

// `time` enters as the exact time of the first change and leaves as that of the horizon. With 120
// from 0, 60 from 4 and a horizon of 6, both spans last 2,000,000,000 ns and `time` ends at
// 4,000,000,000.
TempoResult<std::vector<SegmentData>> integrate(const std::vector<Change>& changes, Ratio horizon,
                                                ExactRational& time) {
    std::vector<SegmentData> segments;
    segments.reserve(changes.size());
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const Ratio start = changes[i].qstamp;
        const Ratio end = i + 1 < changes.size() ? changes[i + 1].qstamp : horizon;
        // A change exactly at the horizon covers nothing, and `duration_ns` would refuse its zero
        // length.
        if (!(start < end)) {
            continue;
        }
        const Ratio delta = TRY(checked_ratio_sub(end, start, "tempo span duration"));
        const ExactRational duration = TRY(duration_ns(delta, changes[i].tempo));
        const ExactRational next = TRY(exact_sum(time, duration, "absolute tempo integration"));
        // Rounding the running sum, not each duration, keeps rounding errors from piling up and
        // makes one segment's end equal the next one's start.
        const std::uint64_t start_ns = TRY(time.rounded_ns());
        const std::uint64_t end_ns = TRY(next.rounded_ns());
        segments.push_back({start, end, changes[i].tempo, start_ns, end_ns, time});
        time = next;
    }
    return segments;
}

}  // namespace

TempoResult<TempoMap> build_tempo_map(std::span<const navigation::MeasureOccurrence> occurrences,
                                      std::span<const plan::TempoPoint> tempo_points, Ratio horizon, bool strict_tempo,
                                      TempoDiagnosticSink& sink) {
    if (occurrences.empty()) {
        if (tempo_points.empty() && horizon == Ratio()) {
            return TempoMap{};
        }
        return base::fail(tempo_error::OutOfRange{"tempo lane"});
    }
    TRY(check_occurrences(occurrences));
    TRY(check_tempo_points(occurrences, tempo_points));
    const Ratio occurrence_end = occurrences.back().end;
    if (horizon < occurrence_end) {
        return base::fail(tempo_error::OutOfRange{"tempo integration horizon"});
    }
    const std::map<Ratio, Ratio> tempos = TRY(resolve_tempos(tempo_points, strict_tempo, sink));
    const std::vector<Change> changes = effective_tempos(tempos, sink);
    ExactRational time;
    std::vector<SegmentData> segments = TRY(integrate(changes, horizon, time));

    std::vector<OccurrenceData> occurrence_data;
    occurrence_data.reserve(occurrences.size());
    for (const navigation::MeasureOccurrence& occurrence : occurrences) {
        occurrence_data.push_back({occurrence.start, occurrence.end, occurrence.index, occurrence.measure});
    }
    TempoMap map;
    map.end_ns = TRY(time.rounded_ns());
    // This copy must be taken before the next line moves `segments` away.
    map.tempo_segments = SharedList(tempo_segments_of(segments));
    map.base_segments = SharedList(std::move(segments));
    // No pauses are applied yet, so both lists agree; `apply_pauses` later replaces this one and
    // keeps the base.
    map.segments = map.base_segments;
    map.occurrences = SharedList(std::move(occurrence_data));
    map.occurrence_end = occurrence_end;
    map.horizon = horizon;
    return map;
}

}  // namespace stavel_performance::tempo
