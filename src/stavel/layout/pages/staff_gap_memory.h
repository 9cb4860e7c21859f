// The shifts that staff spacing measured between the skylines of neighbouring staves, kept for the next pass over the
// same score. A pass that keeps every system's measures mostly meets the same ink again in most gaps: the same
// objects with the same shapes to the bit on both sides. A gap is found again by its two skylines' keys and taken
// only when both sides hold the same ink by value (every entry that takes part, its object and its shape's geometry,
// placement and error, in order) and the clearance is the same to the bit, so the kept shift is the one the skylines
// would give.
//
// While a pass measures, the memory notes its gaps against the probe's own skylines, which it then takes over rather
// than copies, so that the pass's largest moment holds nothing more; before the next pass it keeps its gaps by value
// and lets the skylines' shapes and their collision structures go.
#pragma once

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "stavel/layout/collision/skyline.h"
#include "stavel/layout/geometry/shape_value.h"

namespace stavel_layout::pages {

class StaffGapMemory {
  public:
    /// The shift the last kept pass measured to move `upper_side` (the upper skyline of the lower staff) below
    /// `lower_side` (the lower skyline of the staff above) with `clearance`; absent when that pass met other ink.
    [[nodiscard]] std::optional<std::optional<double>> recall(const collision::Skyline& upper_side,
                                                              const collision::Skyline& lower_side,
                                                              double clearance) const;
    /// Notes the shift measured for a gap; the skylines must stay where they are until `hold` takes them.
    void note(const collision::Skyline& upper_side, const collision::Skyline& lower_side, double clearance,
              std::optional<double> shift);
    /// Takes the skylines the noted gaps were measured on; a list moved keeps every skyline where it stands.
    void hold(std::vector<collision::Skyline> skylines);

    /// Keeps the gaps noted since the last keep by value, for the next pass, in place of those kept before.
    void keep_for_next_pass();
    /// Forgets everything: no later pass will ask.
    void clear();

    [[nodiscard]] std::size_t kept() const { return kept_.size(); }

  private:
    /// An entry of a skyline as the shift depends on it.
    struct EntryValue {
        collision::ObjectId object = 0;
        shape::ShapeValue shape;
    };
    struct KeptGap {
        std::vector<EntryValue> upper_side;
        std::vector<EntryValue> lower_side;
        double clearance = 0.0;
        std::optional<double> shift;
    };
    struct NotedGap {
        const collision::Skyline* upper_side = nullptr;
        const collision::Skyline* lower_side = nullptr;
        double clearance = 0.0;
        std::optional<double> shift;
    };
    using GapKey = std::pair<collision::SkylineKey, collision::SkylineKey>;

    [[nodiscard]] static std::vector<EntryValue> values_of(const collision::Skyline& skyline);
    [[nodiscard]] static bool same_ink(const std::vector<EntryValue>& kept, const collision::Skyline& skyline);

    std::map<GapKey, KeptGap> kept_;
    std::vector<NotedGap> noted_;
    std::vector<std::vector<collision::Skyline>> held_;
};

}  // namespace stavel_layout::pages
