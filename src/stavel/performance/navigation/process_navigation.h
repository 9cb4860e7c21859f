// Which navigation instruction fires when the performance reaches a measure or a boundary, and where a named jump
// goes.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "stavel/performance/navigation/metadata.h"
#include "stavel/performance/navigation/navigation_diagnostics.h"

namespace stavel_performance::navigation {

/// What one instruction has done so far in an expansion; kept across jumps.
struct SpecState {
    std::uint32_t visits = 0;
    bool consumed = false;  ///< a default-filtered instruction fires once
    bool reported = false;  ///< its reuse was reported
};

/// A repeated section that is open.
struct RepeatFrame {
    std::uint32_t start = 0;  ///< the measure it starts at
    std::uint32_t pass = 1;
};

struct NavigationOutcome {
    enum class Kind : std::uint8_t { Continue, Jump, Stop };
    Kind kind = Kind::Continue;
    std::uint32_t target = 0;  ///< the measure a jump continues at
    std::uint32_t spec = 0;    ///< the instruction that fired a jump
};

/// The mutable state of an expansion that instructions read and change.
struct NavigationState {
    std::vector<SpecState>& spec_states;
    bool& after_jump;  ///< a da capo or dal segno has been taken
    std::vector<RepeatFrame>& frames;
    std::unordered_set<std::uint32_t>& framed;  ///< the start measures of the open frames
};

/// The measure a jump to `name` goes to; none when no target is found. A missing name falls back to the only
/// target of its family when every target leads to one measure.
[[nodiscard]] std::optional<std::uint32_t> resolve_navigation_target(
    TargetFamily family, std::string_view name, const NavigationSpec& spec,
    const std::map<std::string, NavigationTarget>& targets, const TargetSummary& summary,
    NavigationDiagnostics& diagnostics);

/// Visits the instructions placed here, in score order: firing forward repeats open sections; of the others the
/// first that fires decides.
[[nodiscard]] NavigationOutcome process_navigation(std::span<const std::uint32_t> placed,
                                                   const NavigationMetadata& metadata, NavigationState state,
                                                   NavigationDiagnostics& diagnostics);

}  // namespace stavel_performance::navigation
