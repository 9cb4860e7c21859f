// Why a model folder did not load or a score could not be performed.
#pragma once

#include <string>
#include <variant>

#include "quova/virtuoso/features/features.h"
#include "quova/virtuoso/model/net_error.h"
#include "quova/virtuoso/perform/performance.h"
#include "quova/virtuoso/score/score_error.h"
#include "quova/virtuoso/weights/stats.h"

namespace quova_virtuoso {

struct PianistError {
    std::variant<net::NetError, stats::StatsError, score::ScoreError, features::FeatureError, perform::PerformError>
        cause;
    [[nodiscard]] std::string message() const;
};

}  // namespace quova_virtuoso
