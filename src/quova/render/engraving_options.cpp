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

// A4 portrait at 100 % notation size, in staff spaces, for the continuous system.
constexpr double kA4SystemWidth = 120.0;
constexpr double kA4Width = 2100.0;  // tenths of a millimetre

// Paper in tenths of a millimetre to points.
constexpr double kPointsPerTenthMillimetre = 72.0 / 254.0;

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

double EngravingOptions::points_per_staff_space() const {
    return kPointsPerStaffSpace * notation_factor();
}

stavel_layout::style::LayoutStyle EngravingOptions::native_layout_options() const {
    const double x = notation_factor();
    stavel_layout::style::LayoutStyle style;
    style.system_width = paper_width * kA4SystemWidth / kA4Width / x;
    // The page is the paper at one scale across and down, so that a page printed or exported at
    // `points_per_staff_space` is the paper itself: A4 is 595.28 by 841.89 points, Letter 612 by 792.
    const double points_per_space = points_per_staff_space();
    style.page_width = paper_width * kPointsPerTenthMillimetre / points_per_space;
    style.page_height = paper_height * kPointsPerTenthMillimetre / points_per_space;
    style.profile = stavel_layout::style::LayoutProfile{std::nullopt, system_mode(breaks)};
    style.horizontal = {};
    return style;
}

}  // namespace quova_render
