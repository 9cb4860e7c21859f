/*
 * Builds network errors and turns them into one line of text. The kind decides which other fields
 * carry meaning: the weights error, the detail text or the two counts, and message reads just the
 * ones that belong to its kind.
 */
#include "quova/virtuoso/model/net_error.h"

#include <fmt/format.h>

namespace quova_virtuoso::net {

namespace {
// The width of one note's input row.
constexpr std::size_t values_per_note = 84;
}  // namespace

NetError NetError::from_weights(weights::WeightsError error) {
    NetError result;
    result.kind = NetErrorKind::Weights;
    result.weights = std::move(error);
    return result;
}

NetError NetError::inconsistent(std::string message) {
    NetError result;
    result.kind = NetErrorKind::InconsistentLocations;
    result.detail = std::move(message);
    return result;
}

std::string NetError::message() const {
    switch (kind) {
        case NetErrorKind::Weights:
            return weights.message();
        case NetErrorKind::NoNotes:
            return "the score has no notes";
        case NetErrorKind::RaggedInput:
            // With found = 100 the text reads "input has 100 values, not a multiple of 84 per
            // note".
            return fmt::format("input has {} values, not a multiple of {} per note", found, values_per_note);
        case NetErrorKind::LocationLength:
            return fmt::format("note location {} has {} entries, expected {}", detail, found, expected);
        case NetErrorKind::InconsistentLocations:
            return fmt::format("inconsistent note locations: {}", detail);
    }
    // Reached only when kind holds a value outside the enumeration.
    return detail;
}

}  // namespace quova_virtuoso::net
