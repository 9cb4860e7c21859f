// Why the network could not run on a score.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "quova/virtuoso/weights/safetensors.h"

namespace quova_virtuoso::net {

enum class NetErrorKind : std::uint8_t { Weights, NoNotes, RaggedInput, LocationLength, InconsistentLocations };

struct NetError {
    NetErrorKind kind = NetErrorKind::InconsistentLocations;
    weights::WeightsError weights;  // for Weights
    std::string detail;             // the location's name, or the inconsistency
    std::size_t found = 0;          // values given, or entries found
    std::size_t expected = 0;       // entries expected

    [[nodiscard]] static NetError from_weights(weights::WeightsError error);
    [[nodiscard]] static NetError inconsistent(std::string message);
    [[nodiscard]] std::string message() const;
    friend bool operator==(const NetError&, const NetError&) = default;
};

}  // namespace quova_virtuoso::net
