// The loaded performance model: the network and its normalisation statistics, read once from a model folder, and
// the road from a MusicXML text to an expressive performance. A pianist never changes once loaded, so one may be
// shared by several threads performing at once.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "quova/virtuoso/features/features.h"
#include "quova/virtuoso/model/net_error.h"
#include "quova/virtuoso/model/virtuoso_net.h"
#include "quova/virtuoso/perform/performance.h"
#include "quova/virtuoso/pianist/pianist_error.h"
#include "quova/virtuoso/score/score.h"
#include "quova/virtuoso/weights/stats.h"

namespace quova_virtuoso {

inline constexpr std::string_view weights_file_name = "virtuosonet.safetensors";
inline constexpr std::string_view stats_file_name = "stats.json";

struct ScorePerformance {
    score::Score score;  // maps the performed notes back to the score's parts
    perform::Performance performance;
};

class Pianist {
  public:
    /// Reads virtuosonet.safetensors and stats.json from the folder.
    [[nodiscard]] static base::Result<Pianist, PianistError> load(const std::filesystem::path& folder);

    /// Performs the score as the named composer's music (a name of the vocabulary, or any other), reading its
    /// measures in the order and at the lengths of the `played` performance when one is given.
    [[nodiscard]] base::Result<ScorePerformance, PianistError> perform_score(
        std::string_view musicxml, std::string_view composer,
        std::span<const score::musicxml::PlayedMeasure> played = {}) const;

    [[nodiscard]] const stats::Stats& statistics() const { return stats_; }

  private:
    Pianist(net::VirtuosoNet net, stats::Stats stats) : net_(std::move(net)), stats_(std::move(stats)) {}
    net::VirtuosoNet net_;
    stats::Stats stats_;
};

/// The vocabulary's composer named by the score's composer credit, or `fallback` when it names none of them.
[[nodiscard]] std::string composer_for(std::string_view musicxml, std::string_view fallback);

}  // namespace quova_virtuoso
