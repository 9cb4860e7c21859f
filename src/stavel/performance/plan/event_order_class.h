// The order of different kinds of events that fall on one position of the timeline.
#pragma once

#include <cstdint>

namespace stavel_performance::plan {

/// Stored as its rank; a smaller rank comes first. At one position a sound change comes first, then pedal
/// releases, note ends, other controller values and pedal presses, note starts, and markers last.
enum class EventOrderClass : std::uint8_t {
    SoundChange = 2,
    PedalRelease = 3,  ///< a pedal value below 1/2
    NoteOff = 4,
    Control = 5,  ///< dynamics, hairpins, and pedal values of 1/2 and more
    NoteOn = 6,
    Marker = 7,  ///< also the neutral class of a bare position
};

/// Note ends and pedal releases happen before an expression pause at their position unless it holds releases.
[[nodiscard]] constexpr bool is_release_class(EventOrderClass order_class) {
    return order_class == EventOrderClass::PedalRelease || order_class == EventOrderClass::NoteOff;
}

}  // namespace stavel_performance::plan
