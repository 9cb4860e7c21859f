// The score of an export engraved into pages, with the painter that made it, and the page options every painted
// export uses.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/style/layout_style.h"
#include "stavel/paint/painter.h"

namespace quova_app_export {

/// How the score view engraves its pages: the style its paper, layout scale and page breaks give, and the
/// notation size as a factor of the normal staff space (1 for the normal size).
struct PageEngraving {
    stavel_layout::style::LayoutStyle style;
    double notation_size = 1.0;
};

/// A painter and the score laid out with its font context.
struct PageLayout {
    stavel_paint::Painter painter;
    stavel_layout::LayoutScore layout;
};

[[nodiscard]] base::Result<PageLayout, std::string> native_page_layout(std::string_view musicxml,
                                                                       const stavel_layout::style::LayoutStyle& style);

/// 5 points and 4 pixels a staff space, grown with the notation size so that exported pages match the page the
/// score view shows; black ink on a painted white page.
[[nodiscard]] stavel_paint::exports::PageExportOptions export_page_options(const PageEngraving& engraving,
                                                                           double output_scale);

}  // namespace quova_app_export
