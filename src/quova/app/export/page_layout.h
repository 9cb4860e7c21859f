// The score of an export engraved into pages, with the painter that made it, and the page options every painted
// export uses.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "quova/render/engraving_options.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/paint/painter.h"

namespace quova_app_export {

/// A painter and the score laid out with its font context.
struct PageLayout {
    stavel_paint::Painter painter;
    stavel_layout::LayoutScore layout;
};

/// The score laid out as the score view lays it out: its paper, notation size and system breaks.
[[nodiscard]] base::Result<PageLayout, std::string> native_page_layout(std::string_view musicxml,
                                                                       const quova_render::EngravingOptions& engraving);

/// 5 points and 4 pixels a staff space, grown with the notation size so that exported pages match the page the
/// score view shows; black ink on a painted white page.
[[nodiscard]] stavel_paint::exports::PageExportOptions export_page_options(
    const quova_render::EngravingOptions& engraving, double output_scale);

}  // namespace quova_app_export
