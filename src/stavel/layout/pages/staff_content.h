// Which staves hold music in which measures: a printed, pitched note or chord member, or any direction, harmony,
// figured bass or other later kind of event. Rests and the clef, staff details, key, time and transposition
// changes never make a staff hold music. Built once per layout pass, so that each question is a lookup.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <tuple>

#include "stavel/model/score.h"

namespace stavel_layout::pages {

class StaffContentIndex {
  public:
    [[nodiscard]] static StaffContentIndex build(const stavel_model::score::Score& score);

    /// `staff` counts from 1, as events carry it.
    [[nodiscard]] bool has_content(std::size_t part, std::size_t measure, std::uint8_t staff) const {
        return filled_.contains({part, measure, staff});
    }

  private:
    std::set<std::tuple<std::size_t, std::size_t, std::uint8_t>> filled_;
};

/// Whether the event alone makes its staff hold music in its measure.
[[nodiscard]] bool is_staff_content(const stavel_model::score::Event& event);

}  // namespace stavel_layout::pages
