// Reading Q: values into tempi: an optional quoted text, one or several beat units, and beats per minute.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "orvik/model/signatures.h"

namespace orvik_core::lower::tempo {

/// A Q: value as a tempo, or none when it does not read. `default_beat` (numerator, denominator) stands for "C"
/// and for a bare number: a unit note length the caller chooses.
[[nodiscard]] std::optional<model::TempoModel> parse_tempo_model(std::string_view value, diagnostic::Span span,
                                                                 std::pair<std::uint32_t, std::uint32_t> default_beat);

/// A double quote opens a text that no unescaped double quote closes.
[[nodiscard]] bool has_unterminated_quote(std::string_view value);

/// "n/d" or "n", both parts non-zero 32-bit decimals; the pair as written, not reduced.
[[nodiscard]] std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_fraction(std::string_view word);

/// The trimmed text as a decimal from 1 to 4294967295, an optional leading "+" allowed.
[[nodiscard]] std::optional<std::uint32_t> parse_u32(std::string_view text);

}  // namespace orvik_core::lower::tempo
