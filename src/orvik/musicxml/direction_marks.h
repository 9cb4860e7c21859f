// The ABC decorations that MusicXML writes as directions rather than notations: dynamics, hairpins, segno and
// coda. Both the writer and the reader go by these names.
#pragma once

#include <optional>
#include <string_view>

namespace orvik_core::musicxml::direction {

/// The MusicXML dynamics element a decoration names: the name itself, for the 26 dynamics MusicXML knows.
[[nodiscard]] std::optional<std::string_view> dynamic_decoration(std::string_view name);

/// The `<wedge>` type of a hairpin decoration: "crescendo", "diminuendo" or "stop".
[[nodiscard]] std::optional<std::string_view> wedge_decoration(std::string_view name);

}  // namespace orvik_core::musicxml::direction

namespace orvik_core::musicxml::notation {

enum class SymbolDirection { Segno, Coda };

/// Segno or coda, whatever the case of the name ("Segno", "CODA").
[[nodiscard]] std::optional<SymbolDirection> symbol_direction(std::string_view name);

}  // namespace orvik_core::musicxml::notation
