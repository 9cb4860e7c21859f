// The shifts that staff spacing measured between the two sides of a gap, kept for the later passes of the same
// layout. A later pass that keeps a system's measures draws most of its staves' ink again to the bit, and measuring
// a gap region pair by region pair is the costly part of spacing; a gap is found again by value, every entry of both
// sides (its object, the staff it was collected for and its shape) and the clearance the same, so the kept shift is
// the one the measure would give.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "stavel/layout/collision/skyline.h"
#include "stavel/layout/geometry/shape_value.h"

namespace stavel_layout::pages {

/// How far the lower staff's upper side must move down to keep `clearance` from the upper staff's lower side, as
/// `collision::Skyline::required_score_space_shift_below` measures it.
struct StaffGapQuestion {
    const collision::Skyline& lower_staff_top;
    const collision::Skyline& upper_staff_bottom;
    double clearance = 0.0;
};

class StaffGapMemory {
  public:
    /// The shift kept for the very same gap, none when its sides never overlap; absent when it was never measured.
    [[nodiscard]] std::optional<std::optional<double>> recall(const StaffGapQuestion& question) const;
    void remember(const StaffGapQuestion& question, std::optional<double> shift);

    [[nodiscard]] std::size_t size() const { return size_; }

  private:
    struct KeptEntry {
        collision::CollisionParticipant participant;
        std::uint8_t staff = 0;
        shape::ShapeValue shape;
    };
    struct Kept {
        std::vector<KeptEntry> lower_staff_top;
        std::vector<KeptEntry> upper_staff_bottom;
        double clearance = 0.0;
        std::optional<double> shift;
    };
    [[nodiscard]] static std::vector<KeptEntry> kept_side(const collision::Skyline& side);
    [[nodiscard]] static bool same_side(const std::vector<KeptEntry>& kept, const collision::Skyline& side);
    /// By a digest of both sides and the clearance.
    std::map<std::uint64_t, std::vector<Kept>> kept_;
    std::size_t size_ = 0;
};

}  // namespace stavel_layout::pages
