// Every page of a layout in one PDF 1.7 document, assembled as bytes with a classic cross-reference table: each
// page's display list becomes a content stream of filled paths, opacities become shared graphics states, and the
// text font is embedded once.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "stavel/layout/geometry/primitives.h"
#include "stavel/paint/export/display_list.h"

namespace stavel_paint::exports {

/// The whole document. The options' points per staff space must be positive and finite.
[[nodiscard]] std::vector<std::uint8_t> display_lists_to_pdf(std::span<const PathDisplayList> lists,
                                                             const PageExportOptions& options);

/// Appends one "c" line: the controls and the end point, each turned into page points with y upwards.
void write_pdf_cubic(std::string& content, stavel_layout::shape::Point control1, stavel_layout::shape::Point control2,
                     stavel_layout::shape::Point end, double page_height, double scale);

}  // namespace stavel_paint::exports
