// The normalisation statistics of the model: per feature a mean and a standard deviation, and the ordered names
// of the network's input and output columns, as stored in stats.json.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace quova_virtuoso::stats {

struct KeyStats {
    double mean = 0.0;
    double stds = 0.0;  // the standard deviation
    friend bool operator==(const KeyStats&, const KeyStats&) = default;
};

enum class StatsErrorKind : std::uint8_t { Read, InvalidJson, Missing };

struct StatsError {
    StatsErrorKind kind = StatsErrorKind::InvalidJson;
    std::string subject;  // the path, the JSON reader's message, or what is missing
    std::string detail;   // the system error of a read
    [[nodiscard]] std::string message() const;
    friend bool operator==(const StatsError&, const StatsError&) = default;
};

struct Stats {
    std::map<std::string, KeyStats> stats;
    std::vector<std::string> input_keys;
    std::vector<std::string> output_keys;
    std::vector<std::string> measure_keys;
    std::vector<std::string> graph_keys;
    std::map<std::string, std::map<std::string, std::pair<std::uint64_t, std::uint64_t>>> key_to_dim;

    /// Reads stats.json; every output key must have statistics.
    [[nodiscard]] static base::Result<Stats, StatsError> from_json(std::string_view text);
};

}  // namespace quova_virtuoso::stats
