// The General MIDI Level 1 instrument names, as musicians see them in the instruments view and the lane list.
#pragma once

#include <cstdint>
#include <string_view>

namespace quova_source::general_midi {

/// The name of a 0-based program ("Acoustic Grand Piano" for 0, "Gunshot" for 127); "Unknown Program" for a
/// program no General MIDI bank holds.
[[nodiscard]] std::string_view program_name(std::uint32_t program);

}  // namespace quova_source::general_midi
