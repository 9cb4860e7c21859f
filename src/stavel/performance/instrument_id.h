// The identity of a performance instrument: one score instrument (or the default instrument) of one part.
#pragma once

#include <compare>
#include <cstdint>

namespace stavel_performance {

/// Ordered by part first, then by the instrument's position among the part's instrument labels.
struct InstrumentId {
    std::uint32_t part = 0;   ///< index of the part in the score
    std::uint64_t index = 0;  ///< position of the score instrument in the part's labels; 0 for a default instrument

    friend constexpr auto operator<=>(const InstrumentId&, const InstrumentId&) = default;
};

}  // namespace stavel_performance
