// Why a measure column grid could not be built; `message()` is a sentence.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace stavel_core {

struct CoreError {
    struct NoMeasures {};
    /// The measure at `position` carries the index `found` where `expected` was due.
    struct NonContiguousIndices {
        std::uint32_t expected = 0;
        std::uint64_t position = 0;
        std::uint32_t found = 0;
    };
    struct InvalidGeometry {
        std::uint32_t index = 0;
        std::string_view reason;
    };
    std::variant<NoMeasures, NonContiguousIndices, InvalidGeometry> kind;

    [[nodiscard]] std::string message() const;
};

}  // namespace stavel_core
