// One page as a self-contained SVG document: one filled path element per display-list primitive, in staff-space
// user units and sized in points.
#pragma once

#include <cstdint>
#include <string>

#include "stavel/paint/export/display_list.h"

namespace stavel_paint::exports {

/// The shortest plain decimal that reads back as the same double: no exponent, no trailing zeros; zero is "0".
[[nodiscard]] std::string number(double value);
/// An alpha byte as an opacity: 0 is "0", otherwise byte / 255 with six decimals, trailing zeros and a final point
/// removed (255 gives "1", 128 gives "0.501961").
[[nodiscard]] std::string opacity(std::uint8_t alpha);
/// The same texts appended to `out`, for the writers that put millions of them on their pages.
void append_number(std::string& out, double value);
void append_opacity(std::string& out, std::uint8_t alpha);

/// The document text, one element a line, each line ended by a line feed.
[[nodiscard]] std::string display_list_to_svg(const PathDisplayList& list, const PageExportOptions& options);

}  // namespace stavel_paint::exports
