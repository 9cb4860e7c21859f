// The ink on one side of a staff, against which vertical staff spacing asks how far one band of ink must move down
// to clear another.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "stavel/layout/collision/collision.h"
#include "stavel/layout/geometry/engraving_shape.h"
#include "stavel/layout/geometry/primitives.h"

namespace stavel_layout::collision {

enum class SkylineSide : std::uint8_t { Above, Below };

/// One piece of ink on a skyline. It counts in spacing only when it was collected for its owner's own staff, so that
/// ink of other staves gathered into a skyline does not.
struct SkylineEntry {
    CollisionParticipant participant;
    shape::EngravingShape shape;
    std::uint8_t staff = 0;  ///< the staff the entry was collected for

    [[nodiscard]] bool takes_part() const { return staff == participant.owner.staff; }
};

/// Entries by the minimum x of their shape (IEEE total order), then by object id.
[[nodiscard]] bool skyline_entry_order(const SkylineEntry& a, const SkylineEntry& b);

/// How staff spacing keeps a mark between two staves (a dynamic, words, an ornament or articulation) apart from the
/// marks and notes of the other staff that it meets beside it, where their ink shares no column.
struct MarkClearance {
    double vertical = 0.0;  ///< between the two boxes, one above the other
    double sideways = 0.0;  ///< how far apart side by side two boxes still meet
};

/// Which staff side a skyline describes.
struct SkylineKey {
    std::uint32_t system = 0;
    std::uint32_t lane = 0;
    std::uint8_t staff = 0;
    SkylineSide side = SkylineSide::Above;
    friend auto operator<=>(const SkylineKey&, const SkylineKey&) = default;
};

struct Skyline {
    SkylineKey key;
    /// In skyline entry order. The two skylines of a staff hold the same entries, so they share one list.
    shape::SharedList<SkylineEntry> entries = shape::share(std::vector<SkylineEntry>{});

    /// Puts the entries, sorted stably into skyline entry order, in a list of their own.
    void sort_entries();

    /// The largest signed shift that moves this skyline's ink below `other`'s with the clearance (negative or NaN
    /// clearances count as 0); negative when this ink may move up. None when no entries overlap.
    [[nodiscard]] std::optional<double> required_score_space_shift_below(const Skyline& other, double clearance) const;

    /// The largest signed shift that moves the boxes of this skyline's marks below the boxes of the marks and notes
    /// of `other` that they meet, and the boxes of this skyline's notes below `other`'s marks, with the clearance. A
    /// mark read beside the other staff's mark or note is taken for that staff's, wherever their ink lies. None when
    /// no such pair meets.
    [[nodiscard]] std::optional<double> required_mark_shift_below(const Skyline& other,
                                                                  const MarkClearance& clearance) const;
};

}  // namespace stavel_layout::collision
