// The length of one measure under a meter, complex meters such as (2+2+3)/8 and 3/8+2/4 included.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "orvik/model/fraction.h"
#include "orvik/syntax/fields.h"

namespace orvik_core::lower {

/// The length of a full measure as a fraction of a whole note; none for a free meter or a complex meter that
/// does not read.
[[nodiscard]] std::optional<model::Fraction> meter_duration(const parse::field::Meter& meter);

/// The terms a meter adds, split at each "+" outside parentheses: "3/8" and "2/4" of 3/8+2/4, "(3+2)/8" and "3/4"
/// of (3+2)/8+3/4; the whole text, trimmed, for a meter of one term such as (2+2+3)/8.
[[nodiscard]] std::vector<std::string_view> meter_terms(std::string_view text);

/// A numeric meter whose numerator is above 3 and divisible by 3 (6/8, 9/8, 12/8; not 3/8).
[[nodiscard]] bool is_compound_meter(const parse::field::Meter& meter);

}  // namespace orvik_core::lower
