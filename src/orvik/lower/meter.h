// The length of one measure under a meter, complex meters such as (2+2+3)/8 and 3/8+2/4 included.
#pragma once

#include <optional>

#include "orvik/model/fraction.h"
#include "orvik/syntax/fields.h"

namespace orvik_core::lower {

/// The length of a full measure as a fraction of a whole note; none for a free meter or a complex meter that
/// does not read.
[[nodiscard]] std::optional<model::Fraction> meter_duration(const parse::field::Meter& meter);

/// A numeric meter whose numerator is above 3 and divisible by 3 (6/8, 9/8, 12/8; not 3/8).
[[nodiscard]] bool is_compound_meter(const parse::field::Meter& meter);

}  // namespace orvik_core::lower
