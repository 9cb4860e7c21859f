// The engraving options of the score page: paper, notation size, raster sharpness and system breaking, as the
// score view settings give them, and the layout style they engrave with.
#pragma once

#include <cstdint>
#include <string_view>

#include "stavel/layout/style/layout_style.h"

namespace quova_render {

/// How systems are broken on the page.
enum class PageBreakMode : std::uint8_t {
    Automatic,
    SourceBreaks,  ///< where the source breaks its lines
    Continuous,    ///< one endless system
};

/// The mode a persisted spelling names: "auto"/"automatic", "source"/"line"/"encoded", "continuous"/"none";
/// matched exactly, anything else is automatic.
[[nodiscard]] PageBreakMode page_break_mode_from_persisted(std::string_view text);

inline constexpr std::uint32_t kMinLayoutScale = 60;
inline constexpr std::uint32_t kMaxLayoutScale = 160;
inline constexpr std::uint32_t kMinRenderScale = 25;
inline constexpr std::uint32_t kMaxRenderScale = 200;

/// Points per staff space of pages at 100 % notation size, on paper and in exports.
inline constexpr double kPointsPerStaffSpace = 5.0;

struct EngravingOptions {
    std::uint32_t paper_width = 2100;   ///< tenths of a millimetre
    std::uint32_t paper_height = 2970;  ///< tenths of a millimetre
    std::uint32_t layout_scale = 100;   ///< notation size, percent, 60 to 160
    std::uint32_t scale = 100;          ///< render sharpness, percent, 25 to 200
    PageBreakMode breaks = PageBreakMode::Automatic;

    friend bool operator==(const EngravingOptions&, const EngravingOptions&) = default;

    /// The layout style, with its profile and horizontal options, that these options engrave with. The page is
    /// the paper in staff spaces of `points_per_staff_space` points, the same across and down: A4 at 100 % is
    /// 119.06 by 168.38. The continuous system is 120 staff spaces wide on A4 at 100 %; all follow the paper and
    /// the notation size.
    [[nodiscard]] stavel_layout::style::LayoutStyle native_layout_options() const;
    /// How many times the notation is enlarged: the layout scale over 100, clamped.
    [[nodiscard]] double notation_factor() const;
    /// The size of a staff space on paper, in points: 5 at 100 %, growing with the notation size.
    [[nodiscard]] double points_per_staff_space() const;
};

}  // namespace quova_render
