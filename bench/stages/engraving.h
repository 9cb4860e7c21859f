// What the engraving stages share: a score file (MusicXML, or ABC through the notation score and its MusicXML)
// read into the engraving score and laid out into pages with the application's default style, by one painter
// whose font context the layout asks its font questions.
#pragma once

#include <filesystem>
#include <string>

#include "base/result.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/paint/painter.h"

namespace quova_bench::engraving {

/// The painter of the whole run; building its font context is the costly part, so it is made once.
[[nodiscard]] base::Result<const stavel_paint::Painter*, std::string> painter();

/// The score at the path laid out into pages.
[[nodiscard]] base::Result<stavel_layout::LayoutScore, std::string> paged_layout(const std::filesystem::path& score);

/// "3 pages, 12 systems, 48 measures".
[[nodiscard]] std::string layout_summary(const stavel_layout::LayoutScore& layout);

}  // namespace quova_bench::engraving
