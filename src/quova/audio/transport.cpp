/*
 * Works out which tempo and meter apply at a frame and reports the frames in a block where either
 * changes. Both block walkers follow one path: they find the tempo and meter boundaries that lie
 * strictly inside the block, visit the block's start and then those frames in order, compute the
 * transport afresh at each, and report only what differs from the caller's last-sent record. That
 * record carries over from block to block, so blocks have to be walked in playing order, with a
 * reset after a jump. The meter lists must be sorted by tick, because every lookup is a binary
 * search.
 */
#include "quova/audio/transport.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace quova_audio::transport {

namespace {

constexpr std::uint32_t kDefaultMicrosPerQuarter = 500'000;

std::uint64_t tick_from_float(double tick) {
    if (!std::isfinite(tick) || tick <= 0.0) {
        return 0;
    }
    if (tick >= 18446744073709551616.0) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return static_cast<std::uint64_t>(tick);
}

// The result is used as a divisor as well as a factor, so 0 is read as 1.
double quarter(std::uint16_t ticks_per_quarter) {
    return static_cast<double>(std::max<std::uint16_t>(ticks_per_quarter, 1));
}

// Compares with the room left above `start`, since the sum itself could wrap.
std::uint64_t saturating_end(std::uint64_t start, std::uint64_t frames) {
    return frames > std::numeric_limits<std::uint64_t>::max() - start ? std::numeric_limits<std::uint64_t>::max()
                                                                      : start + frames;
}

/// Reports a change of tempo and then of meter against what was last sent.
template <class OnTempo, class OnMeter>
void report_changes(const BlockTransport& now, std::uint32_t offset, LastSentTransport& last, OnTempo on_tempo,
                    OnMeter on_meter) {
    // Tempos are compared by bit pattern, so even the smallest difference counts as a change. The
    // separate flag is needed because a pattern of 0 is itself a valid number, 0.0.
    std::uint64_t bits = std::bit_cast<std::uint64_t>(now.tempo_bpm);
    if (!last.tempo_known || bits != last.tempo_bits) {
        last.tempo_bits = bits;
        last.tempo_known = true;
        on_tempo(now.tempo_bpm, offset);
    }
    // A fresh record holds 0/0, which cannot equal a computed meter, as those are at least 1; the
    // first visit therefore reports the meter, even 4/4.
    if (now.numerator != last.numerator || now.denominator != last.denominator) {
        last.numerator = now.numerator;
        last.denominator = now.denominator;
        on_meter(now.numerator, now.denominator, offset);
    }
}

/// Visits the block's start and then every boundary of two sorted lists of frames, tempo first at a tie.
template <class TempoFrames, class MeterFrames, class Visit>
void visit_boundaries(std::uint64_t start, const TempoFrames& tempo_frames, const MeterFrames& meter_frames,
                      Visit visit) {
    // The start is visited even when no boundary follows; this is how a fresh or reset record gets
    // its first report.
    visit(start);
    std::size_t t = 0;
    std::size_t m = 0;
    while (t < tempo_frames.size() || m < meter_frames.size()) {
        // An ordinary merge of two sorted lists. A frame present in both is visited twice, but the
        // second visit finds the values already recorded and reports nothing.
        if (m >= meter_frames.size() || (t < tempo_frames.size() && tempo_frames[t] <= meter_frames[m])) {
            visit(tempo_frames[t++]);
        } else {
            visit(meter_frames[m++]);
        }
    }
}

/// A fixed run of frames without allocation: the boundaries found by a filter over an index range.
template <class FrameOf>
struct FrameRun {
    std::size_t first = 0;
    std::size_t last = 0;  // exclusive
    FrameOf frame_of;
    [[nodiscard]] std::size_t size() const { return last - first; }
    std::uint64_t operator[](std::size_t i) const { return frame_of(first + i); }
};

// Keeps the boundaries after `start` and before `end`; the start is left out because it is visited
// on its own. Boundaries at frames 0, 100 and 200 with the block [0, 200) leave only index 1.
template <class FrameOf>
FrameRun<FrameOf> boundaries_between(std::size_t count, std::uint64_t start, std::uint64_t end, FrameOf frame_of) {
    // Boundary frames are non-decreasing with the index, so two binary searches bound the run.
    auto first_after = [&](std::uint64_t frame) {
        std::size_t lo = 0;
        std::size_t hi = count;
        while (lo < hi) {
            std::size_t mid = lo + (hi - lo) / 2;
            std::uint64_t value = frame_of(mid);
            if (value <= frame) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        return lo;
    };
    auto first_at_or_after = [&](std::uint64_t frame) {
        std::size_t lo = 0;
        std::size_t hi = count;
        while (lo < hi) {
            std::size_t mid = lo + (hi - lo) / 2;
            if (frame_of(mid) < frame) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        return lo;
    };
    std::size_t first = first_after(start);
    // In an empty block that sits on a boundary, the first search passes the boundary and the
    // second stops on it, so the end would fall below the start and the unsigned size would wrap.
    // The maximum makes the run empty instead.
    std::size_t last = std::max(first, first_at_or_after(end));
    return {first, last, frame_of};
}

}  // namespace

TempoContext TempoContext::constant(double bpm) {
    std::uint32_t micros = kDefaultMicrosPerQuarter;
    if (std::isfinite(bpm) && bpm > 0.0) {
        // 128 BPM gives 468,750 microseconds. The lower clamp matters as much as the upper: a
        // value rounded to 0 would be dropped by the beat clock, which would then run at its
        // default.
        double value = std::round(60'000'000.0 / bpm);
        micros = static_cast<std::uint32_t>(std::clamp(value, 1.0, 4'294'967'295.0));
    }
    TempoContext context;
    context.tempos.push_back({0, micros});
    context.ticks_per_quarter = 480;
    return context;
}

tempo::BeatClock TempoContext::clock() const {
    return tempo::BeatClock::from_tempo_map(tempos, quarter(ticks_per_quarter));
}

BlockTransport meter_at(std::span<const MeterPoint> meters, std::uint64_t tick) {
    auto after = std::ranges::upper_bound(meters, tick, {}, &MeterPoint::tick);
    // Starts as 4/4 at 120 BPM. Only the meter is settled here; the functions that report a tempo
    // overwrite it afterwards.
    BlockTransport transport;
    if (after != meters.begin()) {
        const MeterPoint& point = *std::prev(after);
        transport.numerator = std::max<std::uint32_t>(point.numerator, 1);
        transport.denominator = std::max<std::uint32_t>(point.denominator, 1);
    }
    return transport;
}

BlockTransport transport_for_block(const tempo::BeatClock& clock, std::span<const MeterPoint> meters,
                                   std::uint16_t ticks_per_quarter, std::uint64_t frame, std::uint32_t sample_rate) {
    // Frame 72,000 at 48,000 Hz is 1.5 seconds; at 2 beats a second that is beat 3, or tick 1,440
    // at 480 ticks a quarter, where the meter is looked up.
    double seconds =
        std::max(static_cast<double>(frame) / static_cast<double>(std::max<std::uint32_t>(sample_rate, 1)), 0.0);
    const tempo::Segment& segment = clock.segment_at_seconds(seconds);
    double bpm = segment.beats_per_second * 60.0;
    if (!std::isfinite(bpm) || bpm <= 0.0) {
        bpm = 120.0;
    }
    double beat = segment.start_beat + (seconds - segment.start_seconds) * segment.beats_per_second;
    BlockTransport transport = meter_at(meters, tick_from_float(beat * quarter(ticks_per_quarter)));
    transport.tempo_bpm = bpm;
    return transport;
}

BlockTransport effective_transport_for_frame(const effective_clock::EffectiveClock& clock,
                                             std::span<const MeterPoint> meters, std::uint16_t ticks_per_quarter,
                                             std::uint64_t frame) {
    double beat = clock.beat_at_frame(frame);
    BlockTransport transport = meter_at(meters, tick_from_float(beat * quarter(ticks_per_quarter)));
    // Not-a-number has no place in the ordering that the segment search relies on, so it is
    // replaced by beat 0, as are negative beats.
    double sanitized = std::isfinite(beat) ? std::max(beat, 0.0) : 0.0;
    // The authored tempo scaled by the clock's speed: 120 BPM at a speed of 0.5 is reported as 60.
    transport.tempo_bpm = clock.authored().segment_at_beat(sanitized).beats_per_second * 60.0 * clock.speed();
    return transport;
}

// Bars are counted from the meter point in force, or from quarter 0 in 4/4 before the first one.
// Take 6/8 starting at tick 960 with 480 ticks a quarter: the meter starts at quarter 2 and a bar
// lasts 3 quarters, so position 9 is 2 whole bars in and its bar starts at quarter 8.
MusicalPosition musical_position_command(std::span<const MeterPoint> meters, std::uint16_t ticks_per_quarter,
                                         std::uint32_t offset, double quarter_notes) {
    double position = std::isfinite(quarter_notes) && quarter_notes >= 0.0 ? quarter_notes : 0.0;
    double per_quarter = quarter(ticks_per_quarter);
    double at_tick = position * per_quarter;
    double meter_start = 0.0;
    double numerator = 4.0;
    double denominator = 4.0;
    // The last meter point whose tick is not after the position, compared as floats.
    auto after =
        std::ranges::upper_bound(meters, at_tick, {}, [](const MeterPoint& p) { return static_cast<double>(p.tick); });
    if (after != meters.begin()) {
        const MeterPoint& point = *std::prev(after);
        meter_start = static_cast<double>(point.tick) / per_quarter;
        // Neither value may be 0: the denominator is divided by just below, and a numerator of 0
        // would give a bar of length 0, which is also a divisor.
        numerator = std::max<std::uint8_t>(point.numerator, 1);
        denominator = std::max<std::uint8_t>(point.denominator, 1);
    }
    double bar = numerator * (4.0 / denominator);
    double bar_start = meter_start + bar * std::floor(std::max((position - meter_start) / bar, 0.0));
    // The minimum keeps floating-point rounding from placing the start of the bar after the
    // position itself.
    return {position, std::min(bar_start, position), offset};
}

void for_each_transport_command(const tempo::BeatClock& clock, std::span<const MeterPoint> meters,
                                std::uint16_t ticks_per_quarter, std::uint64_t start_frame, std::uint64_t frames,
                                std::uint32_t sample_rate, LastSentTransport& last,
                                const std::function<void(std::uint32_t offset)>& consumer) {
    std::uint64_t end = saturating_end(start_frame, frames);
    std::span<const tempo::Segment> crossed = clock.crossed_segments(start_frame, end, sample_rate);
    auto tempo_frame = [&](std::size_t i) {
        // The same product and rounding that `crossed_segments` uses, so these frames lie inside
        // the block and no second search is needed.
        return tempo::frames_from_float(crossed[i].start_seconds * static_cast<double>(sample_rate));
    };
    FrameRun<decltype(tempo_frame)> tempo_run{0, crossed.size(), tempo_frame};
    double per_quarter = quarter(ticks_per_quarter);
    // Runs the clock backwards, from tick to beat to seconds to frame: at a steady 2 beats a
    // second, beat 4 is 2 seconds, or frame 96,000 at 48,000 Hz. The divisor is not 0 because the
    // clock gives each segment a positive speed.
    auto meter_frame = [&](std::size_t i) {
        double beat = static_cast<double>(meters[i].tick) / per_quarter;
        const tempo::Segment& segment = clock.segment_at_beat(beat);
        double seconds = segment.start_seconds + (beat - segment.start_beat) / segment.beats_per_second;
        return tempo::frames_from_float(seconds * static_cast<double>(sample_rate));
    };
    auto meter_run = boundaries_between(meters.size(), start_frame, end, meter_frame);
    visit_boundaries(start_frame, tempo_run, meter_run, [&](std::uint64_t frame) {
        BlockTransport now = transport_for_block(clock, meters, ticks_per_quarter, frame, sample_rate);
        auto offset = static_cast<std::uint32_t>(std::min<std::uint64_t>(frame - start_frame, UINT32_MAX));
        // Tempo and meter changing on one frame call the consumer twice with the same offset;
        // `SplitOffsets::record` drops such a repeat.
        report_changes(
            now, offset, last, [&](double, std::uint32_t at) { consumer(at); },
            [&](std::uint32_t, std::uint32_t, std::uint32_t at) { consumer(at); });
    });
}

void for_each_effective_transport_command(const effective_clock::EffectiveClock& clock,
                                          std::span<const MeterPoint> meters, std::uint16_t ticks_per_quarter,
                                          std::uint64_t start_frame, std::uint64_t frames, LastSentTransport& last,
                                          std::span<TransportCommand> staged, std::size_t& staged_count,
                                          bool& overflow) {
    std::uint64_t end = saturating_end(start_frame, frames);
    std::span<const effective_clock::AuthoredSegment> segments = clock.authored().segments();
    // A segment whose beat lies before the anchor has no frame: it has already passed.
    auto segment_frame = [&](std::size_t i) {
        auto frame = clock.frame_for_future_beat(segments[i].beat);
        // Frame 0 is never after the block's start, so passed segments stay out of the run, and as
        // the lowest value it keeps them in order ahead of the future ones for the binary search.
        return frame ? *frame : std::uint64_t{0};
    };
    auto tempo_run = boundaries_between(segments.size(), start_frame, end, segment_frame);
    double per_quarter = quarter(ticks_per_quarter);
    auto meter_frame = [&](std::size_t i) {
        auto frame = clock.frame_for_future_beat(static_cast<double>(meters[i].tick) / per_quarter);
        return frame ? *frame : std::uint64_t{0};
    };
    auto meter_run = boundaries_between(meters.size(), start_frame, end, meter_frame);
    // Appends after whatever `staged_count` already covers. Neither the count nor the flag is
    // cleared here, so several calls can fill one list.
    auto push = [&](const TransportCommand& command) {
        if (staged_count < staged.size()) {
            staged[staged_count++] = command;
        } else {
            overflow = true;
        }
    };
    visit_boundaries(start_frame, tempo_run, meter_run, [&](std::uint64_t frame) {
        BlockTransport now = effective_transport_for_frame(clock, meters, ticks_per_quarter, frame);
        auto offset = static_cast<std::uint32_t>(std::min<std::uint64_t>(frame - start_frame, UINT32_MAX));
        report_changes(
            now, offset, last,
            [&](double bpm, std::uint32_t at) {
                push({TransportCommand::Kind::Tempo, bpm, at, 0, 0});
            },
            [&](std::uint32_t numerator, std::uint32_t denominator, std::uint32_t at) {
                // The meter comes from 8-bit points, so the limit of 255 changes nothing and only
                // makes the narrowing explicit.
                push({TransportCommand::Kind::TimeSignature, 0.0, at,
                      static_cast<std::uint8_t>(std::min<std::uint32_t>(numerator, 255)),
                      static_cast<std::uint8_t>(std::min<std::uint32_t>(denominator, 255))});
            });
    });
}

}  // namespace quova_audio::transport
