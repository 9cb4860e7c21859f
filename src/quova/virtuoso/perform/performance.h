// A performance of the model score: the network's normalised predictions are turned back into tempos,
// velocities, onset shifts, articulations and pedal values, and rendered into timed notes, pedal events and a
// tempo map.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "quova/virtuoso/perform/working_note.h"
#include "quova/virtuoso/score/score.h"
#include "quova/virtuoso/weights/stats.h"

namespace quova_virtuoso::perform {

enum class PerformErrorKind : std::uint8_t { PredictionCount, UnknownOutput, OutputCount, TooShort, NotFinite };

struct PerformError {
    PerformErrorKind kind = PerformErrorKind::TooShort;
    std::size_t expected = 0;  // score notes
    std::size_t found = 0;     // predictions, or output keys
    std::string name;          // the unknown output, or what is not finite

    [[nodiscard]] std::string message() const;
    friend bool operator==(const PerformError&, const PerformError&) = default;
};

/// The predictions of one note, in the units of the performance.
struct NoteFeatures {
    double beat_tempo = 0.0;       // log10 of quarter notes per minute
    double velocity = 0.0;         // MIDI velocity before rounding
    double onset_deviation = 0.0;  // quarter notes
    double articulation = 0.0;     // log10 of played over written duration
    double pedal_refresh_time = 0.0;
    double pedal_cut_time = 0.0;
    double pedal_at_start = 0.0;
    double pedal_at_end = 0.0;
    double soft_pedal = 0.0;
    double pedal_refresh = 0.0;
    double pedal_cut = 0.0;

    /// Sets the field of that name; any other name is an unknown output.
    [[nodiscard]] base::Result<void, PerformError> set(std::string_view name, double value);
};

struct PerformedNote {
    double start = 0.0;  // seconds
    double end = 0.0;
    std::int64_t pitch = 0;
    std::uint64_t note_index = 0;  // into the score's note list
    std::uint8_t velocity = 0;
};

inline constexpr std::uint8_t sustain_controller = 64;
inline constexpr std::uint8_t soft_controller = 67;

struct PedalEvent {
    double time = 0.0;  // seconds
    std::uint8_t value = 0;
    std::uint8_t controller = sustain_controller;
};

struct TempoPoint {
    double quarter = 0.0;
    double seconds = 0.0;
    double qpm = 0.0;
};

struct Performance {
    std::vector<PerformedNote> notes;  // in rendered order
    std::vector<PedalEvent> pedals;
    std::vector<TempoPoint> tempo;  // ascending
};

/// A reference onset of the tempo map: the first note of a chord whose played onsets agree.
struct Anchor {
    double position = 0.0;  // divisions
    double beat_tempo = 0.0;
    std::int64_t divisions = 1;
    double time = 0.0;
};

/// From `position` on, `qpm` quarter notes a minute, `time` seconds at `position`.
struct Tempo {
    double position = 0.0;
    double qpm = 0.0;
    double time = 0.0;
    std::int64_t divisions = 1;
};

/// The number of values the network predicts for a note.
inline constexpr std::size_t output_count = 11;
using PredictionRow = std::array<float, output_count>;

/// Each row of `output_count` values times its output's standard deviation plus its mean, in single precision.
[[nodiscard]] base::Result<std::vector<NoteFeatures>, PerformError> denormalize(
    std::span<const PredictionRow> predictions, const stats::Stats& stats);

/// One set of features per score note, in score order.
[[nodiscard]] base::Result<Performance, PerformError> render_features(const score::Score& score,
                                                                      std::span<const NoteFeatures> features);

/// The mean of a chord's onsets after dropping, one at a time, the onset furthest from the mean while it lies
/// more than 0.2 s away (never out of two onsets).
[[nodiscard]] double average_onset_time(std::vector<double> times);

/// The sorted working notes as performed notes, unisons hidden by a longer note left out.
[[nodiscard]] std::vector<PerformedNote> notes_to_midi(std::span<const WorkingNote> notes);

/// `value` rounded to the nearest integer, ties to even, held within what a signed 64-bit value holds.
[[nodiscard]] std::int64_t round_half_even(double value);

}  // namespace quova_virtuoso::perform
