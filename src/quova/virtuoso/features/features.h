// The network's input: one row of normalised feature values per score note, and the beat, measure, tempo
// section and voice that group the notes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"
#include "quova/virtuoso/score/score.h"
#include "quova/virtuoso/weights/stats.h"

namespace quova_virtuoso::features {

struct NoteLocations {
    std::vector<std::int64_t> beat;
    std::vector<std::int64_t> measure;
    std::vector<std::uint64_t> section;
    std::vector<std::int64_t> voice;
};

struct ScoreInput {
    std::vector<float> features;  // rows × width, row-major, one row per score note
    NoteLocations locations;
    std::size_t width = 0;
};

struct PerNote {
    std::vector<std::vector<double>> rows;
};
struct Constant {
    std::vector<double> values;
};
using FeatureValue = std::variant<PerNote, Constant>;

/// Columns [start, end) of one feature.
using ColumnRange = std::pair<std::uint64_t, std::uint64_t>;
using Layout = std::vector<std::pair<std::string, ColumnRange>>;

enum class FeatureErrorKind : std::uint8_t { UnknownFeature, LayoutMismatch, InvalidScore };

struct FeatureError {
    FeatureErrorKind kind = FeatureErrorKind::InvalidScore;
    std::string subject;  // the feature's name, or the invalid-score message
    ColumnRange computed;
    ColumnRange expected;

    [[nodiscard]] std::string message() const;
    friend bool operator==(const FeatureError&, const FeatureError&) = default;
};

[[nodiscard]] base::Result<ScoreInput, FeatureError> extract(const score::Score& score, std::string_view composer,
                                                             const stats::Stats& stats);

[[nodiscard]] base::Result<FeatureValue, FeatureError> raw_feature(const score::Score& score, std::string_view composer,
                                                                   std::string_view name);

[[nodiscard]] Layout layout(const std::vector<std::string>& keys, const std::map<std::string, FeatureValue>& values);

[[nodiscard]] NoteLocations note_locations(const score::Score& score);

/// The start and length, in divisions, of the note's measure among the first part's measures.
[[nodiscard]] base::Result<std::pair<std::int64_t, std::int64_t>, FeatureError> measure_span(
    const score::Score& score, const score::ScoreNote& note);

inline constexpr std::size_t composer_slots = 17;
[[nodiscard]] std::array<double, composer_slots> composer_vector(std::string_view composer);

[[nodiscard]] constexpr double flag(bool set) {
    return set ? 1.0 : 0.0;
}
[[nodiscard]] FeatureValue per_note(std::vector<std::vector<double>> rows);

}  // namespace quova_virtuoso::features
