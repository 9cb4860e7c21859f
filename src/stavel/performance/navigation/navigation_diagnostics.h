// The diagnostics of navigation and play-order expansion: stored up to a capacity, every one counted.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "base/result.h"
#include "stavel/model/source_id.h"
#include "stavel/performance/diagnostic.h"
#include "stavel/performance/options/compile_error.h"

namespace stavel_performance::navigation {

class NavigationDiagnostics {
  public:
    /// Unlimited without a capacity: the `Diagnostics` limit applies only when the options give limits.
    explicit NavigationDiagnostics(std::optional<std::uint32_t> capacity = std::nullopt)
        : capacity_(capacity.value_or(std::numeric_limits<std::uint32_t>::max())) {}

    /// Counts the finding and keeps it while fewer than the capacity are kept. Navigation findings have severity 1
    /// and stage 1.
    void push(DiagnosticKind kind, DiagnosticCode code,
              std::optional<stavel_model::identity::SourceId> source = std::nullopt);

    [[nodiscard]] const std::vector<PerformanceDiagnostic>& kept() const { return kept_; }
    [[nodiscard]] std::uint64_t total() const { return total_; }

    /// The kept findings. Over a `limit` above 0 and not strict, the list is cut to one less than the limit and
    /// ends with a resource-limit finding that says how many there were; under `strict` that is a failure.
    [[nodiscard]] base::Result<std::vector<PerformanceDiagnostic>, options::PerformanceCompileError> finish(
        bool strict, std::optional<std::uint32_t> limit) &&;

  private:
    std::vector<PerformanceDiagnostic> kept_;
    std::uint32_t capacity_;
    std::uint64_t total_ = 0;
};

}  // namespace stavel_performance::navigation
