/*
 * Turns the notes of a rendered track into performed ones. shape_notes rewrites onsets, releases
 * and some velocities in place through a fixed series of steps, each working on what the one
 * before it left, while shaped_velocity works out a note's loudness from dynamics, accents, seeded
 * jitter, rules and phrasing. Both read their settings from a shared RunContext. The
 * random-looking variation comes from hashing a seed with a counter or a tick, so equal input
 * gives an equal performance. onset_groups gives nearby onsets of all the tracks one common tick,
 * so that a chord is moved as a whole.
 */
#include <algorithm>
#include <cmath>
#include <deque>
#include <set>

#include "base/checked.h"
#include "quova/performer/track_work.h"

namespace quova_performer::shaping {

namespace {

// velocity_jitter and group_deviate mix their bits with these, so changing one changes the
// variation an existing seed produces.
constexpr std::uint64_t kGoldenRatio = 0x9E3779B97F4A7C15ULL;
constexpr std::uint64_t kSeedMix = 0xD1B54A32D192ED03ULL;
constexpr std::uint64_t kMix1 = 0xFF51AFD7ED558CCDULL;
constexpr std::uint64_t kMix2 = 0xC4CEB9FE1A85EC53ULL;
constexpr std::uint64_t kUniformStep = 0xBF58476D1CE4E5B9ULL;

// Accents are in velocity units and are added to the target level before it is blended by
// intensity; the windows below are in quarter notes.
constexpr double kDownbeatAccent = 9.0;
constexpr double kBeatAccent = 3.0;
constexpr double kDownbeatWindow = 0.05;
constexpr double kBeatWindow = 0.06;
// The soft limits and their room set the reachable range: 108 + 19 = 127 at the top and 34 - 12 =
// 22 at the bottom.
constexpr double kSoftCeiling = 108.0;
constexpr double kCeilingRoom = 19.0;
constexpr double kSoftFloor = 34.0;
constexpr double kFloorRoom = 12.0;
constexpr double kOffbeatWindow = 0.06;
constexpr double kFullLength = 100.0;
constexpr double kLargestDeviate = 3.0;

// The lower bound is 1 because a MIDI note-on with velocity 0 counts as a note-off.
std::uint8_t clamp_velocity(double v) {
    return static_cast<std::uint8_t>(std::clamp(std::round(v), 1.0, 127.0));
}

std::int64_t round_ticks(double t) {
    return base::saturating_cast<std::int64_t>(std::round(t));
}

// A written note is matched with a rendered one by exact tick, so its onset has to be rounded to a
// whole tick first: a third of a quarter at 480 ticks per quarter becomes 160.
std::uint64_t tick_key(double quarters, double tpq) {
    return base::saturating_cast<std::uint64_t>(std::round(quarters * tpq));
}

// The option's default level serves when dynamics are off or the note's part has no expression
// data; a part with data brings its own default to level_at.
double target_level(const RunContext& run, const NoteRef& note, double q) {
    const HumanizeOptions& o = *run.options;
    const auto& parts = run.expression->parts;
    if (o.dynamics && note.part < parts.size()) {
        return expression::level_at(parts[note.part].segments, q, parts[note.part].default_level);
    }
    return o.default_level;
}

double metric_accent(const RunContext& run, double q) {
    const double offset = measure_offset(*run.expression, q);
    if (offset < kDownbeatWindow) {
        return kDownbeatAccent;
    }
    const double frac = offset - std::trunc(offset);
    return (frac < kBeatWindow || frac > 1.0 - kBeatWindow) ? kBeatAccent : -kBeatAccent;
}

// The result depends only on the seed, the counter and the range. A range of 4 gives a width of 9
// and so values from -4 to 4; widening to 64 bits before doubling keeps a large range from
// overflowing.
double velocity_jitter(std::uint64_t seed, std::uint64_t counter, std::uint32_t range) {
    std::uint64_t x = (counter * kGoldenRatio) ^ (seed ^ kSeedMix);
    x ^= x >> 33;
    x *= kMix1;
    x ^= x >> 33;
    const std::uint64_t width = 2 * static_cast<std::uint64_t>(range) + 1;
    return static_cast<double>(x % width) - static_cast<double>(range);
}

// Phrase dynamics give way to the final ritardando: with a fade of 4 quarters and a ritardando
// from 60, the factor is 1 up to 56, 0.5 at 58 and 0 from 60 on. A start that is not finite means
// there is no ritardando. The tiny divisor turns a fade of zero into a sudden switch instead of a
// division by zero.
double phrase_fade(const RunContext& run, double q) {
    if (!std::isfinite(run.rit_start)) {
        return 1.0;
    }
    return std::clamp((run.rit_start - q) / std::fmax(run.options->phrase_fade_quarters, 0.000000001), 0.0, 1.0);
}

// --- articulation ----------------------------------------------------------------------------------------------

double articulation_gain(const HumanizeOptions& o, const articulation::SoundNote& n) {
    // The strongest mark wins and gains are not multiplied together: an accent of 1.2 with a
    // sforzando of 1.4 gives 1.4. Starting from 1 means that no mark can make a note softer.
    double g = 1.0;
    if (n.accent) {
        g = std::fmax(o.accent_gain, 1.0);
    }
    if (n.strong_accent) {
        g = std::fmax(g, o.strong_accent_gain);
    }
    if (n.sforzando) {
        g = std::fmax(g, o.sforzando_gain);
    }
    return g;
}

// The percentage of its length a note keeps. Shortening marks go before tenuto and slurs, and with
// several of them the shortest length wins.
double length_percent(const HumanizeOptions& o, const articulation::SoundNote& n) {
    double pct = 0.0;
    if (n.staccato) {
        pct = std::fmin(o.legato_percent, o.staccato_percent);
        if (n.staccatissimo) {
            pct = std::fmin(pct, o.staccatissimo_percent);
        }
    } else if (n.staccatissimo || n.strong_accent) {
        // A strong accent alone starts from the legato length and is cut to the staccato length
        // below: with 95 and 50 it ends at 50, while a staccatissimo of 30 stays at 30.
        pct = n.staccatissimo ? std::fmin(o.legato_percent, o.staccatissimo_percent) : o.legato_percent;
    } else {
        return (n.tenuto || n.slurred) ? kFullLength : o.legato_percent;
    }
    if (n.strong_accent) {
        pct = std::fmin(pct, o.staccato_percent);
    }
    return pct;
}

// Carries the score's articulation marks over to the rendered notes, which are found by part, tick
// and pitch. It has to run before any step that moves onsets, since the shortened length is
// measured from the onset.
void articulate(const RunContext& run, TrackWork& track) {
    const HumanizeOptions& o = *run.options;
    const double I = run.intensity;
    if (!o.articulation || !(I > 0.0)) {
        return;
    }
    // Several notes can share a key, so each key holds a queue in track order, and a rendered note
    // that has been matched is not used again.
    std::map<rules::NoteKey, std::deque<std::size_t>> waiting;
    std::set<std::size_t> parts;
    for (std::size_t i = 0; i < track.notes.size(); ++i) {
        waiting[run.key_of(track.notes[i])].push_back(i);
        parts.insert(track.notes[i].part);
    }
    const auto& expression_parts = run.expression->parts;
    for (std::size_t p : parts) {
        if (p >= expression_parts.size()) {
            continue;
        }
        for (const articulation::SoundNote& written : expression_parts[p].notes) {
            if (!written.has_articulation()) {
                continue;
            }
            auto queue = waiting.find({p, tick_key(written.onset, run.tpq), written.pitch});
            if (queue == waiting.end() || queue->second.empty()) {
                continue;
            }
            const NoteRef& note = track.notes[queue->second.front()];
            queue->second.pop_front();

            // Intensity scales the distance from no change: a gain of 1.4 at intensity 0.5 becomes
            // 1.2, taking velocity 80 to 96.
            const double gain = 1.0 + I * (articulation_gain(o, written) - 1.0);
            if (gain != 1.0) {
                base::NoteOn& on = track.note_on(note);
                on.velocity = clamp_velocity(static_cast<double>(on.velocity) * gain);
            }
            // The length is blended in the same way: 50 percent at intensity 0.5 becomes 75, so
            // 480 ticks become 360.
            const double pct = kFullLength + I * (length_percent(o, written) - kFullLength);
            if (pct < kFullLength && note.released()) {
                const std::int64_t on = track.onset(note);
                std::int64_t& release = track.release(note);
                // At least one tick is kept so the note still sounds, and the minimum below stops
                // that tick from lengthening a note that had none.
                const std::int64_t shortened =
                    std::max(on + round_ticks(pct * static_cast<double>(release - on) / 100.0), on + 1);
                release = std::min(release, shortened);
            }
        }
    }
}

// --- rule releases and onset shifts ----------------------------------------------------------------------------

void apply_rule_releases(const RunContext& run, TrackWork& track) {
    // A rule's release is an absolute tick and can only bring the end forward: with a release at
    // 900, a wanted 840 is taken and a wanted 1000 is ignored. The note keeps at least one tick
    // after its onset.
    for (const NoteRef& note : track.notes) {
        const rules::NoteFx* fx = run.fx(note);
        if (fx == nullptr || !fx->release || !note.released()) {
            continue;
        }
        std::int64_t& release = track.release(note);
        const auto wanted = base::saturating_cast<std::int64_t>(*fx->release);
        release = std::max(std::min(wanted, release), track.onset(note) + 1);
    }
}

// Moves the onset alone, so a later start shortens the note and an earlier one lengthens it.
void apply_rule_onset_shifts(const RunContext& run, TrackWork& track) {
    for (const NoteRef& note : track.notes) {
        const rules::NoteFx* fx = run.fx(note);
        if (fx == nullptr || fx->onset_shift == 0) {
            continue;
        }
        const std::int64_t shift = fx->onset_shift;
        std::int64_t& onset = track.onset(note);
        if (shift > 0) {
            // A late onset stops one tick before the release: onset 480, release 500 and shift 30
            // give 499. The inner maximum keeps a note of one tick or less from being moved
            // backwards instead.
            onset = note.released() ? std::min(onset + shift, std::max(track.release(note) - 1, onset)) : onset + shift;
        } else {
            onset = std::max<std::int64_t>(onset + shift, 0);
        }
    }
}

// --- swing ------------------------------------------------------------------------------------------------------

double tempo_bpm_at(const RunContext& run, std::int64_t tick) {
    // Without a rebuilt tempo the initial one holds throughout. Microseconds per quarter convert
    // as 500000 to 120 beats per minute, and the floor of 1 avoids a division by zero.
    if (run.new_tempo.empty()) {
        return run.initial_bpm;
    }
    const std::uint32_t usec =
        smf_tempo::tempo_at(run.new_tempo, static_cast<std::uint64_t>(std::max<std::int64_t>(tick, 0)));
    return 60'000'000.0 / static_cast<double>(std::max<std::uint32_t>(usec, 1));
}

// Delays notes near the offbeat so that the two parts of a beat stand in the swing ratio. Releases
// stay where they are, so a delayed note gets shorter.
void apply_swing(const RunContext& run, TrackWork& track) {
    const HumanizeOptions& o = *run.options;
    // The conditions are written as negations so that a NaN setting also turns swing off.
    if (!o.swing || !(o.swing_ratio > 1.0) || !(o.swing_offbeat >= 0.0 && o.swing_offbeat < 1.0)) {
        return;
    }
    const double tpq = run.tpq;
    // Lengths are taken before the loop below moves any onset; measured inside it, a partner
    // already delayed would look too short for the pair test.
    std::vector<std::int64_t> lengths(track.notes.size(), 0);
    for (std::size_t i = 0; i < track.notes.size(); ++i) {
        const NoteRef& n = track.notes[i];
        if (n.released()) {
            lengths[i] = std::max<std::int64_t>(track.release(n) - track.onset(n), 0);
        }
    }
    // Inégales: the notes each onset of a part starts, to find the first note of a stepwise pair.
    std::map<std::pair<std::size_t, std::int64_t>, std::vector<std::pair<std::uint8_t, std::int64_t>>> partners;
    if (o.inegales) {
        for (std::size_t i = 0; i < track.notes.size(); ++i) {
            partners[{track.notes[i].part, track.notes[i].tick}].emplace_back(track.notes[i].key, lengths[i]);
        }
    }
    const std::int64_t pair_distance = round_ticks(tpq * o.swing_offbeat);
    for (std::size_t i = 0; i < track.notes.size(); ++i) {
        const NoteRef& note = track.notes[i];
        std::int64_t& onset = track.onset(note);
        const std::int64_t t = onset;
        double ratio = o.swing_ratio;
        if (o.swing_follows_tempo) {
            // Swing evens out as the tempo rises: the factor is 1 at 120 beats per minute and 0.5
            // at 210, where a ratio of 2 becomes 1.5. The limits of 0.15 and 1.3 are reached at
            // 273 and 66.
            const double k = std::clamp((300.0 - tempo_bpm_at(run, t)) / 180.0, 0.15, 1.3);
            ratio = 1.0 + (o.swing_ratio - 1.0) * k;
        }
        if (!(ratio > 1.0)) {
            continue;
        }
        // The onset's place within its quarter has to be near the offbeat: at 480 ticks and an
        // offbeat of 0.5, ticks 212 to 268 of the quarter qualify.
        if (!(std::abs(std::fmod(static_cast<double>(t), tpq) / tpq - o.swing_offbeat) < kOffbeatWindow)) {
            continue;
        }
        // The first note of the pair should last ratio / (ratio + 1) of the quarter. A ratio of 2
        // moves an offbeat of 0.5 to two thirds, 80 ticks later at 480 per quarter; an offbeat
        // already that late is left alone.
        const std::int64_t shift = round_ticks(tpq * (ratio / (ratio + 1.0) - o.swing_offbeat));
        if (shift < 1) {
            continue;
        }
        if (o.inegales) {
            const std::int64_t d = lengths[i];
            // The partner is looked up by the notes' unchanged tick, not by the current onset, so
            // notes already swung are still found.
            auto found = partners.find({note.part, note.tick - pair_distance});
            const bool stepwise_pair =
                found != partners.end() && std::ranges::any_of(found->second, [&](const auto& partner) {
                    const int step = std::abs(int{partner.first} - int{note.key});
                    // A partner may be at most two semitones away, a repeated pitch included, and
                    // its length may differ by up to a fifth of this note's: for 240 ticks, 192 to
                    // 288.
                    return step < 3 && 5 * std::abs(partner.second - d) <= std::max<std::int64_t>(d, 1);
                });
            if (!stepwise_pair) {
                continue;
            }
        }
        onset = note.released() ? std::min(t + shift, std::max(track.release(note) - 1, t)) : t + shift;
    }
}

// --- micro-timing -----------------------------------------------------------------------------------------------

/// An approximately normal deviate from the sum of `n` seeded uniforms, limited to ±3.
double group_deviate(std::int64_t group, std::uint64_t timing_seed, std::uint32_t uniforms) {
    // At least one uniform is drawn, which also keeps the final division away from zero.
    const std::uint32_t n = std::max<std::uint32_t>(uniforms, 1);
    const std::uint64_t h = (static_cast<std::uint64_t>(group) * kGoldenRatio) ^ (timing_seed ^ kSeedMix);
    std::uint64_t c = 0;
    double sum = 0.0;
    for (std::uint32_t k = 0; k < n; ++k) {
        std::uint64_t x = c ^ h;
        x ^= x >> 33;
        x *= kMix1;
        x ^= x >> 33;
        x *= kMix2;
        // The shift by 11 leaves 53 bits, which a double holds exactly, and dividing by 2 to the
        // power 53 gives a value from 0 up to but not including 1.
        sum += static_cast<double>((x >> 11) ^ (x >> 44)) / 9007199254740992.0;
        c += kUniformStep;
    }
    const double nd = static_cast<double>(n);
    // A sum of n uniforms has mean n / 2 and variance n / 12; for 12 of them that is 6 and 1, so a
    // sum of 7.5 gives 1.5.
    return std::clamp((sum - nd / 2.0) / std::sqrt(nd / 12.0), -kLargestDeviate, kLargestDeviate);
}

// Shifts each onset group by one seeded offset, so the notes of a chord stay together and keep
// their lengths unless a limit intervenes.
void apply_micro_timing(const RunContext& run, TrackWork& track) {
    const HumanizeOptions& o = *run.options;
    const double I = run.intensity;
    if (!o.micro_timing || !(o.timing_jitter_ms > 0.0) || !(I > 0.0)) {
        return;
    }
    // Converts milliseconds to ticks at the initial tempo: 10 ms at 480 ticks and 120 beats per
    // minute is 9.6 ticks. Later tempo changes are not considered, so the same ticks last longer
    // where the music is slower.
    const double scale_ticks = I * o.timing_jitter_ms * run.tpq * run.initial_bpm / 60'000.0;
    // Only a cache: an offset follows from the group's tick and the run's settings, so another
    // track computes the same one for the same group.
    std::map<std::int64_t, std::int64_t> offsets;
    auto offset_of = [&](std::int64_t group) {
        auto [it, inserted] = offsets.try_emplace(group, 0);
        if (inserted) {
            const double downbeat = measure_offset(*run.expression, static_cast<double>(group) / run.tpq) * run.tpq;
            const double scale = downbeat < 0.5 ? o.downbeat_jitter_scale : 1.0;
            const double z = group_deviate(group, o.timing_seed, o.jitter_uniforms);
            // The lower limit of -group keeps the group's first tick from going below 0.
            it->second = std::max(round_ticks(scale_ticks * z * scale), -group);
        }
        return it->second;
    };
    for (const NoteRef& note : track.notes) {
        auto group = run.onset_groups.find(note.tick);
        const std::int64_t offset = offset_of(group == run.onset_groups.end() ? note.tick : group->second);
        std::int64_t& onset = track.onset(note);
        onset = std::max<std::int64_t>(onset + offset, 0);
        if (note.released()) {
            std::int64_t& release = track.release(note);
            release = std::max(std::max<std::int64_t>(release + offset, 0), onset + 1);
        }
    }
}

// --- reference notes ---------------------------------------------------------------------------------------------

void apply_reference_notes(const RunContext& run, TrackWork& track) {
    // Replaces timing with that of a reference performance. Parts it plays take their own played
    // notes; the others follow its onset map, so they stay aligned with it.
    if (run.reference == nullptr) {
        return;
    }
    const reference::ReferencePlan& plan = *run.reference;
    // The counters live outside this call, so a later call sharing them goes on with the next
    // played note of a key instead of reusing one.
    std::map<rules::NoteKey, std::size_t>& taken = *run.reference_taken;
    for (const NoteRef& note : track.notes) {
        std::int64_t& onset = track.onset(note);
        if (plan.plays_part(note.part)) {
            const rules::NoteKey key = run.key_of(note);
            auto queue = plan.queues.find(key);
            if (queue == plan.queues.end()) {
                continue;
            }
            std::size_t& used = taken[key];
            // When the played notes of a key run out, the remaining rendered ones keep the timing
            // of the earlier steps.
            if (used >= queue->second.size()) {
                continue;
            }
            const reference::ReferenceOnset& played = queue->second[used++];
            const auto played_onset = base::saturating_cast<std::int64_t>(played.onset);
            // The played onset is taken whole, replacing swing, jitter and rule shifts; intensity
            // acts on the velocity only.
            onset = played_onset;
            const rules::NoteFx* fx = run.fx(note);
            const double balance = fx != nullptr ? fx->balance_db : 0.0;
            base::NoteOn& on = track.note_on(note);
            const double vel = static_cast<double>(on.velocity);
            // Velocity 64 with a played 100 gives 82 at intensity 0.5. Balance is applied after
            // this blend because at full intensity nothing of the earlier velocity is left to
            // carry it.
            on.velocity = clamp_velocity((vel + run.intensity * (static_cast<double>(played.velocity) - vel)) *
                                         std::pow(10.0, balance / 40.0));
            if (note.released()) {
                track.release(note) = std::max(base::saturating_cast<std::int64_t>(played.release), played_onset + 1);
            }
        } else {
            auto mapped = plan.onset_map.find(static_cast<std::uint64_t>(note.tick));
            if (mapped == plan.onset_map.end()) {
                continue;
            }
            const auto to = base::saturating_cast<std::int64_t>(mapped->second);
            if (note.released()) {
                std::int64_t& release = track.release(note);
                // The current length is kept, and the release has to be computed before the onset
                // it is measured from is overwritten: 490 to 700 moved to 520 ends at 730.
                release = std::max(to + (release - onset), to + 1);
            }
            onset = to;
        }
    }
}

// --- re-attacks -----------------------------------------------------------------------------------------------------

/// A key struck again while it still sounds is released just before the new attack.
void keep_reattacks_audible(TrackWork& track) {
    // Grouped by channel and key because a MIDI note-off names just these two, so notes of
    // different parts on one channel can cut each other off.
    std::map<std::pair<std::uint8_t, std::uint8_t>, std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < track.notes.size(); ++i) {
        const NoteRef& n = track.notes[i];
        groups[{track.note_on(n).channel, n.key}].push_back(i);
    }
    for (auto& [key, members] : groups) {
        // Earlier steps may have changed the order of onsets, so neighbours are only meaningful
        // after sorting by the current ones.
        std::ranges::stable_sort(members, {}, [&](std::size_t i) { return track.onset(track.notes[i]); });
        for (std::size_t k = 0; k + 1 < members.size(); ++k) {
            const NoteRef& a = track.notes[members[k]];
            const NoteRef& b = track.notes[members[k + 1]];
            if (!a.released()) {
                continue;
            }
            std::int64_t& release = track.release(a);
            const std::int64_t next = track.onset(b);
            // Notes that merely touch are separated too: a release at 480 or later before an
            // attack at 480 becomes 479. If the first note started at 479, its release stays at
            // 480 so that it keeps its one tick.
            if (release >= next) {
                release = std::min(next, std::max(next - 1, track.onset(a) + 1));
            }
        }
    }
}

}  // namespace

// Without measure starts the position itself is returned. A position exactly on a barline belongs
// to the measure that starts there: with starts 0, 4 and 8, position 4 gives 0 and 5.5 gives 1.5.
double measure_offset(const expression::ScoreExpression& expression, double q) {
    const auto& starts = expression.measure_starts;
    if (starts.empty()) {
        return q;
    }
    auto after = std::ranges::upper_bound(starts, q);
    const std::size_t index = after == starts.begin() ? 0 : static_cast<std::size_t>(after - starts.begin()) - 1;
    double offset = q - starts[index];
    // Positions past the last start wrap by that measure's length, as if it repeated: start 8 and
    // length 4 put 13 at offset 1. The small minimum avoids a remainder by zero.
    if (index + 1 == starts.size()) {
        offset = std::fmod(offset, std::fmax(expression.last_measure_length, kSamePosition));
    }
    return offset;
}

// Lists the settings that feed shaped_velocity; a new velocity effect has to be added here too, or
// this answers false when it is the only one on. Weights are compared with zero because negative
// ones count as well.
bool velocity_stage_active(const HumanizeOptions& o, double intensity) {
    const RuleWeights& w = o.rules;
    return intensity > 0.0 && (o.dynamics || o.accents || o.velocity_jitter || (o.phrase && o.phrase_dynamics) ||
                               w.duration_contrast != 0.0 || w.high_loud != 0.0 || w.chord_voicing != 0.0 ||
                               w.offbeat_accent != 0.0 || w.balance != 0.0);
}

// Maps each onset tick to the first tick of its group. All tracks are merged first, so a chord
// spread over several tracks is still one group.
std::map<std::int64_t, std::int64_t> onset_groups(std::span<const base::MidiTrack> tracks, double tpq) {
    std::vector<std::int64_t> ticks;
    for (const base::MidiTrack& track : tracks) {
        std::int64_t tick = 0;
        for (const base::MidiEvent& event : track.events) {
            tick += event.delta;
            const auto* on = std::get_if<base::NoteOn>(&event.message);
            if (on != nullptr && on->velocity > 0) {
                ticks.push_back(tick);
            }
        }
    }
    std::ranges::sort(ticks);
    auto repeated = std::ranges::unique(ticks);
    ticks.erase(repeated.begin(), repeated.end());
    // Onsets this close belong to one chord; a chain of close onsets stays one group.
    const auto threshold = std::max<std::int64_t>(static_cast<std::int64_t>(std::ceil(tpq / 32.0)), 1);
    std::map<std::int64_t, std::int64_t> groups;
    std::int64_t group = 0;
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        // The gap is measured from the previous onset, not from the group's first: at 480 ticks
        // per quarter the threshold is 15, so 0, 10, 20 and 40 fall into groups 0, 0, 0 and 40.
        if (i == 0 || ticks[i] - ticks[i - 1] > threshold) {
            group = ticks[i];
        }
        groups.emplace_hint(groups.end(), ticks[i], group);
    }
    return groups;
}

// Additive effects shape the target, intensity blends the written velocity towards it, then
// decibel effects multiply the result and the soft limits round off the extremes. The counter
// affects the jitter only.
std::uint8_t shaped_velocity(const RunContext& run, const NoteRef& note, std::uint8_t velocity, std::uint64_t counter) {
    const HumanizeOptions& o = *run.options;
    const double I = run.intensity;
    const double q = static_cast<double>(note.tick) / run.tpq;
    double target = target_level(run, note, q);
    if (o.accents) {
        target += metric_accent(run, q);
    }
    if (o.velocity_jitter && o.velocity_jitter_range >= 1) {
        target += velocity_jitter(o.seed, counter, o.velocity_jitter_range);
    }
    double db = 0.0;
    if (const rules::NoteFx* fx = run.fx(note)) {
        db = fx->velocity_db + fx->balance_db;
    }
    if (o.phrase && o.phrase_dynamics) {
        db += I * o.phrase_dynamics_db * run.phrases->deviation_at(q, o.phrase_sub_weight, o.phrase_peak) *
              phrase_fade(run, q);
    }
    const double vel = static_cast<double>(velocity);
    double v = vel + I * (target - vel);
    // Dividing by 40 makes 12 dB about double the velocity.
    v *= std::pow(10.0, db / 40.0);
    if (v > kSoftCeiling) {
        // The curve joins without a step and flattens out towards 127: a value of 127 becomes
        // about 122. Below the floor, 22 becomes about 25, so loud and soft notes stay distinct
        // for longer than with a hard cut.
        v = kSoftCeiling + kCeilingRoom * std::tanh((v - kSoftCeiling) / kCeilingRoom);
    } else if (v < kSoftFloor) {
        v = kSoftFloor - kFloorRoom * std::tanh((kSoftFloor - v) / kFloorRoom);
    }
    return clamp_velocity(v);
}

// The order matters: releases are set while onsets are still unmoved, swing needs onsets close to
// the exact offbeat and so precedes the jitter, and the reference overrides the timing before it.
// Re-attacks come last because the other steps can create overlaps.
void shape_notes(const RunContext& run, TrackWork& track) {
    articulate(run, track);
    apply_rule_releases(run, track);
    apply_swing(run, track);
    apply_micro_timing(run, track);
    apply_rule_onset_shifts(run, track);
    apply_reference_notes(run, track);
    keep_reattacks_audible(track);
}

}  // namespace quova_performer::shaping
