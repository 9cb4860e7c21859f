// A measure: its timed events in the order the reader appended them, and its barlines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "stavel/model/barline.h"
#include "stavel/model/event.h"
#include "stavel/model/ratio.h"

namespace stavel_model::score {

struct Measure {
    std::string number;     ///< the number attribute as written, not parsed or trimmed; empty when absent
    bool implicit = false;  ///< the implicit attribute is exactly "yes", as for a pickup
    /// Every timed element in the order the reader appended them, which is part of every identity derived from the
    /// score; never sorted in place.
    std::vector<Event> events;
    std::vector<BarlineMark> barlines;  ///< document order
    bool new_system = false;
    bool new_page = false;
    std::optional<BarStyle> right_bar_style;  ///< of the last right-hand barline, when it has one

    /// The events stable-sorted by (offset, staff, voice); equal keys keep their stored order.
    [[nodiscard]] std::vector<const Event*> sorted_events() const;

    /// The sum of the rhythmic durations of the events of one staff and voice; 0/1 for an empty lane.
    [[nodiscard]] ratio::Ratio duration_used(std::uint8_t staff, std::uint8_t voice) const;

    /// The largest offset plus rhythmic duration among the events of one staff and voice; 0/1 for an empty lane.
    [[nodiscard]] ratio::Ratio rhythmic_extent(std::uint8_t staff, std::uint8_t voice) const;

    friend bool operator==(const Measure&, const Measure&) = default;
};

}  // namespace stavel_model::score
