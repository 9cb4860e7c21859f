// Exact arithmetic for the identity transforms that never wraps and never saturates: every operation answers a
// fraction in lowest terms or nothing. Also the one rule by which a keyed sample becomes a bounded offset, and
// the one way a transform reports what it refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "stavel/model/ratio.h"
#include "stavel/model/source_id.h"
#include "stavel/performance/diagnostic.h"
#include "stavel/performance/plan/diagnostic_collector.h"

namespace stavel_performance::transforms {

using stavel_model::ratio::Ratio;

using Checked = std::optional<Ratio>;

[[nodiscard]] Checked checked_add(Ratio a, Ratio b);
[[nodiscard]] Checked checked_sub(Ratio a, Ratio b);
[[nodiscard]] Checked checked_mul(Ratio a, Ratio b);
/// Nothing for a zero divisor.
[[nodiscard]] Checked checked_div(Ratio a, Ratio b);
/// start + (end - start) x fraction.
[[nodiscard]] Checked checked_lerp(Ratio start, Ratio end, Ratio fraction);

/// The largest integer not above the fraction; nothing for a denominator that is not positive.
[[nodiscard]] std::optional<std::int64_t> floor_of(Ratio value);

/// sample x amplitude, cut towards zero on a grid of 1 / (amplitude denominator x k) with k as fine as fits, at
/// most 2^20; nothing when no grid fits.
[[nodiscard]] Checked scaled_keyed_offset(Ratio sample, Ratio amplitude);

/// A transform finding: a refused move or change, or a clamped value.
[[nodiscard]] PerformanceDiagnostic transform_diagnostic(std::string_view family, std::string_view code,
                                                         std::uint8_t code_tag,
                                                         const stavel_model::identity::SourceId& source);

/// Offers a finding to the plan's collector, which keeps it while its budget lasts, and keeps it in `kept` in any
/// case.
void emit_diagnostic(plan::DiagnosticCollector& collector, std::vector<PerformanceDiagnostic>& kept,
                     PerformanceDiagnostic diagnostic);

}  // namespace stavel_performance::transforms
