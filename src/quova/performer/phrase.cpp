/*
 * Cuts a melody into phrases and sub-phrases and gives the height of the phrase arch at a
 * position. Rests, slur ends, long notes and leaps are first graded as boundaries; segment cuts at
 * those strong enough, and split_to_max then divides what is still too long. The same two steps
 * run again inside each phrase, with a lower threshold, to get the sub-phrases. The resulting
 * lists are indexed for bisection, which relies on their being in time order.
 */
#include "quova/performer/phrase.h"

#include <algorithm>
#include <cmath>

namespace quova_performer::phrase {

namespace {

constexpr std::uint8_t kWeak = 1;
constexpr std::uint8_t kMedium = 2;
constexpr std::uint8_t kStrong = 3;
/// No boundary reaches this strength: only the fallback length cuts.
constexpr std::uint8_t kUnreachableStrength = 255;

constexpr double kLongNoteQuarters = 1.0;
constexpr double kLongAfterShortRatio = 1.8;
constexpr int kStepSemitones = 2;
constexpr int kLeapSemitones = 7;
constexpr double kMinPhraseMeasures = 1.5;
constexpr double kMinSubPhraseMeasures = 0.75;
constexpr double kLowestPeak = 0.05;
constexpr double kHighestPeak = 0.95;
constexpr double kArchMean = 2.0 / 3.0;

// A slur may be recorded as ending at its last note's onset or at that note's end, so callers pass
// both positions.
bool slur_ends_at(const std::vector<double>& ends, double a, double b) {
    return std::ranges::any_of(
        ends, [&](double e) { return std::abs(e - a) <= kSamePosition || std::abs(e - b) <= kSamePosition; });
}

}  // namespace

std::vector<Boundary> melody_boundaries(std::span<const melody::MelodyNote> melody,
                                        std::span<const std::vector<double>> slur_ends,
                                        const PhraseSettings& settings) {
    std::vector<Boundary> boundaries;
    for (std::size_t i = 0; i + 1 < melody.size(); ++i) {
        const melody::MelodyNote& note = melody[i];
        const melody::MelodyNote& next = melody[i + 1];
        // The silence is what the note leaves of the time to the next onset: an interval of 2 with
        // a duration of 1.5 gives 0.5, which reaches the default gap.
        std::uint8_t strength = std::fmax(note.ioi - note.duration, 0.0) >= settings.rest_gap ? kStrong : 0;
        if (note.part < slur_ends.size() && !slur_ends[note.part].empty() &&
            slur_ends_at(slur_ends[note.part], note.onset + note.duration, note.onset)) {
            strength = std::max(strength, kMedium);
        }
        if (i >= 1) {
            const melody::MelodyNote& previous = melody[i - 1];
            // The note must also be no shorter than its successor, so a passage that merely slows
            // down doesn't break at each longer note. After an interval of 0.5, one of 1.0
            // qualifies, being at least 0.9.
            if (note.ioi >= kLongNoteQuarters && note.ioi >= kLongAfterShortRatio * previous.ioi &&
                next.ioi <= note.ioi) {
                strength = std::max(strength, kMedium);
            }
            const int step = std::abs(int{note.pitch} - int{previous.pitch});
            const int leap = std::abs(int{next.pitch} - int{note.pitch});
            // A step followed by a leap, such as pitches 60, 62, 69, is only a weak hint: too
            // little for a phrase cut in segment, yet usable there for sub-phrases and as a split
            // point for long stretches.
            if (step <= kStepSemitones && leap >= kLeapSemitones) {
                strength = std::max(strength, kWeak);
            }
        }
        if (strength != 0) {
            boundaries.push_back({next.onset, strength});
        }
    }
    return boundaries;
}

std::vector<Phrase> segment(std::span<const Boundary> boundaries, std::uint8_t min_strength, double start, double end,
                            double min_length, double max_length) {
    std::vector<double> cuts{start};
    for (const Boundary& b : boundaries) {
        // The distance is measured from the last cut accepted, so of two boundaries too close
        // together the earlier wins, even if the later is stronger.
        if (end - b.position >= min_length && b.strength >= min_strength && b.position - cuts.back() >= min_length) {
            cuts.push_back(b.position);
        }
    }
    cuts.push_back(end);
    std::vector<Phrase> phrases;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        split_to_max(boundaries, cuts[i], cuts[i + 1], min_length, max_length, phrases);
    }
    return phrases;
}

void split_to_max(std::span<const Boundary> boundaries, double start, double end, double min_length, double max_length,
                  std::vector<Phrase>& out) {
    double a = start;
    // A stretch shorter than twice the minimum stays whole even when over the maximum, as no cut
    // could leave enough on both sides. A maximum of 0 or less turns splitting off.
    while (max_length > 0.0 && end - a > max_length && end - a >= 2.0 * min_length) {
        // Boundaries come in melody order, so the ones inside the stretch are found by bisection.
        const Boundary* best = nullptr;
        auto first = std::ranges::partition_point(boundaries, [a](const Boundary& b) { return b.position < a; });
        for (auto b = first; b != boundaries.end() && b->position <= end; ++b) {
            if (b->position - a >= min_length && end - b->position >= min_length &&
                (best == nullptr || b->strength > best->strength)) {
                best = &*b;
            }
        }
        const double x = best != nullptr ? best->position : (a + end) * 0.5;
        // The midpoint of a stretch too long for doubles to halve makes no progress; keep it whole.
        if (!(x > a && x < end)) {
            break;
        }
        // The left piece is finished by recursion before the loop goes on with the right one, so
        // phrases are appended in time order.
        split_to_max(boundaries, a, x, min_length, max_length, out);
        a = x;
    }
    out.push_back({a, end});
}

PhraseSplit detect_melody_phrases(std::span<const melody::MelodyNote> melody,
                                  std::span<const std::vector<double>> slur_ends, const PhraseSettings& settings,
                                  double measure_quarters, double total_quarters) {
    PhraseSplit split;
    // Written as a negation so that a NaN length is turned away too.
    if (!(total_quarters > 0.0) || total_quarters > max_phrased_quarters) {
        return split;
    }
    const std::vector<Boundary> boundaries = melody_boundaries(melody, slur_ends, settings);
    const double start = melody.empty() ? 0.0 : std::fmin(melody.front().onset, 0.0);
    const double end = total_quarters;
    const double min_length = std::fmax(settings.min_quarters, kMinPhraseMeasures * measure_quarters);
    double max_length = 0.0;
    std::uint8_t min_strength = kMedium;
    if (!boundaries.empty()) {
        // A maximum of at least twice the minimum ensures that any stretch over it has room for a
        // cut.
        max_length = std::fmax(settings.max_quarters, 2.0 * min_length);
    } else {
        const double measures = static_cast<double>(std::max<std::uint32_t>(settings.default_measures, 1));
        // With 4-quarter measures and the default 4 measures the maximum is 16 and the minimum 6,
        // so 40 quarters are halved to 20 and again to four phrases of 10.
        max_length = std::fmax(measure_quarters * measures, min_length);
        min_strength = kUnreachableStrength;
    }
    split.phrases = segment(boundaries, min_strength, start, end, min_length, max_length);
    const double sub_min = kMinSubPhraseMeasures * measure_quarters;
    for (const Phrase& p : split.phrases) {
        // Half the phrase is the longest a sub-phrase may be, so 16 quarters without an inner
        // boundary become 8 and 8.
        auto subs = segment(boundaries, kWeak, p.start, p.end, sub_min, std::fmax((p.end - p.start) * 0.5, sub_min));
        split.sub_phrases.insert(split.sub_phrases.end(), subs.begin(), subs.end());
    }
    return split;
}

PhraseIndex::PhraseIndex(std::vector<Phrase> list) : phrases(std::move(list)) {
    max_end.reserve(phrases.size());
    double running = -kInfinity;
    for (const Phrase& p : phrases) {
        // The running maximum never falls, so it can be bisected even where the ends themselves
        // are out of order.
        running = std::fmax(running, p.end);
        max_end.push_back(running);
    }
}

double PhraseIndex::level_at(double t, double peak) const {
    const auto started = std::ranges::partition_point(phrases, [t](const Phrase& p) { return p.start <= t; });
    const auto m = static_cast<std::size_t>(started - phrases.begin());
    // Among the phrases started by t, this finds the first that hasn't ended. If all have ended,
    // the index lands on a later phrase or past the list, and the checks below return 0.
    const auto ended = std::partition_point(max_end.begin(), max_end.begin() + static_cast<std::ptrdiff_t>(m),
                                            [t](double e) { return e <= t; });
    const auto j = static_cast<std::size_t>(ended - max_end.begin());
    if (j >= phrases.size()) {
        return 0.0;
    }
    const Phrase& p = phrases[j];
    if (!(p.start <= t && t < p.end)) {
        return 0.0;
    }
    const double x = std::clamp((t - p.start) / std::fmax(p.end - p.start, 0.000000001), 0.0, 1.0);
    const double q = std::clamp(peak, kLowestPeak, kHighestPeak);
    // Two parabolas meet at height 1 at the peak, and each averages 2/3 over its side, so the mean
    // doesn't depend on where the peak lies. With a peak of 0.4, x = 0.2 gives 1 - 0.25 = 0.75.
    const double arch =
        x < q ? 1.0 - (1.0 - x / q) * (1.0 - x / q) : 1.0 - ((x - q) / (1.0 - q)) * ((x - q) / (1.0 - q));
    return arch - kArchMean;
}

PhraseLevels::PhraseLevels(std::vector<Phrase> phrases, std::vector<Phrase> sub_phrases)
    : phrases_(std::move(phrases)), sub_phrases_(std::move(sub_phrases)) {}

double PhraseLevels::deviation_at(double t, double sub_weight, double peak) const {
    // Where a phrase and its first sub-phrase start together, a weight of 0.5 gives -2/3 - 1/3 =
    // -1.
    return phrases_.level_at(t, peak) + sub_weight * sub_phrases_.level_at(t, peak);
}

}  // namespace quova_performer::phrase
