/*
 * Reads tempo and meter changes from MIDI files, looks up the tempo or elapsed time at a tick, and
 * rebuilds the conductor's tempo with the performer's shaping. The lookups need lists sorted by
 * tick, which the readers here provide. build_tempo_map samples the score at regular points and at
 * the curves' own breakpoints, multiplies the speed factors there and writes a point where the
 * tempo changes; its empty result means that there was nothing to shape or that the length was out
 * of range.
 */
#include "quova/performer/smf_tempo.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include "base/checked.h"

namespace quova_performer::smf_tempo {

namespace {

constexpr std::uint8_t kLargestDenominator = 255;
constexpr double kBreakpointStep = 0.5;  // quarter notes between regular samples of the rebuilt tempo

// Keeps the unrounded quarter beside the tick, so that the curves are evaluated at the exact
// position.
struct Breakpoint {
    std::uint64_t tick = 0;
    double quarter = 0.0;
};

// Zero, negative, infinite, NaN and subnormal factors are refused, since dividing a tempo by them
// gives no usable value.
bool is_normal_positive(double k) {
    return std::isfinite(k) && k > 0.0 && std::fpclassify(k) == FP_NORMAL;
}

/// The final ritardando's factor: 1 at its start, falling to 1 + I × (ratio − 1) at the end of the score; an
/// exponent above 1 makes the slowing gentle at first.
double ritardando_factor(const HumanizeOptions& o, double intensity, double total_q, double q) {
    // A ritardando longer than the score starts at 0.
    const double start = std::fmax(total_q - o.final_ritard_quarters, 0.0);
    if (!(q >= start)) {
        return 1.0;
    }
    const double progress = std::clamp((q - start) / std::fmax(total_q - start, 0.000001), 0.0, 1.0);
    const double e = std::fmax(o.final_ritard_exponent, 0.001);
    // Interpolates in the e-th power and takes the root: ratio 0.5 with exponent 2 gives about
    // 0.79 halfway, where a straight line gives 0.75, and 0.5 at the end. The floor keeps the
    // root's argument positive.
    const double slow =
        std::pow(std::fmax((std::pow(o.final_ritard_ratio, e) - 1.0) * progress + 1.0, 0.000000001), 1.0 / e);
    return 1.0 + intensity * (slow - 1.0);
}

}  // namespace

// A resolution of 0 is raised to 1 because callers divide by it; files timed by time code have no
// ticks per quarter and get a fixed value.
std::uint16_t ticks_per_quarter(const base::MidiFile& file) {
    if (const auto* metrical = std::get_if<base::MetricalTiming>(&file.timing)) {
        return std::max<std::uint16_t>(metrical->ticks_per_quarter, 1);
    }
    return kTimeCodeTicksPerQuarter;
}

// Collects the tempo changes of all tracks. The list is never empty: an unreadable file or one
// without tempo events yields a single default point.
std::pair<TempoList, std::uint16_t> tempo_map(std::span<const std::uint8_t> smf) {
    auto file = base::read_midi_file(smf);
    if (!file) {
        return {{TempoPoint{}}, kTimeCodeTicksPerQuarter};
    }
    TempoList tempo;
    for (const auto& track : file->tracks) {
        std::uint64_t tick = 0;
        for (const auto& event : track.events) {
            tick += event.delta;
            if (const auto* set = std::get_if<base::SetTempo>(&event.message)) {
                tempo.push_back({tick, set->microseconds_per_quarter});
            }
        }
    }
    // Stable, so among changes on one tick the last one read stays last, and that is the one
    // tempo_at picks.
    std::ranges::stable_sort(tempo, {}, &TempoPoint::tick);
    if (tempo.empty()) {
        tempo.push_back({});
    }
    return {std::move(tempo), ticks_per_quarter(*file)};
}

std::vector<MeterPoint> time_signature_map(std::span<const std::uint8_t> smf) {
    auto file = base::read_midi_file(smf);
    if (!file) {
        return {};
    }
    std::vector<MeterPoint> meters;
    for (const auto& track : file->tracks) {
        std::uint64_t tick = 0;
        for (const auto& event : track.events) {
            tick += event.delta;
            if (const auto* sig = std::get_if<base::TimeSignature>(&event.message)) {
                const std::uint8_t d = sig->denominator_exponent;
                // MIDI stores the denominator as a power of two, so 3 means 8. From 8 on the value
                // would not fit in a byte, and testing first also avoids too wide a shift.
                const std::uint8_t denominator =
                    d >= 8 ? kLargestDenominator : static_cast<std::uint8_t>(std::min(1u << d, 255u));
                meters.push_back({tick, sig->numerator, denominator});
            }
        }
    }
    std::ranges::stable_sort(meters, {}, &MeterPoint::tick);
    return meters;
}

// Takes the first track with a tempo event and ignores those of later tracks. Index 0 is also
// returned when no track has one.
std::pair<TempoList, std::size_t> conductor_tempo(const base::MidiFile& file) {
    for (std::size_t t = 0; t < file.tracks.size(); ++t) {
        TempoList tempo;
        std::uint64_t tick = 0;
        for (const auto& event : file.tracks[t].events) {
            tick += event.delta;
            if (const auto* set = std::get_if<base::SetTempo>(&event.message)) {
                tempo.push_back({tick, set->microseconds_per_quarter});
            }
        }
        if (!tempo.empty()) {
            std::ranges::stable_sort(tempo, {}, &TempoPoint::tick);
            return {std::move(tempo), t};
        }
    }
    return {{TempoPoint{}}, 0};
}

std::uint32_t tempo_at(const TempoList& tempo, std::uint64_t tick) {
    if (tempo.empty()) {
        return kDefaultMicrosPerQuarter;
    }
    // Stepping back from the first later point makes a change count from its own tick: with
    // changes at 0 and 960, tick 959 uses the first and 960 the second. Ticks before the first
    // point use that point's tempo.
    auto after = std::ranges::upper_bound(tempo, tick, {}, &TempoPoint::tick);
    return after == tempo.begin() ? tempo.front().microseconds_per_quarter : std::prev(after)->microseconds_per_quarter;
}

// Adds up the stretches between changes. At 480 ticks per quarter, 960 ticks at 500000
// microseconds and 480 more at 400000 make 1 + 0.4 = 1.4 seconds. A negative tick counts as 0.
double seconds_at_tick(const TempoList& tempo, double tpq, double tick) {
    const double e = std::fmax(tick, 0.0);
    double in_force = tempo.empty() ? kDefaultMicrosPerQuarter : tempo.front().microseconds_per_quarter;
    double boundary = 0.0;
    double seconds = 0.0;
    for (const TempoPoint& point : tempo) {
        const auto at = static_cast<double>(point.tick);
        if (!(at < e)) {
            break;
        }
        seconds += (at - boundary) / tpq * in_force / 1'000'000.0;
        boundary = at;
        in_force = point.microseconds_per_quarter;
    }
    return seconds + (e - boundary) / tpq * in_force / 1'000'000.0;
}

TempoList build_tempo_map(const TempoList& conductor, double tpq, double total_q, const TempoShaping& s) {
    const HumanizeOptions& o = *s.options;
    const double intensity = s.intensity;
    const bool rules_shape = s.rules != nullptr && !s.rules->tempo_spans.empty();
    const bool phrase_shapes = o.phrase && o.phrase_tempo && o.phrase_tempo_depth != 0.0;
    const bool ritardando = std::isfinite(s.rit_start);
    const bool curve_shapes = s.curve != nullptr && !s.curve->is_flat();
    if (!(intensity > 0.0) ||
        !(rules_shape || o.rules.tempo_drift != 0.0 || phrase_shapes || ritardando || curve_shapes)) {
        return {};
    }
    // The limit on the length also bounds the number of samples taken below.
    if (!(total_q > 0.0) || 2.0 * total_q > 2.0 * max_shaped_quarters) {
        return {};
    }

    std::vector<double> quarters;
    // Each position is computed from k instead of by repeated addition, and the score's end is
    // added separately because it need not fall on the grid.
    for (std::uint64_t k = 0; static_cast<double>(k) * kBreakpointStep < total_q; ++k) {
        quarters.push_back(static_cast<double>(k) * kBreakpointStep);
    }
    quarters.push_back(total_q);
    auto within = [&](double q) {
        if (q >= 0.0 && q <= total_q) {
            quarters.push_back(q);
        }
    };
    // The conductor's changes and the curves' breakpoints are sampled as well, or a change between
    // two grid points would take effect late.
    for (const TempoPoint& point : conductor) {
        within(static_cast<double>(point.tick) / tpq);
    }
    if (curve_shapes) {
        for (double q : s.curve->breakpoints()) {
            within(q);
        }
    }
    if (rules_shape) {
        for (double q : s.rules->breakpoints()) {
            within(q);
        }
    }
    std::vector<Breakpoint> points;
    points.reserve(quarters.size());
    for (double q : quarters) {
        points.push_back({base::saturating_cast<std::uint64_t>(std::round(q * tpq)), q});
    }
    // Positions that round to the same tick are reduced to the one added first, so each tick gets
    // a single tempo.
    std::ranges::stable_sort(points, {}, &Breakpoint::tick);
    auto duplicates = std::ranges::unique(points, {}, &Breakpoint::tick);
    points.erase(duplicates.begin(), duplicates.end());

    TempoList rebuilt;
    for (const Breakpoint& b : points) {
        const std::uint32_t base_tempo = tempo_at(conductor, b.tick);
        const double q = b.quarter;
        double k = 1.0;
        if (ritardando) {
            k *= ritardando_factor(o, intensity, total_q, q);
        }
        if (s.curve != nullptr) {
            k *= 1.0 + intensity * (s.curve->scale_at(q) - 1.0);
        }
        if (phrase_shapes && s.phrases != nullptr) {
            // Phrase shaping fades out towards the ritardando, so the two do not pull on the tempo
            // together.
            const double fade =
                ritardando ? std::clamp((s.rit_start - q) / std::fmax(o.phrase_fade_quarters, 0.000000001), 0.0, 1.0)
                           : 1.0;
            k *= 1.0 + intensity * fade * o.phrase_tempo_depth *
                           s.phrases->deviation_at(q, o.phrase_sub_weight, o.phrase_peak);
        }
        if (s.rules != nullptr) {
            k *= s.rules->tempo_scale_at(q);
        }
        k *= rules::drift_scale_at(o.seed, q, intensity * o.rules.tempo_drift);

        std::uint32_t tempo = base_tempo;
        // The factor is a speed, so the microseconds per quarter are divided by it: 500000 at 0.8
        // becomes 625000, or 120 down to 96 beats per minute. An unusable factor leaves the
        // conductor's tempo.
        if (is_normal_positive(k)) {
            const double scaled = std::round(static_cast<double>(base_tempo) / k);
            tempo = static_cast<std::uint32_t>(std::clamp(scaled, 1.0, static_cast<double>(kLargestTempo)));
        }
        // Repeated values are dropped, since a tempo holds until the next point.
        if (rebuilt.empty() || rebuilt.back().microseconds_per_quarter != tempo) {
            rebuilt.push_back({b.tick, tempo});
        }
    }
    return rebuilt;
}

}  // namespace quova_performer::smf_tempo
