// Pass filters: the comma-separated pass numbers (a time-only attribute) that say on which passes of a repeated
// passage an element sounds, read strictly, and the report of every malformed filter the normalized input carries.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "stavel/model/score.h"
#include "stavel/model/source_id.h"
#include "stavel/performance/normalized_performance.h"
#include "stavel/performance/plan/diagnostic_collector.h"

namespace stavel_performance::plan {

/// None when the text is not one or more strictly increasing numbers of at least 1, each trimmed of white space
/// and optionally signed "+"; otherwise whether `pass` is among them. "1,3" plays passes 1 and 3; " 1 , +2 " is
/// valid; "3,1", "1,1", "0", "1,,2", "", "-1" and "1,x" are malformed.
[[nodiscard]] std::optional<bool> strict_pass_match(std::string_view text, std::uint32_t pass);

void push_malformed_filter(DiagnosticCollector& diagnostics, const SourceId& source, std::string_view text);

/// One report per malformed filter: of tie members, of tie edges (against the member they name, or the note when
/// that member does not exist), and of the sound elements of the score events the performance uses.
void collect_filter_diagnostics(const stavel_model::score::Score& score, const NormalizedPerformance& normalized,
                                DiagnosticCollector& diagnostics);

}  // namespace stavel_performance::plan
