/*
 * Works out how a performance departs from the written score, taking positions in quarter notes
 * and giving effects keyed by part, tick and pitch. One Planner does the work: the timing rules
 * fill per-note stretch, pause and loudness arrays, conservation turns the stretches into tempo
 * spans, and the later steps add effects note by note to a shared map. Timing has to run first
 * because both conservation and the melody effects read those arrays. Melody onsets and each
 * part's notes are found by bisection, so both must arrive sorted by onset. The tempo drift stands
 * apart and depends on nothing but its arguments.
 */
#include "quova/performer/rules.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <set>

#include "base/checked.h"

namespace quova_performer::rules {

namespace {

using articulation::SoundNote;
using melody::MelodyNote;

/// Onsets are compared between parts in 960ths of a quarter note.
constexpr double kOnsetGrid = 960.0;
// These two limits keep the stretch well above zero, so its reciprocal in tempo_scale_at stays
// finite.
constexpr double kMinimumStretch = 0.6;
constexpr double kMaximumStretch = 1.6;
/// A breath takes at most this share of the note before it.
constexpr double kMaximumBreathShare = 0.4;
/// Notes this close to a quarter-note beat count as on it; this close to the eighth between as off it.
constexpr double kBeatTolerance = 0.06;
// Slightly over half a quarter, so that an eighth note whose length picked up a rounding error
// still passes the test.
constexpr double kEighthNote = 0.500001;
/// A part sounds at a time when one of its last notes begun by then still holds.
constexpr std::size_t kSoundingLookback = 16;

// Effects are stored under this tick, so a lookup must round the same position at the same
// resolution. At 480 ticks a quarter, position 1.5 becomes tick 720.
std::uint64_t tick_of(double quarters, double tpq) {
    return base::saturating_cast<std::uint64_t>(std::round(tpq * quarters));
}

// Whole grid steps can serve as map keys where raw doubles could not: 0.3333 and 1/3 both land on
// step 320 and count as one onset.
std::int64_t onset_960(double quarters) {
    return base::saturating_cast<std::int64_t>(std::round(quarters * kOnsetGrid));
}

/// Milliseconds at the tempo in force, in ticks (never negative).
std::int64_t ms_to_ticks(double ms, double tpq, std::uint32_t usec_per_quarter) {
    // At 480 ticks and 500000 microseconds a quarter, 25 ms gives 480 * 25 * 1000 / 500000 = 24
    // ticks. The lower bound of 1 prevents a division by zero.
    const double ticks =
        std::round(tpq * ms * 1000.0 / static_cast<double>(std::max<std::uint32_t>(usec_per_quarter, 1)));
    return std::max<std::int64_t>(base::saturating_cast<std::int64_t>(ticks), 0);
}

/// The distance of an onset to the nearest quarter-note beat of its measure: 0 on a beat, 0.5 between two.
double beat_distance(double onset, std::span<const double> measure_starts, double last_measure_length) {
    double x = onset;
    if (!measure_starts.empty()) {
        // The measure wanted is the last one starting at or before the onset, hence one step back
        // from the first that starts after it. An onset ahead of the first measure uses the first.
        auto after = std::ranges::upper_bound(measure_starts, onset);
        const std::size_t index =
            after == measure_starts.begin() ? 0 : static_cast<std::size_t>(after - measure_starts.begin()) - 1;
        x = onset - measure_starts[index];
        // The last measure has no successor to end it, so later onsets wrap as if measures of its
        // length went on repeating. With a length of 3.5, an onset 4 quarters after its start
        // counts as 0.5. The fmax keeps the divisor of fmod above zero.
        if (index + 1 == measure_starts.size()) {
            x = std::fmod(x, std::fmax(last_measure_length, kSamePosition));
        }
    }
    // An onset 2.75 quarters into its measure has fraction 0.75 and lies 0.25 from the next beat.
    const double fraction = x - std::trunc(x);
    return std::fmin(fraction, 1.0 - fraction);
}

// The count doubles as the index of the first melody note at or after `t`, which is how the phrase
// code turns positions into index ranges.
std::size_t count_onsets_before(std::span<const MelodyNote> melody, double t) {
    auto it = std::ranges::partition_point(melody, [t](const MelodyNote& m) { return m.onset < t; });
    return static_cast<std::size_t>(it - melody.begin());
}

// One slot per melody note in each array, under the same index as the melody itself.
struct Working {
    // A fraction added to the written length: 0.06 means six percent longer, 0 leaves the note
    // alone.
    std::vector<double> stretch;
    std::vector<double> pause;     // milliseconds of silence wanted after the note
    std::vector<double> velocity;  // decibels
};

// Borrows the inputs and weights by reference, so both must outlive it. It serves a single run,
// since run() moves the finished plan out.
class Planner {
  public:
    Planner(const RuleInputs& in, const RuleWeights& w) : in_(in), w_(w), n_(in.melody.size()) {
        work_.stretch.assign(n_, 0.0);
        work_.pause.assign(n_, 0.0);
        work_.velocity.assign(n_, 0.0);
    }

    RulePlan run() {
        timing_rules();
        conserve_phrase_time();
        melody_note_effects();
        offbeat_eighths();
        register_and_voicing();
        balance();
        return std::move(plan_);
    }

  private:
    std::uint64_t tick(double quarters) const { return tick_of(quarters, in_.ticks_per_quarter); }
    // Without a lookup the tempo is taken as 500000 microseconds a quarter, or 120 quarter notes a
    // minute.
    std::uint32_t tempo_at(std::uint64_t t) const { return in_.tempo_at ? in_.tempo_at(t) : 500'000; }
    // The entry is created with no effects on first use and found again afterwards, so rules
    // touching the same note add up instead of replacing each other.
    NoteFx& entry(std::size_t part, std::uint64_t t, std::uint8_t pitch) { return plan_.note_fx[{part, t, pitch}]; }

    // Stretches and loudness offsets from different rules add up, while pauses keep the largest
    // request, so a phrase end that is also a leap does not get two silences. A weight of zero
    // skips its rule.
    void timing_rules() {
        const auto& m = in_.melody;
        if (w_.duration_contrast != 0.0) {
            const double w = w_.duration_contrast;
            std::vector<double> window;
            for (std::size_t i = 0; i < n_; ++i) {
                window.clear();
                // The window reaches four notes to either side and is cut off at the ends of the
                // melody. It contains note `i` itself, so it cannot be empty.
                for (std::size_t j = i >= 4 ? i - 4 : 0; j < std::min(i + 5, n_); ++j) {
                    window.push_back(m[j].ioi);
                }
                std::ranges::sort(window, base::FloatTotalLess{});
                // With an even number of entries this takes the upper of the two middle values.
                const double median = window[window.size() / 2];
                const double ratio = m[i].ioi / std::fmax(median, 0.000000001);
                const double ms = m[i].ioi * static_cast<double>(tempo_at(tick(m[i].onset))) / 1000.0;
                // The effect on a relatively short note fades with its real length: full at 200 ms
                // or less, none from 600 ms. An eighth among quarters at 500000 microseconds lasts
                // 250 ms, so `f` is 0.875 and at weight 1 the note loses 5.25 percent of its
                // length and about 1.3 dB.
                if (ratio <= 0.75) {
                    const double f = std::clamp((600.0 - ms) / 400.0, 0.0, 1.0);
                    work_.stretch[i] -= w * 0.06 * f;
                    work_.velocity[i] -= w * 1.5 * f;
                } else if (ratio >= 1.5) {
                    // Relatively long notes get a fixed gain, whatever their length in
                    // milliseconds.
                    work_.stretch[i] += w * 0.03;
                    work_.velocity[i] += w * 0.8;
                }
            }
        }
        if (w_.double_duration != 0.0) {
            const double w = w_.double_duration;
            std::size_t i = 0;
            while (i + 1 < n_) {
                const double ratio = m[i].ioi / std::fmax(m[i + 1].ioi, 0.000000001);
                double k = 0.0;
                // The ratio may miss 2 by 0.2 or 3 by 0.3, about ten percent either way.
                if (std::abs(ratio - 2.0) <= 0.2) {
                    k = 2.0;
                } else if (std::abs(ratio - 3.0) <= 0.1 * 3.0) {
                    k = 3.0;
                }
                if (k != 0.0) {
                    // The short note gains `k` times the share the long one gives up, so the pair
                    // keeps its total. For lengths 1 and 0.5 at weight 1, the first loses 0.05
                    // quarters and the second gains 0.5 * 0.10 = 0.05.
                    work_.stretch[i] -= w * 0.05;
                    work_.stretch[i + 1] += w * 0.05 * k;
                    // Both notes are used up, so the short one cannot open another pair.
                    i += 2;
                } else {
                    i += 1;
                }
            }
        }
        if (w_.faster_uphill != 0.0) {
            // Two rising steps of one to four semitones in a row shorten the note between them. In
            // a longer climb this reaches each inner note, but neither the first nor the last.
            for (std::size_t j = 0; j + 2 < n_; ++j) {
                const int first = int{m[j + 1].pitch} - int{m[j].pitch};
                const int second = int{m[j + 2].pitch} - int{m[j + 1].pitch};
                if (first >= 1 && first <= 4 && second >= 1 && second <= 4) {
                    work_.stretch[j + 1] -= w_.faster_uphill * 0.025;
                }
            }
        }
        if (w_.phrase_end != 0.0) {
            lengthen_phrase_ends(in_.phrases, w_.phrase_end * 0.12, w_.phrase_end * 50.0);
        }
        // Sub-phrases ask for half as much as phrases. A note closing both gets, at unit weights,
        // a stretch of 0.12 + 0.06 = 0.18 but a pause of 50 ms, not 75.
        if (w_.sub_phrase_end != 0.0) {
            lengthen_phrase_ends(in_.sub_phrases, w_.sub_phrase_end * 0.06, w_.sub_phrase_end * 25.0);
        }
        if (w_.leap_articulation != 0.0 || w_.repetition_articulation != 0.0) {
            for (std::size_t j = 0; j + 1 < n_; ++j) {
                const int interval = std::abs(int{m[j + 1].pitch} - int{m[j].pitch});
                if (w_.leap_articulation != 0.0 && interval >= 3) {
                    // Three milliseconds a semitone: a fifth of 7 semitones asks for 21 ms, and
                    // from an octave upwards the 35 ms cap holds.
                    work_.pause[j] = std::fmax(
                        work_.pause[j], w_.leap_articulation * std::fmin(3.0 * static_cast<double>(interval), 35.0));
                }
                if (w_.repetition_articulation != 0.0 && interval == 0) {
                    work_.pause[j] = std::fmax(work_.pause[j], w_.repetition_articulation * 25.0);
                }
            }
        }
    }

    void lengthen_phrase_ends(std::span<const phrase::Phrase> phrases, double stretch, double pause) {
        for (const phrase::Phrase& p : phrases) {
            // The end of a phrase is exclusive. Stepping back by the tolerance keeps a note that
            // starts right at the end out of this phrase, as it belongs to what follows.
            const std::size_t before_end = count_onsets_before(in_.melody, p.end - kSamePosition);
            if (before_end == 0) {
                continue;
            }
            const std::size_t last = before_end - 1;
            // In a phrase without melody notes, the last note before its end belongs to an earlier
            // phrase and must not be lengthened here.
            if (in_.melody[last].onset >= p.start) {
                work_.stretch[last] += stretch;
                work_.pause[last] = std::fmax(work_.pause[last], pause);
            }
        }
    }

    /// Within each phrase the lengthenings and shortenings cancel out, so a phrase keeps its written duration.
    void conserve_phrase_time() {
        // With these five weights at zero no rule has touched the stretches, so there is nothing
        // to even out and no span to write.
        if (w_.duration_contrast == 0.0 && w_.double_duration == 0.0 && w_.faster_uphill == 0.0 &&
            w_.phrase_end == 0.0 && w_.sub_phrase_end == 0.0) {
            return;
        }
        // Subtracts the mean stretch weighted by inter-onset length, which brings the weighted sum
        // to zero. For lengths 1 and 3 with stretches 0 and 0.12 the mean is 0.09, leaving -0.09
        // and 0.03, and -0.09 * 1 + 0.03 * 3 = 0.
        auto conserve = [&](std::size_t a, std::size_t b) {
            double weighted = 0.0;
            double total = 0.0;
            for (std::size_t i = a; i < b; ++i) {
                weighted += work_.stretch[i] * in_.melody[i].ioi;
                total += in_.melody[i].ioi;
            }
            // Written as a negation so that a total that is not a number also stops here, before
            // the division.
            if (!(total > 0.0)) {
                return;
            }
            const double mean = weighted / total;
            for (std::size_t i = a; i < b; ++i) {
                work_.stretch[i] -= mean;
            }
        };
        // Without phrases the whole melody is treated as one.
        if (in_.phrases.empty()) {
            conserve(0, n_);
        }
        for (const phrase::Phrase& p : in_.phrases) {
            const std::size_t a = count_onsets_before(in_.melody, p.start - kSamePosition);
            const std::size_t b = count_onsets_before(in_.melody, p.end - kSamePosition);
            if (b > a) {
                conserve(a, b);
            }
        }
        for (std::size_t i = 0; i < n_; ++i) {
            // Stretches this small are rounding residue. Leaving them out changes nothing, because
            // tempo_scale_at answers 1 outside the spans.
            if (std::abs(work_.stretch[i]) > 0.000000001) {
                const MelodyNote& note = in_.melody[i];
                plan_.tempo_spans.push_back({note.onset, note.onset + note.ioi,
                                             std::clamp(1.0 + work_.stretch[i], kMinimumStretch, kMaximumStretch)});
            }
        }
    }

    void melody_note_effects() {
        if (in_.melody.empty()) {
            return;
        }
        // Distinct pitches each part starts at each onset: a melody note that starts a chord leads it.
        std::map<std::pair<std::size_t, std::int64_t>, std::set<std::uint8_t>> pitches_at;
        for (std::size_t p = 0; p < in_.parts.size(); ++p) {
            for (const SoundNote& note : in_.parts[p].notes) {
                pitches_at[{p, onset_960(note.onset)}].insert(note.pitch);
            }
        }
        const double tpq = in_.ticks_per_quarter;
        for (std::size_t i = 0; i < n_; ++i) {
            const MelodyNote& note = in_.melody[i];
            const std::uint64_t ti = tick(note.onset);
            NoteFx& fx = entry(note.part, ti, note.pitch);
            fx.velocity_db += work_.velocity[i];
            // A breath is the silence before the next melody note. A note still sounding when that note starts
            // (the other hand moving on beneath it) has no such silence to give and keeps its length: cutting it
            // at the next onset would take far more than the breath's share of the note.
            const std::uint64_t tn = i + 1 < n_ ? tick(in_.melody[i + 1].onset) : 0;
            if (work_.pause[i] > 0.0 && i + 1 < n_ && tick(note.onset + note.duration) <= tn) {
                // The breath is capped in milliseconds of the note's own length. A sixteenth at
                // 500000 microseconds lasts 125 ms and gives up at most 50 ms, even if a leap
                // asked for more.
                const double pause_ms = std::fmin(
                    work_.pause[i], kMaximumBreathShare * note.duration * static_cast<double>(tempo_at(ti)) / 1000.0);
                // The silence lies just before the next onset, so it is converted at the tempo in
                // force there.
                const std::int64_t pause_ticks = ms_to_ticks(pause_ms, tpq, tempo_at(tn));
                const std::uint64_t release =
                    tn > static_cast<std::uint64_t>(pause_ticks) ? tn - static_cast<std::uint64_t>(pause_ticks) : 0;
                // The release is only ever moved earlier, and the note keeps at least one tick.
                if (release < tick(note.onset + note.duration)) {
                    fx.release = std::max(release, ti + 1);
                }
            }
            // Leading means a negative shift. A melody note that starts alone in its part has no
            // chord to lead and stays put.
            if (w_.melody_lead > 0.0) {
                auto chord = pitches_at.find({note.part, onset_960(note.onset)});
                if (chord != pitches_at.end() && chord->second.size() > 1) {
                    fx.onset_shift -= ms_to_ticks(w_.melody_lead, tpq, tempo_at(ti));
                }
            }
            // The delay adds to the same shift as the lead, so a chord's melody note on a beat
            // moves by the difference of the two.
            if (w_.beat_delay > 0.0 &&
                beat_distance(note.onset, in_.measure_starts, in_.last_measure_length) < kBeatTolerance) {
                fx.onset_shift += ms_to_ticks(w_.beat_delay, tpq, tempo_at(ti));
            }
        }
    }

    void offbeat_eighths() {
        if (in_.parts.empty() || (w_.offbeat_accent == 0.0 && w_.offbeat_shortening == 0.0)) {
            return;
        }
        // Weight 1 leaves 70 percent of the length. The floor of 30 percent is reached at a weight
        // of about 2.33.
        const double factor = std::clamp(1.0 - 0.3 * w_.offbeat_shortening, 0.3, 1.0);
        for (std::size_t p = 0; p < in_.parts.size(); ++p) {
            for (const SoundNote& note : in_.parts[p].notes) {
                if (!(note.duration <= kEighthNote)) {
                    continue;
                }
                const double distance = beat_distance(note.onset, in_.measure_starts, in_.last_measure_length);
                if (!(std::abs(distance - 0.5) < kBeatTolerance)) {
                    continue;
                }
                const std::uint64_t t = tick(note.onset);
                NoteFx& fx = entry(p, t, note.pitch);
                fx.velocity_db += w_.offbeat_accent * 1.5;
                if (w_.offbeat_shortening > 0.0) {
                    // At 480 ticks a quarter and weight 1, an eighth starting at tick 720 ends at
                    // 720 + 480 * 0.7 * 0.5 = 888 instead of 960.
                    std::uint64_t release = base::saturating_cast<std::uint64_t>(
                        std::round(static_cast<double>(t) + in_.ticks_per_quarter * factor * note.duration));
                    // A melody note may already have a release from its breath. The earlier of the
                    // two wins, so neither effect undoes the other.
                    if (fx.release) {
                        release = std::min(release, *fx.release);
                    }
                    fx.release = std::max(release, t + 1);
                }
            }
        }
    }

    void register_and_voicing() {
        if (w_.high_loud == 0.0 && w_.chord_voicing == 0.0) {
            return;
        }
        std::set<std::tuple<std::size_t, std::int64_t, std::uint8_t>> melody_set;
        for (const MelodyNote& m : in_.melody) {
            melody_set.insert({m.part, onset_960(m.onset), m.pitch});
        }
        // Counts notes across the parts together, so a melody note alone in its own part still
        // qualifies for the voicing bonus when another part starts a note with it.
        std::map<std::int64_t, std::size_t> score_count;
        for (const auto& part : in_.parts) {
            for (const SoundNote& note : part.notes) {
                ++score_count[onset_960(note.onset)];
            }
        }
        struct Onset {
            // The extremes start reversed, so the first note at an onset sets both.
            std::uint8_t lowest = 255;
            std::uint8_t highest = 0;
            std::size_t count = 0;
        };
        for (std::size_t p = 0; p < in_.parts.size(); ++p) {
            const auto& notes = in_.parts[p].notes;
            if (notes.empty()) {
                continue;
            }
            std::map<std::int64_t, Onset> onsets;
            double pitch_sum = 0.0;
            for (const SoundNote& note : notes) {
                Onset& o = onsets[onset_960(note.onset)];
                o.lowest = std::min(o.lowest, note.pitch);
                o.highest = std::max(o.highest, note.pitch);
                ++o.count;
                pitch_sum += note.pitch;
            }
            const double mean_pitch = pitch_sum / static_cast<double>(notes.size());
            for (const SoundNote& note : notes) {
                const std::int64_t at = onset_960(note.onset);
                // Loudness rises 0.15 dB a semitone above the part's mean pitch and falls likewise
                // below it. An octave above at weight 1 gives 1.8 dB, and the result stops at 4 dB
                // either way.
                double offset = std::clamp(0.15 * w_.high_loud * (note.pitch - mean_pitch), -4.0, 4.0);
                if (w_.chord_voicing != 0.0) {
                    const Onset& o = onsets[at];
                    if (o.count >= 2) {
                        // The top is tested before the bottom, so when all notes of an onset share
                        // one pitch they count as highest.
                        if (note.pitch == o.highest) {
                            offset += w_.chord_voicing * 1.5;
                        } else if (note.pitch == o.lowest) {
                            offset += w_.chord_voicing * -0.5;
                        } else {
                            offset += w_.chord_voicing * -2.0;
                        }
                    }
                    // This comes on top of the chord offset: a melody note at the top of a chord
                    // gets 1.5 + 1 = 2.5 dB at weight 1.
                    if (score_count[at] >= 2 && melody_set.contains({p, at, note.pitch})) {
                        offset += w_.chord_voicing;
                    }
                }
                if (offset != 0.0) {
                    entry(p, tick(note.onset), note.pitch).velocity_db += offset;
                }
            }
        }
    }

    /// Whether one of a part's last notes begun by `t` still holds at `t`; the notes are sorted by onset.
    static bool sounds_at(const std::vector<SoundNote>& notes, double t) {
        auto begun =
            std::ranges::partition_point(notes, [t](const SoundNote& n) { return n.onset <= t + kSamePosition; });
        // The step back is limited by the number of notes begun, so the range cannot start before
        // the vector does.
        auto from = begun - std::min<std::ptrdiff_t>(kSoundingLookback, begun - notes.begin());
        // A note ending at `t`, within the tolerance, no longer counts as sounding.
        return std::any_of(from, begun, [t](const SoundNote& n) { return n.onset + n.duration - kSamePosition > t; });
    }

    double dynamic_level(std::size_t part, double t) const {
        const auto& p = in_.parts[part];
        return expression::level_at(p.segments, t, p.default_level);
    }

    /// Where the written dynamics put the melody well above its accompaniment, both are pulled halfway together.
    void balance() {
        if (!(w_.balance > 0.0) || in_.melody.empty()) {
            return;
        }
        // At full strength each side moves by half the excess, which closes it completely. Capping
        // at 1 keeps a larger weight from pushing the accompaniment past that point.
        const double strength = std::fmin(w_.balance, 1.0);
        for (std::size_t j = 0; j < in_.parts.size(); ++j) {
            for (const SoundNote& note : in_.parts[j].notes) {
                const double o = note.onset;
                const std::size_t begun = count_onsets_before_or_at(o + kSamePosition);
                if (begun == 0) {
                    continue;
                }
                // The latest melody note begun decides which part leads at this moment. If it has
                // already ended, the note being looked at is left unbalanced.
                const MelodyNote& m = in_.melody[begun - 1];
                if (!(o < m.onset + m.duration - kSamePosition)) {
                    continue;
                }
                const std::size_t k = m.part;
                std::optional<double> accompaniment;
                for (std::size_t q = 0; q < in_.parts.size(); ++q) {
                    if (q == k || !sounds_at(in_.parts[q].notes, o)) {
                        continue;
                    }
                    const double level = dynamic_level(q, o);
                    // The melody is measured against the loudest of the other parts sounding now,
                    // so one quiet part does not widen the gap.
                    accompaniment = accompaniment ? std::fmax(*accompaniment, level) : level;
                }
                // Nothing to balance when no other part sounds. The range check on `k` has to come
                // before dynamic_level uses it as an index.
                if (!accompaniment || k >= in_.parts.size()) {
                    continue;
                }
                const double melody_level = dynamic_level(k, o);
                // A difference of 3 dB is left as written. Levels 80 and 40 give 40 * log10(2) -
                // 3, about 9 dB, so at full strength the melody's part drops 4.5 dB and the others
                // rise 4.5. Raising both levels to at least 1 keeps the logarithm finite.
                const double excess =
                    40.0 * std::log10(std::fmax(melody_level, 1.0) / std::fmax(*accompaniment, 1.0)) - 3.0;
                if (excess > 0.0) {
                    entry(j, tick(o), note.pitch).balance_db += strength * excess * (j == k ? -0.5 : 0.5);
                }
            }
        }
    }

    std::size_t count_onsets_before_or_at(double t) const {
        auto it = std::ranges::partition_point(in_.melody, [t](const MelodyNote& m) { return m.onset <= t; });
        return static_cast<std::size_t>(it - in_.melody.begin());
    }

    const RuleInputs& in_;
    const RuleWeights& w_;
    std::size_t n_;
    Working work_;
    RulePlan plan_;
};

// The period is in quarter notes, and the key is mixed into the seed so that each layer draws its
// own sequence of values.
struct DriftLayer {
    double period;
    std::uint64_t key;
    double weight;
};
constexpr std::array<DriftLayer, 3> kDriftLayers{
    {{4.0, 0xeadcb9c91bd0a50c, 0.5}, {9.0, 0xeadcb9c9463e6b6a, 0.35}, {23.0, 0xeadcb9c9ae7debc2, 0.25}}};

// The 64-bit finaliser of MurmurHash3, which spreads a change in one input bit over the whole
// word. Altering a shift or constant would change the drift produced by existing seeds.
std::uint64_t fmix64(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return x;
}

/// A seeded value in [-1, 1) for each whole step of a layer.
double drift_knot(std::uint64_t seed, std::uint64_t key, std::uint64_t step) {
    const std::uint64_t x = fmix64((seed ^ key) ^ (step * 0x9e3779b97f4a7c15ULL));
    // The top 53 bits fit a double exactly. Dividing by 2 to the power 53 gives [0, 1), which is
    // then widened to [-1, 1).
    return 2.0 * static_cast<double>(x >> 11) / 9007199254740992.0 - 1.0;
}

}  // namespace

double RulePlan::tempo_scale_at(double t) const {
    // Bisects on span ends, which relies on the spans being in melody order. An end is exclusive,
    // so where two spans meet the later one applies. A stretch of 1.25 gives a scale of 0.8.
    auto span = std::ranges::partition_point(tempo_spans, [t](const TempoSpan& s) { return !(s.end > t); });
    if (span != tempo_spans.end() && span->start <= t) {
        return 1.0 / span->stretch;
    }
    return 1.0;
}

// Where one span ends as the next begins, the shared position appears twice; duplicates are not
// removed.
std::vector<double> RulePlan::breakpoints() const {
    std::vector<double> points;
    points.reserve(tempo_spans.size() * 2);
    for (const TempoSpan& s : tempo_spans) {
        points.push_back(s.start);
        points.push_back(s.end);
    }
    return points;
}

RulePlan plan(const RuleInputs& inputs, const RuleWeights& weights) {
    return Planner(inputs, weights).run();
}

double drift_scale_at(std::uint64_t seed, double t, double amount_percent) {
    if (amount_percent == 0.0) {
        return 1.0;
    }
    double sum = 0.0;
    for (const DriftLayer& layer : kDriftLayers) {
        const double u = t / layer.period;
        const double whole = std::floor(u);
        const double f = u - whole;
        // A cosine ease from 0 to 1 that is flat at both ends, so the curve passes through each
        // knot without a corner. A quarter of the way along, `e` is only about 0.15.
        const double e = (1.0 - std::cos(f * std::numbers::pi)) / 2.0;
        // The step as a two's-complement word, so that steps before the start wrap like any other.
        const auto i = static_cast<std::uint64_t>(base::saturating_cast<std::int64_t>(whole));
        // The right-hand knot of one step is the left-hand knot of the next, which keeps the curve
        // continuous.
        const double value = (1.0 - e) * drift_knot(seed, layer.key, i) + e * drift_knot(seed, layer.key, i + 1);
        sum += layer.weight * value;
    }
    // The layer weights add up to 1.1, so an amount of 2 percent keeps the scale between about
    // 0.978 and 1.022.
    return 1.0 + amount_percent / 100.0 * sum;
}

}  // namespace quova_performer::rules
