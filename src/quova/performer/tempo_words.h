// Tempo instructions written as words (rit., poco accel., meno mosso, a tempo) and marks (metronome marks, tempo
// changes, the dashes that end a rit. - - -, fermatas), and the tempo curve they give: a piecewise-linear tempo
// factor over score time, 1 for the written tempo, below 1 slower, with a slowing into every fermata.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "quova/performer/segment.h"

namespace quova_performer::tempo_words {

/// A change spread over `span_measures` measures, reaching `scale` times the factor in force before it.
struct Gradual {
    double scale = 1.0;
    double span_measures = 2.0;
    friend bool operator==(const Gradual&, const Gradual&) = default;
};
/// A change at once, to `scale` times the factor in force.
struct Sudden {
    double scale = 1.0;
    friend bool operator==(const Sudden&, const Sudden&) = default;
};
/// Back to the written tempo.
struct ATempo {
    friend bool operator==(const ATempo&, const ATempo&) = default;
};

using TempoWord = std::variant<Gradual, Sudden, ATempo>;

/// The tempo word a free text states, if any: "Rit." is a gradual slowing to 0.78 over two measures, "più mosso"
/// a sudden 1.12; "poco" halves a change and "molto" or "assai" makes it 1.6 times as strong.
[[nodiscard]] std::optional<TempoWord> classify(std::string_view text);

/// The tempo marks of one part, or of all parts merged; positions in quarter notes.
struct TempoMarks {
    std::vector<std::pair<double, TempoWord>> words;
    std::vector<double> dash_ends;
    std::vector<double> tempo_changes;  // metronome marks and playback tempo changes
    std::vector<double> fermatas;

    /// Every part's marks in one sorted set; a word repeated at the same position by several parts counts once.
    [[nodiscard]] static TempoMarks merged(std::span<const TempoMarks> parts);
};

class TempoCurve {
  public:
    TempoCurve() = default;
    /// The curve of merged marks; `measure_quarters` is the length of one measure of the first time signature.
    TempoCurve(const TempoMarks& marks, double measure_quarters);

    /// The tempo factor at a score position.
    [[nodiscard]] double scale_at(double position) const;
    /// Where the curve bends: every ramp's start and end, then one quarter before and at every fermata.
    [[nodiscard]] std::vector<double> breakpoints() const;

    [[nodiscard]] const std::vector<Segment>& ramps() const { return ramps_; }
    [[nodiscard]] const std::vector<double>& fermatas() const { return fermatas_; }
    [[nodiscard]] bool is_flat() const { return ramps_.empty() && fermatas_.empty(); }

  private:
    std::vector<Segment> ramps_;  // in time order, not overlapping
    std::vector<double> fermatas_;
};

}  // namespace quova_performer::tempo_words
