#include "quova/render/engraving_options.h"

#include <algorithm>
#include <array>
#include <utility>

namespace quova_render {
namespace {

constexpr std::array<std::pair<std::string_view, PageBreakMode>, 7> kPersistedBreaks{{
    {"auto", PageBreakMode::Automatic},
    {"automatic", PageBreakMode::Automatic},
    {"source", PageBreakMode::SourceBreaks},
    {"line", PageBreakMode::SourceBreaks},
    {"encoded", PageBreakMode::SourceBreaks},
    {"continuous", PageBreakMode::Continuous},
    {"none", PageBreakMode::Continuous},
}};

// A4 portrait at 100 % notation size, in staff spaces.
constexpr double kA4SystemWidth = 120.0;
constexpr double kA4PageWidth = 122.4;
constexpr double kA4PageHeight = 160.0;
constexpr double kA4Width = 2100.0;   // tenths of a millimetre
constexpr double kA4Height = 2970.0;  // tenths of a millimetre

stavel_layout::style::SystemMode system_mode(PageBreakMode mode) {
    using stavel_layout::style::SystemMode;
    switch (mode) {
        case PageBreakMode::SourceBreaks:
            return SystemMode::paged_with_source_breaks();
        case PageBreakMode::Continuous:
            return SystemMode::continuous();
        case PageBreakMode::Automatic:
            break;
    }
    return SystemMode::paged();
}

}  // namespace

PageBreakMode page_break_mode_from_persisted(std::string_view text) {
    for (const auto& [spelling, mode] : kPersistedBreaks) {
        if (spelling == text) {
            return mode;
        }
    }
    return PageBreakMode::Automatic;
}

double EngravingOptions::notation_factor() const {
    return std::clamp(layout_scale, kMinLayoutScale, kMaxLayoutScale) / 100.0;
}

stavel_layout::style::LayoutStyle EngravingOptions::native_layout_options() const {
    const double x = notation_factor();
    stavel_layout::style::LayoutStyle style;
    style.system_width = paper_width * kA4SystemWidth / kA4Width / x;
    style.page_height = paper_height * kA4PageHeight / kA4Height / x;
    // The paged layout justifies systems to the page width, not to the system width, so the page width must
    // follow the paper and the notation size too; otherwise landscape paper comes out nearly square and a larger
    // notation size never enlarges a note.
    style.page_width = kA4PageWidth * (paper_width / kA4Width) / x;
    style.profile = stavel_layout::style::LayoutProfile{std::nullopt, system_mode(breaks)};
    style.horizontal = {};
    return style;
}

}  // namespace quova_render
