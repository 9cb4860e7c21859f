/*
 * Turns dynamics percentages, written marks and plain ratios into exact fractional levels. Values
 * outside the range are cut to the nearer bound, and text that matches no table entry gives no
 * level, which leaves the fallback to the caller.
 */
#include "stavel/performance/plan/dynamic_levels.h"

#include <array>
#include <utility>

#include "base/unicode.h"
#include "stavel/performance/diagnostic_severity.h"

namespace stavel_performance::plan {
namespace {

/// The levels of the standard marks, in 127ths.
constexpr std::array<std::pair<std::string_view, std::int64_t>, 8> kStandardLevels{{
    {"ppp", 24},
    {"pp", 32},
    {"p", 40},
    {"mp", 52},
    {"mf", 68},
    {"f", 84},
    {"ff", 100},
    {"fff", 116},
}};

}  // namespace

NormalizedValue clamp_level(Ratio value) {
    if (Ratio(1, 1) < value) {
        return Ratio(1, 1);
    }
    if (value < Ratio()) {
        return Ratio();
    }
    return value;
}

NormalizedValue dynamic_velocity(Ratio percent, const SourceId& source, DiagnosticCollector& diagnostics) {
    // 100 percent gives 900/1270 = 90/127, equal to kDefaultLevel. Full level is passed above
    // 1270/9, about 141.1 percent; the diagnostic then carries the percentage as it was before
    // clamping. A negative percentage becomes 0 without a diagnostic.
    const Ratio level = percent * Ratio(9, 1270);
    if (Ratio(1, 1) < level) {
        push_plan_diagnostic(diagnostics, diagnostic_severity::kWarning, source, diagnostic::VelocityAboveFull{percent},
                             DiagnosticCode::plain(diagnostic_code::kVelocityAboveFull));
        return Ratio(1, 1);
    }
    return level < Ratio() ? Ratio() : level;
}

std::optional<NormalizedValue> standard_written_dynamic(std::string_view text) {
    const std::string_view mark = base::trim(text);
    for (const auto& [name, level] : kStandardLevels) {
        if (mark == name) {
            return Ratio(level, 127);
        }
    }
    return std::nullopt;
}

}  // namespace stavel_performance::plan
