// The position transforms: swing, which moves the second half of every beat pair to its swung place, the swing the
// score's own marks ask for at a position, and the cyclic structural timing profile. All exact; a step that does
// not fit makes the whole answer absent.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "stavel/model/ratio.h"
#include "stavel/performance/options/identity_transform_options.h"
#include "stavel/performance/plan/performed_control.h"

namespace stavel_performance::transforms {

using stavel_model::ratio::Ratio;

/// Beat pairs counted from `origin`, their halves in the proportion `first`:`second`.
struct SwingGrid {
    Ratio origin;
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    bool sixteenth = false;
};

/// One written swing mark: from `at` on, its swing (none: straight).
struct AuthoredSwingPoint {
    Ratio at;
    std::optional<SwingGrid> swing;
};

/// Each part's swing marks in timeline order.
using AuthoredSwingMap = std::map<std::uint32_t, std::vector<AuthoredSwingPoint>>;

/// The swing marks among the plan's controls, by part; of two marks at one position the later counts.
[[nodiscard]] AuthoredSwingMap authored_swing_map(std::span<const plan::PerformedControl> controls);

/// Where swing moves position `t`; positions before the grid's origin stay.
[[nodiscard]] std::optional<Ratio> swing_map(Ratio t, const SwingGrid& grid);

/// `t` under the swing policy alone, for a note of part `scope` in the occurrence starting at `origin`.
[[nodiscard]] std::optional<Ratio> swung_position(Ratio t, std::uint32_t scope, Ratio origin,
                                                  const options::IdentityTransformOptions& options,
                                                  const AuthoredSwingMap& authored);

/// Where a position falls in the structural cycle counted from `origin`.
struct CyclePosition {
    std::size_t index = 0;
    std::size_t next = 0;
    Ratio fraction;  ///< 0 to 1 through the step from `index` towards `next`
};
/// Before the origin there is no position (an empty inner value); a step that does not fit, a zero period or a
/// point count outside 1 to 16 make the whole answer absent.
[[nodiscard]] std::optional<std::optional<CyclePosition>> cycle_position(
    Ratio t, Ratio origin, const options::StructuralTimingProfile& profile);

/// `t` swung, then moved by the structural profile's timing offset.
[[nodiscard]] std::optional<Ratio> structural_timing(Ratio t, std::uint32_t scope, Ratio origin,
                                                     const options::IdentityTransformOptions& options,
                                                     const AuthoredSwingMap& authored);

}  // namespace stavel_performance::transforms
