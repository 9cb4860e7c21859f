// The bookkeeping of one normalization: its diagnostics up to the Diagnostics limit, and the resources whose
// limits were exceeded.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <vector>

#include "stavel/performance/diagnostic.h"
#include "stavel/performance/diagnostic_severity.h"
#include "stavel/performance/options/compile_error.h"
#include "stavel/performance/options/resource_limits.h"

namespace stavel_performance::normalize {

/// Kept while fewer than the limit are kept; every one counted.
class NormalizationDiagnostics {
  public:
    explicit NormalizationDiagnostics(std::optional<std::uint32_t> limit)
        : limit_(limit.value_or(std::numeric_limits<std::uint32_t>::max())) {}

    void push(DiagnosticKind kind, DiagnosticCode code, std::optional<stavel_model::identity::SourceId> source,
              std::uint8_t severity = diagnostic_severity::kWarning);
    /// Findings made elsewhere that were not kept, such as model warnings beyond a bounded validation.
    void count_unkept(std::uint64_t count);

    [[nodiscard]] std::uint64_t observed() const { return observed_; }
    [[nodiscard]] std::vector<PerformanceDiagnostic>& kept() { return kept_; }

  private:
    std::vector<PerformanceDiagnostic> kept_;
    std::uint32_t limit_;
    std::uint64_t observed_ = 0;
};

/// The limit and the largest count observed for each exceeded resource, in resource order.
class NormalizationOverflows {
  public:
    struct Fact {
        std::uint32_t limit = 0;
        std::uint64_t observed = 0;
    };

    /// A resource recorded again keeps the larger count.
    void record(options::PlanResource resource, std::uint32_t limit, std::uint64_t observed);

    [[nodiscard]] const std::map<options::PlanResource, Fact>& facts() const { return facts_; }

    /// The failure of a strict normalization: the first exceeded resource.
    [[nodiscard]] std::optional<options::PerformanceCompileError> strict_error() const;

  private:
    std::map<options::PlanResource, Fact> facts_;
};

/// The bounds of one normalization; every one unlimited without resource limits.
struct NormalizationBounds {
    std::optional<options::PlanResourceLimits> limits;
    bool strict = false;

    [[nodiscard]] std::uint32_t index_entries() const {
        return limits ? limits->max_index_entries : std::numeric_limits<std::uint32_t>::max();
    }
    [[nodiscard]] std::uint32_t instruments() const {
        return limits ? limits->max_instruments : std::numeric_limits<std::uint32_t>::max();
    }
};

}  // namespace stavel_performance::normalize
