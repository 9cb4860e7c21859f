// Phrases and sub-phrases of the melody, and the arch a phrase is shaped by: it swells towards a point a little
// before its middle and relaxes towards its end.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "quova/performer/melody.h"
#include "quova/performer/options.h"

namespace quova_performer::phrase {

struct Phrase {
    double start = 0.0;
    double end = 0.0;
    friend bool operator==(const Phrase&, const Phrase&) = default;
};

/// A place where the melody breathes: before the melody note at `position`; strength 1 weak to 3 strong.
struct Boundary {
    double position = 0.0;
    std::uint8_t strength = 0;
    friend bool operator==(const Boundary&, const Boundary&) = default;
};

struct PhraseSettings {
    double min_quarters = 2.0;
    double max_quarters = 32.0;
    double rest_gap = 0.5;  // a rest this long ends a phrase
    std::uint32_t default_measures = 4;

    [[nodiscard]] static PhraseSettings of(const HumanizeOptions& options) {
        return {options.phrase_min_quarters, options.phrase_max_quarters, options.phrase_rest_gap,
                options.phrase_default_measures};
    }
};

/// `slur_ends` holds, per score part, the end of each of its slurs.
[[nodiscard]] std::vector<Boundary> melody_boundaries(std::span<const melody::MelodyNote> melody,
                                                      std::span<const std::vector<double>> slur_ends,
                                                      const PhraseSettings& settings);

/// Cuts a..b at the boundaries of at least `min_strength` that leave `min_length` on both sides, then splits
/// stretches longer than `max_length`.
[[nodiscard]] std::vector<Phrase> segment(std::span<const Boundary> boundaries, std::uint8_t min_strength, double start,
                                          double end, double min_length, double max_length);

void split_to_max(std::span<const Boundary> boundaries, double start, double end, double min_length, double max_length,
                  std::vector<Phrase>& out);

struct PhraseSplit {
    std::vector<Phrase> phrases;
    std::vector<Phrase> sub_phrases;
};

/// The phrases of a performance `total_quarters` long in a meter of `measure_quarters` a measure. A performance
/// longer than `max_phrased_quarters` is not phrased.
[[nodiscard]] PhraseSplit detect_melody_phrases(std::span<const melody::MelodyNote> melody,
                                                std::span<const std::vector<double>> slur_ends,
                                                const PhraseSettings& settings, double measure_quarters,
                                                double total_quarters);

inline constexpr double max_phrased_quarters = 100'000.0;

/// Phrases in time order with the running maximum of their ends, for lookups by position.
struct PhraseIndex {
    std::vector<Phrase> phrases;
    std::vector<double> max_end;

    explicit PhraseIndex(std::vector<Phrase> list = {});
    /// The arch level at a position, less its mean over a phrase (2/3): -2/3 at a phrase's edges, +1/3 at its
    /// peak, 0 outside every phrase.
    [[nodiscard]] double level_at(double t, double peak) const;
};

class PhraseLevels {
  public:
    PhraseLevels() = default;
    PhraseLevels(std::vector<Phrase> phrases, std::vector<Phrase> sub_phrases);

    /// The phrase shape's deviation from its mean at a position: the phrase's level plus `sub_weight` times the
    /// sub-phrase's; `peak` is where in a phrase its arch is highest (0.05 to 0.95).
    [[nodiscard]] double deviation_at(double t, double sub_weight, double peak) const;

  private:
    PhraseIndex phrases_;
    PhraseIndex sub_phrases_;
};

}  // namespace quova_performer::phrase
