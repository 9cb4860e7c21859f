// The caller's horizontal options of a layout run: measures whose width is fixed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace stavel_layout::spacing {

struct MeasureWidthOverride {
    std::uint64_t measure = 0;
    double width = 0.0;  ///< staff spaces
    friend bool operator==(const MeasureWidthOverride&, const MeasureWidthOverride&) = default;
};

/// The overrides in the caller's order; the order is part of the layout's identity.
struct HorizontalLayoutOptions {
    std::shared_ptr<const std::vector<MeasureWidthOverride>> overrides =
        std::make_shared<const std::vector<MeasureWidthOverride>>();
};

namespace options_error {
struct InvalidWidth {
    std::uint64_t measure = 0;
    friend bool operator==(const InvalidWidth&, const InvalidWidth&) = default;
};
struct DuplicateMeasure {
    std::uint64_t measure = 0;
    friend bool operator==(const DuplicateMeasure&, const DuplicateMeasure&) = default;
};
struct UnknownMeasure {
    std::uint64_t measure = 0;
    std::uint64_t measure_count = 0;
    friend bool operator==(const UnknownMeasure&, const UnknownMeasure&) = default;
};
}  // namespace options_error

using HorizontalOptionsError =
    std::variant<options_error::InvalidWidth, options_error::DuplicateMeasure, options_error::UnknownMeasure>;

/// "UnknownMeasure { measure: 12, measure_count: 10 }".
[[nodiscard]] std::string debug_text_of(const HorizontalOptionsError& error);

}  // namespace stavel_layout::spacing
