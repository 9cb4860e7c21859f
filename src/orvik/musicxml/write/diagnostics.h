// Every warning the MusicXML writer raises. Each names the MusicXML element concerned and says, in its note, what
// was written instead; none stops the writer.
#pragma once

#include <cstdint>
#include <string_view>

#include "orvik/syntax/diagnostic.h"

namespace orvik_core::musicxml::diagnostics {

using diagnostic::Diagnostic;
using diagnostic::Span;

/// The MusicXML 4.0 reference, which every writer warning links to.
inline constexpr std::string_view musicxml_reference_url = "https://www.w3.org/2021/06/musicxml40/";

[[nodiscard]] Diagnostic transpose_unsupported(Span span);
[[nodiscard]] Diagnostic duration_non_integral(Span span);
[[nodiscard]] Diagnostic unsupported_note_type(Span span, std::uint32_t numerator, std::uint32_t denominator);
[[nodiscard]] Diagnostic chord_variable_duration(Span span);
[[nodiscard]] Diagnostic time_modification_overflow(Span span);
[[nodiscard]] Diagnostic grace_unsupported(Span span);
[[nodiscard]] Diagnostic decoration_unsupported(Span span, std::string_view name);

}  // namespace orvik_core::musicxml::diagnostics
