/*
 * Answers when a position is played, and folds pauses into the stored segments. Queries start from
 * the base segments, which hold no pauses, and add the durations of the pauses that count; the
 * paused segments are a result and are not read back here. The pauses can be scanned per query or
 * summed beforehand in a `PausedClock`; both ways share one rule for which pauses count and add in
 * the same order, so that they agree to the nanosecond.
 */
#include "stavel/performance/tempo/tempo_map.h"

#include <algorithm>

#include "stavel/performance/tempo/exact_time.h"

namespace stavel_performance::tempo {
namespace {

constexpr std::string_view kUnrolledQstamp = "unrolled qstamp";
constexpr std::string_view kPauseQstamp = "expression pause qstamp";
constexpr std::string_view kPauseIntegration = "expression pause integration";
constexpr std::string_view kPauseMapIntegration = "expression pause map integration";

/// A pause at its own qstamp counts for every event except a release, unless it holds releases.
bool pause_counts(const plan::PerformancePause& pause, Ratio qstamp, plan::EventOrderClass order_class) {
    if (pause.qstamp < qstamp) {
        return true;
    }
    // With a plain pause at qstamp 4, a release at 4 is unaffected while other events at 4 wait
    // until the pause is over.
    return pause.qstamp == qstamp && (!plan::is_release_class(order_class) || pause.holds_release);
}

TempoResult<void> push_mapping_segment(std::vector<SegmentData>& segments, const SegmentData& base, Ratio from,
                                       Ratio to, const ExactRational& offset) {
    if (!(from < to)) {
        return {};
    }
    // Both ends take the same offset, so a pause at `to` is not in this piece; it shows as a gap
    // before the next one starts.
    const ExactRational start = TRY(mapping_time_at(base, from, offset));
    const ExactRational stop = TRY(mapping_time_at(base, to, offset));
    const std::uint64_t start_ns = TRY(start.rounded_ns());
    const std::uint64_t end_ns = TRY(stop.rounded_ns());
    segments.push_back({from, to, base.tempo, start_ns, end_ns, start});
    return {};
}

}  // namespace

std::vector<TempoSegment> tempo_segments_of(std::span<const SegmentData> segments) {
    std::vector<TempoSegment> result;
    result.reserve(segments.size());
    for (const SegmentData& segment : segments) {
        result.push_back({segment.start_qstamp, segment.end_qstamp, segment.tempo, segment.start_ns, segment.end_ns});
    }
    return result;
}

TempoResult<ExactRational> TempoMap::exact_time_at_qstamp(Ratio qstamp) const {
    if (base_segments.empty() || qstamp < Ratio() || horizon < qstamp) {
        return base::fail(tempo_error::OutOfRange{kUnrolledQstamp});
    }
    const auto segments = base_segments.view();
    // Segments exclude their end, so the bisection below would find none holding the horizon; it
    // is timed from the last one.
    if (qstamp == horizon) {
        return exact_time_at(segments.back(), qstamp);
    }
    // Finds the first segment starting after the qstamp, whose predecessor may hold it: with
    // starts 0, 4 and 8, qstamp 4 stops at 8 and steps back to 4.
    const auto after = std::ranges::upper_bound(segments, qstamp, {}, &SegmentData::start_qstamp);
    if (after == segments.begin() || !(qstamp < std::prev(after)->end_qstamp)) {
        return base::fail(tempo_error::OutOfRange{kUnrolledQstamp});
    }
    const SegmentData& segment = *std::prev(after);
    if (qstamp == segment.start_qstamp) {
        return segment.start_time;
    }
    return exact_time_at(segment, qstamp);
}

TempoResult<ExactRational> TempoMap::pause_duration(const plan::PerformancePause& pause) const {
    if (base_segments.empty()) {
        return base::fail(tempo_error::OutOfRange{kPauseQstamp});
    }
    // The tempo in force just before the pause: a pause on a tempo change lasts its length at the old tempo.
    const auto segments = base_segments.view();
    const auto first_at_or_after = std::ranges::lower_bound(segments, pause.qstamp, {}, &SegmentData::start_qstamp);
    // With 120 from 0 and 60 from 4, a pause of length 1 at 4 lasts 500,000,000 ns, not a full
    // second. A pause at the very start has nothing before it and takes the first tempo.
    const SegmentData& segment =
        first_at_or_after == segments.begin() ? segments.front() : *std::prev(first_at_or_after);
    return duration_ns(pause.length, segment.tempo);
}

TempoResult<std::uint64_t> TempoMap::time_at_qstamp_with_pauses(Ratio qstamp, plan::EventOrderClass order_class,
                                                                std::span<const plan::PerformancePause> pauses) const {
    const ExactRational base = TRY(exact_time_at_qstamp(qstamp));
    ExactRational offset;
    // Reads the parameter, which hides the member of the same name, and does not need it sorted.
    for (const plan::PerformancePause& pause : pauses) {
        if (pause_counts(pause, qstamp, order_class)) {
            offset = TRY(exact_sum(offset, TRY(pause_duration(pause)), kPauseIntegration));
        }
    }
    return TRY(exact_sum(base, offset, kPauseIntegration)).rounded_ns();
}

TempoResult<void> TempoMap::apply_pauses(std::span<const plan::PerformancePause> list) {
    if (base_segments.empty()) {
        if (list.empty()) {
            return {};
        }
        return base::fail(tempo_error::OutOfRange{kPauseQstamp});
    }
    std::vector<SegmentData> pieces;
    pieces.reserve(base_segments.size() + list.size());
    ExactRational offset;
    std::size_t next = 0;
    const auto pass_pause = [&]() -> TempoResult<void> {
        offset = TRY(exact_sum(offset, TRY(pause_duration(list[next])), kPauseMapIntegration));
        ++next;
        return {};
    };
    for (const SegmentData& segment : base_segments) {
        // Pauses on a boundary, several at one qstamp included, are added before the piece
        // starting there is timed.
        while (next < list.size() && list[next].qstamp == segment.start_qstamp) {
            TRY(pass_pause());
        }
        Ratio position = segment.start_qstamp;
        // Cuts the segment at pauses strictly inside it. For 0 to 8 at 120 with a pause of length
        // 1 at 4, the pieces run from 0 to 2,000,000,000 ns and from 2,500,000,000 to
        // 4,500,000,000 ns. A pause at the segment's end is left for the next segment or the last
        // loop.
        while (next < list.size() && position < list[next].qstamp && list[next].qstamp < segment.end_qstamp) {
            const Ratio at = list[next].qstamp;
            TRY(push_mapping_segment(pieces, segment, position, at, offset));
            TRY(pass_pause());
            position = at;
        }
        TRY(push_mapping_segment(pieces, segment, position, segment.end_qstamp, offset));
    }
    // Only pauses at the horizon remain; anything else is out of order, outside the map or a second pause inside
    // one segment.
    while (next < list.size()) {
        if (list[next].qstamp != horizon) {
            return base::fail(tempo_error::OutOfRange{kPauseQstamp});
        }
        TRY(pass_pause());
    }
    const ExactRational end = TRY(TRY(exact_time_at_qstamp(horizon)).add(offset));
    const std::uint64_t paused_end_ns = TRY(end.rounded_ns());

    // Nothing is stored until the steps that can return an error have passed, so a failed result
    // leaves the map as it was.
    end_ns = paused_end_ns;
    tempo_segments = SharedList(tempo_segments_of(pieces));
    segments = SharedList(std::move(pieces));
    pauses = SharedList(std::vector<plan::PerformancePause>(list.begin(), list.end()));
    return {};
}

PausedClock PausedClock::prepare(const TempoMap& map, std::span<const plan::PerformancePause> pauses) {
    PausedClock clock(map, pauses);
    if (!std::ranges::is_sorted(pauses, {}, &plan::PerformancePause::qstamp) || map.base_segments.empty()) {
        return clock;
    }
    clock.durations_.reserve(pauses.size());
    clock.offsets_before_.reserve(pauses.size() + 1);
    ExactRational offset;
    // Entry i is the sum of the first i durations, so there is one more entry than pauses:
    // durations 5 and 7 give 0, 5 and 12. The last entry serves a qstamp after all pauses.
    clock.offsets_before_.push_back(offset);
    for (const plan::PerformancePause& pause : pauses) {
        auto duration = map.pause_duration(pause);
        // A failed duration is passed on as `next`, so one test covers both failures.
        auto next = duration ? exact_sum(offset, *duration, kPauseIntegration) : duration;
        if (!next) {
            // Such a pause fails only the queries it counts for; the plain scan reports exactly those.
            clock.durations_.clear();
            clock.offsets_before_.clear();
            return clock;
        }
        offset = *next;
        clock.durations_.push_back(*duration);
        clock.offsets_before_.push_back(offset);
    }
    clock.prepared_ = true;
    return clock;
}

TempoResult<std::uint64_t> PausedClock::time_at(Ratio qstamp, plan::EventOrderClass order_class) const {
    if (!prepared_) {
        return map_->time_at_qstamp_with_pauses(qstamp, order_class, pauses_);
    }
    const ExactRational base = TRY(map_->exact_time_at_qstamp(qstamp));
    // The pauses before the qstamp all count, summed in list order as the scan sums them; those at it count by class.
    const auto at = std::ranges::lower_bound(pauses_, qstamp, {}, &plan::PerformancePause::qstamp);
    // For pauses at 4, 4 and 8, qstamp 8 starts at index 2 with the first two already summed;
    // qstamp 4 starts at index 0 with nothing, and the loop tests both pauses there.
    std::size_t index = static_cast<std::size_t>(at - pauses_.begin());
    ExactRational offset = offsets_before_[index];
    for (; index < pauses_.size() && pauses_[index].qstamp == qstamp; ++index) {
        if (pause_counts(pauses_[index], qstamp, order_class)) {
            offset = TRY(exact_sum(offset, durations_[index], kPauseIntegration));
        }
    }
    return TRY(exact_sum(base, offset, kPauseIntegration)).rounded_ns();
}

}  // namespace stavel_performance::tempo
