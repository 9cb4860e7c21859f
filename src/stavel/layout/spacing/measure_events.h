// What the preparation of a measure reads of its events before it measures their ink: where an event stands, the
// staff it is written on, and the size each staff is drawn at.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>

#include "stavel/layout/spacing/measure_preparation.h"
#include "stavel/model/score.h"

namespace stavel_layout::spacing {

using InkKey = std::pair<std::size_t, std::uint8_t>;  // part, staff from 0

/// The event's offset, or the measure's start for an offset before it.
inline Ratio non_negative(const Ratio& offset) {
    return offset < Ratio() ? Ratio() : offset;
}

/// The staff the event is written on, from 0, within the part's staves.
inline std::uint8_t event_staff(const stavel_model::score::Event& event, const stavel_model::score::Part& part) {
    const std::uint8_t staves = std::max<std::uint8_t>(part.staves, 1);
    const std::uint8_t number = std::max<std::uint8_t>(event.staff, 1);
    return static_cast<std::uint8_t>(std::min(number, staves) - 1);
}

/// The size each staff is drawn at in the measure, found once a staff.
class StaffScales {
  public:
    StaffScales(const MeasurePreparationInput& input) : input_(input) {}

    double at(std::size_t part, std::uint8_t staff) {
        const auto found = scales_.find({part, staff});
        if (found != scales_.end()) {
            return found->second;
        }
        const double scale = staff_scale_at(input_.staff_profiles, input_.style, part,
                                            static_cast<std::uint8_t>(staff + 1), input_.context_measure);
        scales_.emplace(InkKey{part, staff}, scale);
        return scale;
    }

  private:
    const MeasurePreparationInput& input_;
    std::map<InkKey, double> scales_;
};

}  // namespace stavel_layout::spacing
