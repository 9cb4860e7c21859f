// The level a hairpin mark starts or ends at: nothing for a niente mark, else the part's sound dynamics at exactly
// that position, else (when written marks set levels) its standard written mark there.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>

#include "stavel/performance/plan/performed_control.h"

namespace stavel_performance::plan {

class HairpinLevels {
  public:
    /// From the plan's controls, in control order.
    HairpinLevels(std::span<const PerformedControl> controls, bool written_dynamics_levels);

    /// The level at a hairpin control, or none.
    [[nodiscard]] std::optional<NormalizedValue> at(const PerformedControl& hairpin) const;

  private:
    using Place = std::pair<std::uint32_t, Ratio>;  ///< (part, qstamp)
    std::map<Place, NormalizedValue> sound_;        ///< the first sound dynamics at each place
    std::map<Place, NormalizedValue> written_;      ///< the first standard written mark at each place
};

}  // namespace stavel_performance::plan
