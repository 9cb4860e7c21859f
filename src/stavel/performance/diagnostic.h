// A non-fatal finding of a performance compile. Problems in a score never stop a compile: they travel with the
// normalized performance, the play order and the plan as these records.
#pragma once

#include <cstdint>
#include <optional>

#include "stavel/model/source_id.h"
#include "stavel/performance/diagnostic_code.h"
#include "stavel/performance/diagnostic_kind.h"

namespace stavel_performance {

/// The stage that raised a finding.
namespace diagnostic_stage {
inline constexpr std::uint8_t kNormalization = 0;  ///< also the score-model warnings it carries
inline constexpr std::uint8_t kPlayOrder = 1;
inline constexpr std::uint8_t kPlan = 2;  ///< the plan stages and notation realization
inline constexpr std::uint8_t kTempoMap = 3;
inline constexpr std::uint8_t kResourceLimit = 4;
inline constexpr std::uint8_t kTransforms = 5;  ///< the timing and velocity transforms
}  // namespace diagnostic_stage

struct PerformanceDiagnostic {
    DiagnosticKind kind;
    DiagnosticCode code;
    std::optional<stavel_model::identity::SourceId> source;  ///< the score element concerned
    /// 1 for most findings; 0 for a cue note left silent and a tie continuation that starts a new note; 2 for
    /// findings whose element yields nothing (an unplayable pitch, a collapsed note).
    std::uint8_t severity = 1;
    std::uint8_t stage = diagnostic_stage::kNormalization;

    friend bool operator==(const PerformanceDiagnostic&, const PerformanceDiagnostic&) = default;
};

}  // namespace stavel_performance
