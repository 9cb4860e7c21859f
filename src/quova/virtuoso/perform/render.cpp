/*
 * Renders a performance from a parsed score and one set of features per note. Notated onsets pick
 * out anchor chords, the anchors' tempos are laid on the score's beats to give a tempo map, and
 * notes are then placed in seconds by that map. The steps share one list of working notes and
 * rewrite it in place: anchors needs the notated onsets before place_notes replaces them, and
 * time_grace_notes needs rendered onsets still in score order. Features match notes by index, so
 * order_notes may sort only after both, and the pedals are then predicted from the sorted list.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

#include "quova/virtuoso/perform/pedal.h"
#include "quova/virtuoso/perform/performance.h"
#include "quova/virtuoso/score/positions.h"

namespace quova_virtuoso::perform {

namespace {

// No performed tempo is faster than this many quarter notes a minute; with the gap it bounds how close two
// anchors of the tempo map may lie.
constexpr double max_qpm = 600.0;
constexpr double min_onset_gap = 0.01;
constexpr double outlier_seconds = 0.2;
// The first tempo starts here, so an onset one quarter before the first anchor at 120 qpm still
// falls at 0.0 s.
constexpr double map_start_seconds = 0.5;
constexpr double seconds_per_minute = 60.0;
constexpr double shortest_note = 0.005;
constexpr double longest_note = 10.0;
constexpr double max_velocity = 127.0;

PerformError error_of(PerformErrorKind kind) {
    PerformError error;
    error.kind = kind;
    return error;
}

PerformError not_finite(std::string what) {
    PerformError error;
    error.kind = PerformErrorKind::NotFinite;
    error.name = std::move(what);
    return error;
}

double real(std::int64_t value) {
    return static_cast<double>(value);
}

// The least time that the notes between two positions can take at the fastest tempo.
double minimal_interval(double from, double to, std::int64_t divisions) {
    // With 4 divisions to the quarter, positions 0 and 4 lie one quarter apart: 1 / 600 * 60 +
    // 0.01 = 0.11 s.
    return (to - from) / real(divisions) / max_qpm * seconds_per_minute + min_onset_gap;
}

// Names every field of NoteFeatures; a field added there must be added here too, or its infinities
// and NaNs reach the rendering unchecked.
bool features_are_finite(const NoteFeatures& f) {
    const double values[] = {f.beat_tempo,         f.velocity,       f.onset_deviation, f.articulation,
                             f.pedal_refresh_time, f.pedal_cut_time, f.pedal_at_start,  f.pedal_at_end,
                             f.soft_pedal,         f.pedal_refresh,  f.pedal_cut};
    return std::ranges::all_of(values, [](double v) { return std::isfinite(v); });
}

WorkingNote working_note(const score::ScoreNote& note, std::size_t index) {
    WorkingNote w;
    // The index keeps the link to the score's note once order_notes has moved the working note.
    w.index = index;
    w.pitch = note.pitch;
    w.position = note.position;
    w.duration = note.duration;
    w.divisions = note.divisions;
    w.voice = note.voice;
    w.grace_count = note.grace_count;
    w.onset_seconds = note.start_seconds;
    w.duration_seconds = note.duration_seconds;
    w.is_grace = note.is_grace;
    w.overlapped = note.overlapped;
    return w;
}

// One note's notated onset, where an Anchor holds the average of its whole chord.
struct Candidate {
    double position = 0.0;
    double beat_tempo = 0.0;
    std::int64_t divisions = 1;
    double time = 0.0;
};

// Chords whose onsets lie far enough apart to be told apart at the fastest tempo become the map's anchors.
std::vector<Anchor> anchors(std::span<const WorkingNote> notes, std::span<const NoteFeatures> features) {
    std::vector<Anchor> result;
    std::vector<Candidate> group;
    const auto close_group = [&] {
        if (group.empty()) {
            return;
        }
        std::vector<double> times;
        times.reserve(group.size());
        for (const Candidate& c : group) {
            times.push_back(c.time);
        }
        const double average = average_onset_time(std::move(times));
        const Candidate& first = group.front();
        // The loop below compares single onsets, but the average can lie away from the chord's
        // first onset, so the gap is tested again between averages. The anchor takes the tempo of
        // the chord's first note, not a mean.
        if (result.empty() ||
            average > result.back().time + minimal_interval(result.back().position, first.position, first.divisions)) {
            result.push_back({first.position, first.beat_tempo, first.divisions, average});
        }
    };
    double previous_position = -std::numeric_limits<double>::infinity();
    double previous_time = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const Candidate c{real(notes[i].position), features[i].beat_tempo, notes[i].divisions, notes[i].onset_seconds};
        // No chord has been opened while previous_position is still minus infinity, so the first
        // note needs no gap.
        const double interval = previous_position >= 0.0 && c.position > previous_position
                                    ? minimal_interval(previous_position, c.position, c.divisions)
                                    : 0.0;
        // A later position opens a new chord only when its onset clears the gap from the first
        // note of the open chord. Otherwise the note is dropped and the open chord stays the
        // reference: at one quarter's distance, an onset 0.1 s later misses the 0.11 s needed.
        if (c.position > previous_position && c.time > previous_time + interval) {
            close_group();
            group.assign(1, c);
            previous_position = c.position;
            previous_time = c.time;
        } else if (c.position == previous_position) {
            group.push_back(c);
        }
    }
    // The chord still open at the end never becomes an anchor.
    return result;
}

std::vector<Tempo> tempo_map(std::span<const Anchor> anchors, std::span<const double> beats) {
    // Ascending, because anchors opens a chord only at a position after the previous one.
    std::vector<double> anchor_positions;
    anchor_positions.reserve(anchors.size());
    for (const Anchor& a : anchors) {
        anchor_positions.push_back(a.position);
    }
    std::vector<Tempo> result;
    double now = map_start_seconds;
    double previous_qpm = 0.0;
    std::optional<double> previous_position;
    // The last beat is not looked up, so fewer than two beats give an empty map.
    for (std::size_t b = 0; b + 1 < beats.size(); ++b) {
        const Anchor& anchor = anchors[score::positions::binary_index(anchor_positions, beats[b])];
        // Beats that resolve to the same anchor as the beat before add no second tempo.
        if (previous_position && anchor.position == *previous_position) {
            continue;
        }
        const double qpm = std::pow(10.0, anchor.beat_tempo);
        // Time is summed from the predicted tempos, and the anchors' notated times play no part.
        // Four divisions at 4 to the quarter after a tempo of 100 qpm add 1 / 100 * 60 = 0.6 s,
        // moving 0.5 to 1.1. A tempo that underflowed to zero would divide by zero here;
        // render_features rejects it afterwards.
        if (previous_position && previous_qpm != 0.0) {
            now += (anchor.position - *previous_position) / real(anchor.divisions) / previous_qpm * seconds_per_minute;
        }
        result.push_back({anchor.position, qpm, now, anchor.divisions});
        previous_qpm = qpm;
        previous_position = anchor.position;
    }
    return result;
}

// Seconds at a position inside a tempo segment, counted in the note's own divisions.
double seconds_at(const Tempo& tempo, double position, double divisions) {
    return tempo.time + (position - tempo.position) / divisions / tempo.qpm * seconds_per_minute;
}

void place_notes(std::vector<WorkingNote>& notes, std::span<const NoteFeatures> features,
                 std::span<const Tempo> tempos) {
    std::vector<double> tempo_positions;
    tempo_positions.reserve(tempos.size());
    for (const Tempo& t : tempos) {
        tempo_positions.push_back(t.position);
    }
    const auto segment = [&](double position) -> const Tempo& {
        return tempos[score::positions::binary_index(tempo_positions, position)];
    };
    for (std::size_t i = 0; i < notes.size(); ++i) {
        WorkingNote& w = notes[i];
        const NoteFeatures& f = features[i];
        const double d = real(w.divisions);
        const double p = real(w.position);
        // Quarter notes become divisions: a deviation of 0.25 at 4 divisions to the quarter is a
        // shift of 1.
        const double shift = f.onset_deviation * d;
        // The segment comes from the written position, even when the shift moves the onset across a tempo change.
        w.onset_seconds = seconds_at(segment(p), shift + p, d);
        // The shift moves both ends, so it does not stretch the written length. Position 8,
        // duration 4, articulation 0 and shift 1 give an onset at 9 and an end at 13. Unlike the
        // onset, the end takes its segment from the shifted position, so a note held across a
        // tempo change ends by the later tempo.
        const double end = (std::pow(10.0, f.articulation) * real(w.duration) + p) + shift;
        w.duration_seconds = seconds_at(segment(end), end, d) - w.onset_seconds;
        w.velocity = f.velocity;
        w.pedal_refresh_time = f.pedal_refresh_time;
        w.pedal_cut_time = f.pedal_cut_time;
        w.pedal_at_start = round_half_even(f.pedal_at_start);
        w.pedal_at_end = round_half_even(f.pedal_at_end);
        w.pedal_refresh = round_half_even(f.pedal_refresh);
        w.pedal_cut = round_half_even(f.pedal_cut);
        w.soft_pedal = round_half_even(f.soft_pedal);
    }
}

// A grace note takes its share of the time up to its main note: the next sounding note of its voice and position.
void time_grace_notes(std::vector<WorkingNote>& notes) {
    // Indices are pushed in ascending order, which the binary search below relies on.
    std::map<std::pair<std::int64_t, std::int64_t>, std::vector<std::size_t>> sounding;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (notes[i].duration != 0) {
            sounding[{notes[i].position, notes[i].voice}].push_back(i);
        }
    }
    for (std::size_t i = 0; i + 1 < notes.size(); ++i) {
        WorkingNote& g = notes[i];
        if (!g.is_grace || g.duration != 0 || g.grace_count == 0) {
            continue;
        }
        const auto found = sounding.find({g.position, g.voice});
        if (found == sounding.end()) {
            continue;
        }
        // The first sounding note after the grace note in score order; sounding notes before it
        // are not its main note.
        const auto later = std::ranges::upper_bound(found->second, i);
        if (later == found->second.end()) {
            continue;
        }
        // With the main note at 2.0 s, the grace note at 1.8 s and a count of 2, each share is 0.1
        // s. A main note rendered earlier than its grace note gives a negative length, which
        // notes_to_midi raises to the shortest note.
        g.duration_seconds = (notes[*later].onset_seconds - g.onset_seconds) / real(g.grace_count);
    }
}

void order_notes(std::vector<WorkingNote>& notes) {
    if (notes.size() < 2) {
        return;
    }
    // Position outranks time, so the list need not ascend in seconds when a deviation carries a
    // note past its neighbour. At equal position and onset the higher pitch comes first, and full
    // ties keep score order.
    std::ranges::stable_sort(notes, [](const WorkingNote& a, const WorkingNote& b) {
        if (a.position != b.position) {
            return a.position < b.position;
        }
        if (a.onset_seconds != b.onset_seconds) {
            return a.onset_seconds < b.onset_seconds;
        }
        return a.pitch > b.pitch;
    });
}

}  // namespace

std::int64_t round_half_even(double value) {
    // Beyond 2^62 a double holds no fraction, and every such value stays far outside any pedal or velocity range.
    constexpr double limit = 4.611686018427388e18;
    // Converting NaN to an integer is undefined, and clamp would pass it through.
    if (std::isnan(value)) {
        return 0;
    }
    // In the default rounding mode 2.5 gives 2 and 3.5 gives 4.
    return static_cast<std::int64_t>(std::nearbyint(std::clamp(value, -limit, limit)));
}

double average_onset_time(std::vector<double> times) {
    while (true) {
        const auto n = static_cast<double>(times.size());
        double sum = 0.0;
        for (const double t : times) {
            sum += t;
        }
        const double mean = sum / n;
        double largest = 0.0;
        for (const double t : times) {
            const double distance = std::abs(t - mean);
            if (!std::isnan(distance)) {
                largest = std::max(largest, distance);
            }
        }
        // Two onsets are equally far from their mean, so neither can be called the outlier. The
        // times 1.0, 1.0 and 1.6 have mean 1.2; 1.6 lies 0.4 away and is dropped, and the
        // remaining pair gives 1.0.
        if (times.size() == 2 || largest <= outlier_seconds) {
            return mean;
        }
        const auto outlier = std::ranges::find_if(times, [&](double t) { return std::abs(t - mean) == largest; });
        times.erase(outlier == times.end() ? times.begin() : outlier);
    }
}

std::vector<PerformedNote> notes_to_midi(std::span<const WorkingNote> notes) {
    std::vector<PerformedNote> result;
    result.reserve(notes.size());
    for (const WorkingNote& w : notes) {
        if (w.overlapped) {
            continue;
        }
        PerformedNote note;
        note.start = w.onset_seconds;
        // Zero and negative lengths become 0.005 s, so each note ends after it starts.
        note.end = note.start + std::clamp(w.duration_seconds, shortest_note, longest_note);
        note.pitch = w.pitch;
        note.note_index = w.index;
        note.velocity = static_cast<std::uint8_t>(round_half_even(std::clamp(w.velocity, 0.0, max_velocity)));
        result.push_back(note);
    }
    return result;
}

base::Result<Performance, PerformError> render_features(const score::Score& score,
                                                        std::span<const NoteFeatures> features) {
    const std::size_t n = score.notes.size();
    // anchors and place_notes index the features by note without a bounds check, so the counts
    // must agree first.
    if (features.size() != n) {
        PerformError error = error_of(PerformErrorKind::PredictionCount);
        error.expected = n;
        error.found = features.size();
        return base::fail(std::move(error));
    }
    if (!std::ranges::all_of(features, features_are_finite)) {
        return base::fail(not_finite("prediction"));
    }
    std::vector<WorkingNote> notes;
    notes.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        notes.push_back(working_note(score.notes[i], i));
    }
    if (n == 0) {
        return base::fail(error_of(PerformErrorKind::TooShort));
    }
    const auto anchor_list = anchors(notes, features);
    if (anchor_list.empty() || score.beat_positions.size() < 2) {
        return base::fail(error_of(PerformErrorKind::TooShort));
    }
    const auto tempos = tempo_map(anchor_list, score.beat_positions);
    if (tempos.empty()) {
        return base::fail(error_of(PerformErrorKind::TooShort));
    }
    for (const Tempo& t : tempos) {
        // Finite predictions can still leave the range of a double: a beat_tempo of 400 overflows
        // to infinity and -400 underflows to 0, by which seconds_at would divide.
        if (!std::isfinite(t.time) || !std::isfinite(t.qpm) || t.qpm <= 0.0) {
            return base::fail(not_finite("tempo"));
        }
    }
    place_notes(notes, features, tempos);
    time_grace_notes(notes);
    // An extreme articulation can overflow in the same way. The test comes before the sort because
    // a NaN onset would break the comparison's ordering.
    for (const WorkingNote& w : notes) {
        if (!std::isfinite(w.onset_seconds) || !std::isfinite(w.duration_seconds)) {
            return base::fail(not_finite("note time"));
        }
    }
    order_notes(notes);

    Performance performance;
    performance.notes = notes_to_midi(notes);
    for (const pedal::PedalChange& change : pedal::predicted_pedals(notes)) {
        performance.pedals.push_back({change.time,
                                      static_cast<std::uint8_t>(std::clamp<std::int64_t>(change.value, 0, 127)),
                                      change.controller});
    }
    for (const Tempo& t : tempos) {
        performance.tempo.push_back({t.position / real(t.divisions), t.time, t.qpm});
    }
    return performance;
}

}  // namespace quova_virtuoso::perform
