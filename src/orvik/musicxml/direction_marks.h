// The ABC decorations that MusicXML writes as directions rather than notations: dynamics, hairpins, segno and
// coda, and the jumps (da capo, dal segno, to coda, fine). Both the writer and the reader go by these names.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace orvik_core::musicxml::direction {

/// The MusicXML dynamics element a decoration names: the name itself, for the 26 dynamics MusicXML knows.
[[nodiscard]] std::optional<std::string_view> dynamic_decoration(std::string_view name);

/// The `<wedge>` type of a hairpin decoration: "crescendo", "diminuendo" or "stop".
[[nodiscard]] std::optional<std::string_view> wedge_decoration(std::string_view name);

/// The name a segno sign and a coda sign go by as the targets of a jump, in their `<sound segno|coda>`.
inline constexpr std::string_view segno_target = "segno";
inline constexpr std::string_view coda_target = "coda";

/// A decoration that sends the player elsewhere or ends the music: the words a player reads, a coda sign after them
/// ("Da" and the sign), and the `<sound>` attribute and value that make playback take the jump.
struct JumpDecoration {
    std::string_view name;
    std::string_view words;
    bool coda_sign = false;
    std::string_view sound_attribute;
    std::string_view sound_value;
};

/// The jump a decoration name stands for: "D.S.", "D.C.", "dacapo", "dacoda" or "fine", as ABC writes them.
[[nodiscard]] const JumpDecoration* jump_decoration(std::string_view name);

/// Every jump decoration, for reading a jump direction back.
[[nodiscard]] std::span<const JumpDecoration> jump_decorations();

}  // namespace orvik_core::musicxml::direction

namespace orvik_core::musicxml::notation {

enum class SymbolDirection { Segno, Coda };

/// Segno or coda, whatever the case of the name ("Segno", "CODA").
[[nodiscard]] std::optional<SymbolDirection> symbol_direction(std::string_view name);

}  // namespace orvik_core::musicxml::notation
