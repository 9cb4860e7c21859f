// The checks of the plan's timeline: tempo, meter and key points and markers sorted, inside their occurrences and
// justified by the score, and a tempo map that is contiguous, ends where it must and equals one rebuilt from the
// plan.
#include <algorithm>
#include <tuple>

#include "stavel/model/source_id.h"
#include "stavel/performance/plan/markers.h"
#include "stavel/performance/plan/tempo_points.h"
#include "stavel/performance/tempo/build_tempo_map.h"
#include "stavel/performance/tempo/tempo_diagnostic_sink.h"
#include "stavel/performance/validation/plan_checks.h"

namespace stavel_performance::validation {

using options::PlanInvariant;
using stavel_model::identity::ComponentKind;

namespace {

/// The occurrence of a point, or the violation of a missing one or a point outside it.
template <class Point>
Checked point_in_occurrence(const plan::PerformancePlan& plan, const Point& point, std::size_t index,
                            const std::optional<SourceId>& source) {
    // Checked before the lookup below because the index comes from the plan itself. A plan without
    // occurrences therefore refuses its first point here. Callers index `plan.occurrences` with
    // the same number once this has returned nothing, so it has to run before they do.
    if (point.occurrence >= plan.occurrences.size()) {
        return violation(PlanInvariant::LaneOccurrenceReference, index, source);
    }
    const navigation::MeasureOccurrence& occurrence = plan.occurrences[point.occurrence];
    // Both ends are inclusive: an occurrence from 4 to 8 takes points at 4 and at 8 but not at 9.
    // A point on a shared barline fits either neighbour, and its `occurrence` field settles which
    // one it belongs to.
    if (point.qstamp < occurrence.start || occurrence.end < point.qstamp) {
        return violation(PlanInvariant::ControlOccurrenceOwnership, index, source);
    }
    return std::nullopt;
}

/// The entry's offset places it at `qstamp` in the occurrence.
bool placed_at(const AuthorityEntry& entry, const navigation::MeasureOccurrence& occurrence, Ratio qstamp) {
    // Entry offsets count whole notes and occurrences count quarters, hence the conversion. An
    // offset of 1/2 in an occurrence starting at 8 lands on 10. The comparison is exact, with no
    // tolerance.
    return occurrence.start + quarters(entry.offset) == qstamp;
}

/// Some entry of the source of kind `Kind`, placed in the point's own occurrence of the source's measure, accepts
/// the point.
template <class Kind, class Accepts>
bool justified_in_occurrence(const SourceAuthority& authority, const SourceId& source,
                             const navigation::MeasureOccurrence& occurrence, Ratio qstamp, Accepts accepts) {
    // An offset only has meaning within its own measure. Without this test an entry could match at
    // the same distance into an unrelated measure. Every repeat of the right measure still
    // qualifies, since only the measure is compared.
    if (occurrence.measure != source.measure) {
        return false;
    }
    // A source may carry entries of several kinds; those of another kind give a null pointer and
    // are passed over. A source with no entries justifies nothing.
    return std::ranges::any_of(authority.entries_for(source), [&](const AuthorityEntry& entry) {
        const auto* kind = std::get_if<Kind>(&entry.kind);
        return kind && placed_at(entry, occurrence, qstamp) && accepts(*kind);
    });
}

bool owns_source(const navigation::MeasureOccurrence& occurrence, const SourceId& source) {
    // A part label source is tied to the very first occurrence, so a repeat of measure 0 does not
    // own it. Any other source is owned by each occurrence of its measure.
    if (source.component == ComponentKind::PartLabel) {
        return occurrence.index == 0 && occurrence.measure == 0;
    }
    return source.measure == occurrence.measure;
}

}  // namespace

// Works in two stages: the whole list must equal one recomputed from the score, play order and
// options, then each point is checked alone for order, occurrence and a matching score entry. The
// first failure is returned.
Checked validate_tempo(const plan::PerformancePlan& plan, const SourceAuthority& authority,
                       const navigation::PlayOrder& play_order) {
    const std::vector<plan::TempoPoint> expected =
        plan::expected_tempo_for_validation(authority.score(), play_order, plan.options);
    const auto points = plan.tempo_points.view();
    // The size test comes first because this form of `std::equal` takes no end for the second
    // range and would read past a shorter `expected`.
    if (points.size() != expected.size() || !std::equal(points.begin(), points.end(), expected.begin())) {
        // `mismatch` stops at the end of the shorter list. With three points that match the first
        // three of four expected, `at` is 3, one past the last point, so no source can be
        // reported.
        const auto [differs, _] = std::ranges::mismatch(points, expected);
        const std::size_t at = static_cast<std::size_t>(differs - points.begin());
        return violation(PlanInvariant::SourceReference, at,
                         at < points.size() ? points[at].source : std::optional<SourceId>());
    }
    for (std::size_t i = 0; i < points.size(); ++i) {
        const plan::TempoPoint& point = points[i];
        if (i > 0) {
            const plan::TempoPoint& previous = points[i - 1];
            const auto key = [](const plan::TempoPoint& p) { return std::tie(p.qstamp, p.occurrence, p.source); };
            // An absent source sorts before any present one. Equal keys pass when there is a
            // source, but a second sourceless point at the same place is refused.
            if (key(point) < key(previous) ||
                (!point.source && point.qstamp == previous.qstamp && point.occurrence == previous.occurrence)) {
                return violation(PlanInvariant::DeterministicTempoOrder, i, point.source);
            }
        }
        if (auto outside = point_in_occurrence(plan, point, i, point.source)) {
            return outside;
        }
        // The lambda below dereferences the source, so this has to come first.
        if (!point.source) {
            return violation(PlanInvariant::SourceReference, i);
        }
        const navigation::MeasureOccurrence& occurrence = plan.occurrences[point.occurrence];
        const auto accepts_in = [&](const navigation::MeasureOccurrence& placed) {
            return justified_in_occurrence<authority::Tempo>(
                authority, *point.source, placed, point.qstamp, [&](const authority::Tempo& tempo) {
                    // The pass list counts only when `passes_apply` is set; otherwise it is
                    // ignored, even if present.
                    return tempo.tempo == point.tempo &&
                           (!tempo.passes_apply || authority_pass_matches(tempo.passes, occurrence.pass));
                });
        };
        bool justified = accepts_in(occurrence);
        // A tempo written at the very end of a measure takes effect at the start of the next occurrence.
        if (!justified && point.occurrence > 0) {
            const navigation::MeasureOccurrence& previous = plan.occurrences[point.occurrence - 1];
            // For example, a tempo at offset 1 in a measure running from 0 to 4 falls on 4, and a
            // point at 4 in the next occurrence is accepted through it. The two occurrences must
            // touch.
            justified = point.qstamp == occurrence.start && occurrence.start == previous.end && accepts_in(previous);
        }
        // Zero gets through here, whereas `validate_tempo_map` demands a tempo above zero for each
        // segment.
        if (!justified || point.tempo.num < 0) {
            return violation(PlanInvariant::SourceReference, i, point.source);
        }
    }
    return std::nullopt;
}

Checked validate_meter(const plan::PerformancePlan& plan, const SourceAuthority& authority) {
    const auto points = plan.meter_points.view();
    for (std::size_t i = 0; i < points.size(); ++i) {
        const plan::MeterPoint& point = points[i];
        const auto key = [](const plan::MeterPoint& p) { return std::tie(p.qstamp, p.occurrence, p.source); };
        if (i > 0 && key(point) < key(points[i - 1])) {
            return violation(PlanInvariant::DeterministicMeterOrder, i, point.source);
        }
        if (auto outside = point_in_occurrence(plan, point, i, point.source)) {
            return outside;
        }
        const navigation::MeasureOccurrence& occurrence = plan.occurrences[point.occurrence];
        // Signatures are compared by value, so the plan's copy need not be the score's own object.
        if (!justified_in_occurrence<authority::Meter>(
                authority, point.source, occurrence, point.qstamp,
                [&](const authority::Meter& meter) { return *meter.time_signature == point.time_signature; })) {
            return violation(PlanInvariant::SourceReference, i, point.source);
        }
        // The check above already requires the measures to agree, so this can fail only for a part
        // label source outside the first occurrence, such as one restated when measure 0 repeats.
        if (!owns_source(occurrence, point.source)) {
            return violation(PlanInvariant::SourceOccurrenceOwnership, i, point.source);
        }
    }
    return std::nullopt;
}

Checked validate_keys(const plan::PerformancePlan& plan, const SourceAuthority& authority) {
    const auto points = plan.key_points.view();
    for (std::size_t i = 0; i < points.size(); ++i) {
        const plan::KeyPoint& point = points[i];
        // Part comes before source, so simultaneous key changes are grouped by part.
        const auto key = [](const plan::KeyPoint& p) { return std::tie(p.qstamp, p.occurrence, p.part, p.source); };
        if (i > 0 && key(point) < key(points[i - 1])) {
            return violation(PlanInvariant::DeterministicKeyOrder, i, point.source);
        }
        if (auto outside = point_in_occurrence(plan, point, i, point.source)) {
            return outside;
        }
        const navigation::MeasureOccurrence& occurrence = plan.occurrences[point.occurrence];
        if (!justified_in_occurrence<authority::Key>(authority, point.source, occurrence, point.qstamp,
                                                     [&](const authority::Key& key_entry) {
                                                         // A point without a signature is refused before the
                                                         // pointer is followed.
                                                         return point.key_signature &&
                                                                *key_entry.key_signature == *point.key_signature;
                                                     }) ||
            point.part != point.source.part) {
            return violation(PlanInvariant::SourceReference, i, point.source);
        }
    }
    return std::nullopt;
}

Checked validate_markers(const plan::PerformancePlan& plan, const SourceAuthority& authority) {
    const auto markers = plan.markers.view();
    // Ties at one moment are ordered by lane name, not by the order of the kinds. The source's
    // measure is left out because the later checks require it to match the occurrence.
    const auto key = [](const plan::PerformanceMarker& m) {
        return std::tuple(m.qstamp, m.occurrence, plan::lane_name(m.kind), m.source.part, m.source.event,
                          m.source.ordinal);
    };
    for (std::size_t i = 0; i < markers.size(); ++i) {
        const plan::PerformanceMarker& marker = markers[i];
        if (i > 0 && key(marker) < key(markers[i - 1])) {
            return violation(PlanInvariant::DeterministicMarkerOrder, i, marker.source);
        }
        if (auto outside = point_in_occurrence(plan, marker, i, marker.source)) {
            return outside;
        }
        const navigation::MeasureOccurrence& occurrence = plan.occurrences[marker.occurrence];
        if (!justified_in_occurrence<authority::Marker>(
                authority, marker.source, occurrence, marker.qstamp,
                [&](const authority::Marker& entry) {
                    // A marker with the pass list "2" is accepted in an occurrence of pass 2 and
                    // refused in one of pass 1.
                    return entry.kind == marker.kind && authority_pass_matches(entry.passes, occurrence.pass);
                }) ||
            !owns_source(occurrence, marker.source)) {
            return violation(PlanInvariant::SourceReference, i, marker.source);
        }
    }
    return std::nullopt;
}

// Tests the map's shape first, so that a failure there can name a segment, and only then compares
// it with a full rebuild.
Checked validate_tempo_map(const plan::PerformancePlan& plan) {
    const tempo::TempoMap& map = plan.tempo_map;
    const auto segments = map.segments.view();
    if (plan.occurrences.empty()) {
        if (!segments.empty() || map.occurrence_end != Ratio()) {
            return violation(PlanInvariant::TempoMapEndpoint, 0);
        }
    }
    Ratio previous_end;
    std::uint64_t previous_ns = 0;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const tempo::SegmentData& segment = segments[i];
        // Positions must join exactly: 0 to 4 then 4 to 8 passes, while 0 to 4 then 5 to 8 fails
        // at index 1. Nanoseconds must only not run backwards, so a gap in time between segments
        // is allowed.
        if (segment.start_qstamp != previous_end || !(segment.start_qstamp < segment.end_qstamp) ||
            segment.tempo.num <= 0 || segment.start_ns < previous_ns || segment.end_ns < segment.start_ns) {
            return violation(PlanInvariant::TempoMapSegmentOrder, i);
        }
        previous_end = segment.end_qstamp;
        previous_ns = segment.end_ns;
    }
    if (plan.occurrences.empty()) {
        return std::nullopt;
    }
    const Ratio occurrence_end = plan.occurrences[plan.occurrences.size() - 1].end;
    // Notes may ring past the last barline. With the last occurrence ending at 16 and a note at
    // 18, the segments must reach 18 while `occurrence_end` stays 16.
    Ratio required = occurrence_end;
    for (const plan::PerformedNote& note : plan.notes) {
        required = std::max(required, note.end);
    }
    // Emptiness is tested first because `back()` needs an element. The map's `end_ns` may lie
    // beyond the last segment's.
    if (segments.empty() || map.occurrence_end != occurrence_end || segments.back().end_qstamp != required ||
        segments.back().end_ns > map.end_ns) {
        return violation(PlanInvariant::TempoMapEndpoint, segments.size());
    }
    // Only the rebuilt map matters here, so whatever the builder reports is dropped.
    tempo::DiscardingSink discard;
    auto rebuilt = tempo::build_tempo_map(plan.occurrences.view(), plan.tempo_points.view(), required,
                                          plan.options.strict_tempo, discard);
    // The pauses go in before the comparison because the plan's map is expected to contain them. A
    // failed build stops the chain before `rebuilt` is dereferenced.
    if (!rebuilt || !rebuilt->apply_pauses(plan.pauses.view()) || !(*rebuilt == map)) {
        return violation(PlanInvariant::TempoMapAuthority, 0);
    }
    return std::nullopt;
}

}  // namespace stavel_performance::validation
