#include "stavel/layout/style/layout_style.h"

namespace stavel_layout::style {

namespace {

// Paged scores open with room for part names, justify a last system from half full, and keep rows of marks
// closer to the staff than the continuous strip does.
constexpr double kPagedFirstSystemIndent = 6.0;
constexpr double kPagedLastSystemFillThreshold = 0.5;
constexpr double kPagedDynamicsExtra = 2.0;
constexpr double kPagedLyricsExtra = 2.4;
constexpr double kPagedTempoExtra = 6.0;
constexpr double kPagedTextDropBelowStaff = 0.9;
constexpr double kPagedTextGapBelowStaff = 0.1;

}  // namespace

LayoutStyle effective_style(const LayoutStyle& style, std::optional<double> font_beam_gap, SystemMode mode) {
    LayoutStyle effective = style;
    if (font_beam_gap) {
        effective.beam_gap = *font_beam_gap;
    }
    if (!mode.is_continuous()) {
        effective.first_system_indent = kPagedFirstSystemIndent;
        effective.last_system_fill_threshold = kPagedLastSystemFillThreshold;
        effective.left_margin = style.page_margin;
        effective.dynamics_extra = kPagedDynamicsExtra;
        effective.lyrics_extra = kPagedLyricsExtra;
        effective.tempo_extra = kPagedTempoExtra;
        effective.below_staff_text_offset = style.staff_height + kPagedTextDropBelowStaff + kPagedTextGapBelowStaff;
    }
    return effective;
}

}  // namespace stavel_layout::style
