/*
 * Turns the network's normalized output rows into named note features. denormalize looks up a
 * deviation and a mean for each output key, scales every column with them, and stores the value
 * through NoteFeatures::set, which finds the member by name. The order of the keys in the stats
 * therefore decides which feature a column becomes.
 */
#include <fmt/format.h>

#include <cmath>

#include "base/debug_text.h"
#include "quova/virtuoso/perform/performance.h"

namespace quova_virtuoso::perform {

namespace {

// Ties an output name to the member that stores it, so that set can assign by name without a
// branch for each feature.
struct Field {
    std::string_view name;
    double NoteFeatures::*member;
};

// The names must match the stats' output keys exactly. A feature missing from this table is
// rejected by set as an unknown output.
constexpr Field fields[] = {
    {"beat_tempo", &NoteFeatures::beat_tempo},
    {"velocity", &NoteFeatures::velocity},
    {"onset_deviation", &NoteFeatures::onset_deviation},
    {"articulation", &NoteFeatures::articulation},
    {"pedal_refresh_time", &NoteFeatures::pedal_refresh_time},
    {"pedal_cut_time", &NoteFeatures::pedal_cut_time},
    {"pedal_at_start", &NoteFeatures::pedal_at_start},
    {"pedal_at_end", &NoteFeatures::pedal_at_end},
    {"soft_pedal", &NoteFeatures::soft_pedal},
    {"pedal_refresh", &NoteFeatures::pedal_refresh},
    {"pedal_cut", &NoteFeatures::pedal_cut},
};

PerformError unknown_output(std::string_view name) {
    PerformError error;
    error.kind = PerformErrorKind::UnknownOutput;
    error.name = std::string(name);
    return error;
}

}  // namespace

base::Result<void, PerformError> NoteFeatures::set(std::string_view name, double value) {
    for (const Field& field : fields) {
        if (field.name == name) {
            this->*field.member = value;
            return {};
        }
    }
    // No member has been changed when this error is returned.
    return base::fail(unknown_output(name));
}

std::string PerformError::message() const {
    switch (kind) {
        case PerformErrorKind::PredictionCount:
            return fmt::format("expected one prediction per note ({}), got {}", expected, found);
        case PerformErrorKind::UnknownOutput:
            return fmt::format("unknown output feature {}", base::quoted(name));
        case PerformErrorKind::OutputCount:
            return fmt::format("stats list {} output features, expected {}", found, output_count);
        case PerformErrorKind::TooShort:
            return "the score is too short to build a tempo map";
        case PerformErrorKind::NotFinite:
            return fmt::format("the performance has a {} that is not a finite number", name);
    }
    return name;
}

base::Result<std::vector<NoteFeatures>, PerformError> denormalize(std::span<const PredictionRow> predictions,
                                                                  const stats::Stats& stats) {
    // The loop over the columns reads one scale for each of output_count positions, so a shorter
    // key list would be read past its end.
    if (stats.output_keys.size() != output_count) {
        PerformError error;
        error.kind = PerformErrorKind::OutputCount;
        error.found = stats.output_keys.size();
        return base::fail(std::move(error));
    }
    struct Scale {
        // Points at the key inside stats, which stays in place for the whole call, so no string is
        // copied.
        const std::string* name;
        float stds;
        float mean;
    };
    // The scales are looked up once, ahead of the rows, so a key without statistics fails even
    // when there are no predictions.
    std::vector<Scale> scales;
    for (const std::string& key : stats.output_keys) {
        const auto found = stats.stats.find(key);
        if (found == stats.stats.end()) {
            return base::fail(unknown_output(key));
        }
        scales.push_back({&key, static_cast<float>(found->second.stds), static_cast<float>(found->second.mean)});
    }
    std::vector<NoteFeatures> result;
    result.reserve(predictions.size());
    for (const PredictionRow& row : predictions) {
        NoteFeatures features;
        for (std::size_t k = 0; k < output_count; ++k) {
            // A product and then a separate sum, both rounded to single precision.
            const float scaled = row[k] * scales[k].stds;
            // With an output of 0.5, a deviation of 20 and a mean of 60, scaled is 10 and the
            // value is 70.
            const float value = scaled + scales[k].mean;
            // Fails when a key has statistics but no matching member. The rows converted so far
            // are then discarded.
            TRY(features.set(*scales[k].name, static_cast<double>(value)));
        }
        result.push_back(features);
    }
    return result;
}

}  // namespace quova_virtuoso::perform
