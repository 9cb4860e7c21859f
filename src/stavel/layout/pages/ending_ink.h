// The ink an ending bracket stands over: what the notes, curves and marks of a staff have drawn in a system, and how
// far a bracket must rise to clear it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <tuple>
#include <vector>

#include "stavel/layout/geometry/engraving_shape.h"
#include "stavel/layout/scene/scene_builder.h"

namespace stavel_layout::pages {

/// The scene's ink by system, lane and staff, each list ordered by left edge; staff lines, barlines, repeat signs
/// and other endings are left out, since a bracket hangs from its barlines over its staff. Indexed on first use:
/// the objects inserted after that are the system marks, which are not ink a bracket clears.
class EndingInk {
  public:
    explicit EndingInk(const scene::EngravingSceneBuilder& builder) : builder_(builder) {}

    /// Calls `visit` with each object of the staff in the system whose box reaches into the x range.
    void for_each_under(std::uint32_t system, std::uint32_t lane, std::uint8_t staff, double x0, double x1,
                        const std::function<void(const scene::PlacedObject&)>& visit);

    /// How far `bracket` must rise to keep `clearance` from every object of the staff in the system under it; 0
    /// when it is clear.
    [[nodiscard]] double lift(const shape::EngravingShape& bracket, std::uint32_t system, std::uint32_t lane,
                              std::uint8_t staff, double clearance);

  private:
    using StaffKey = std::tuple<std::uint32_t, std::uint32_t, std::uint8_t>;
    void index();

    const scene::EngravingSceneBuilder& builder_;
    bool indexed_ = false;
    std::map<StaffKey, std::vector<collision::ObjectId>> by_staff_;
};

}  // namespace stavel_layout::pages
