// The General MIDI program names, in snake case, by 0-based program number.
#pragma once

#include <cstdint>
#include <string_view>

namespace orvik_core::model {

/// The name of a 0-based General MIDI program ("acoustic_grand_piano" for 0); a program of 128 or more, which no
/// General MIDI bank holds, takes the name of program 0.
[[nodiscard]] std::string_view general_midi_program_name(std::uint32_t program);

}  // namespace orvik_core::model
