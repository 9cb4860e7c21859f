// Readers of M: and L: values.
#pragma once

#include <optional>
#include <string_view>

#include "orvik/syntax/fields.h"

namespace orvik_core::parse::field::meter {

/// "C", "C|", "none" or "n/d"; anything else, complex meters included, is `Other` with its text.
[[nodiscard]] Meter parse_meter(std::string_view value);

/// "n/d" with both numbers written, or none.
[[nodiscard]] std::optional<UnitNoteLength> parse_unit_note_length(std::string_view value);

}  // namespace orvik_core::parse::field::meter
