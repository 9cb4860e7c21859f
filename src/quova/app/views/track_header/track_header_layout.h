// The rectangles of one track header row: the part's name, its three keys, its level meter and, in a tall
// enough row, a detail row with an optional key of its own.
#pragma once

#include <array>

#include "gui/geometry.h"

namespace quova_app_views_track_header {

/// A row at least this high counts as tall.
inline constexpr float kTallRowHeight = 30;

struct TrackHeaderLayout {
    bool has_detail_row = false;
    gui::Rect detail_rect;
    bool has_detail_button = false;
    gui::Rect detail_button_rect;
    gui::Rect name_rect;
    std::array<gui::Rect, 3> buttons;  ///< left to right
    gui::Rect meter_rect;
    bool tall = false;
};

/// Keys shrink from 20 to 10 points (and their gaps from 4 to 2) before the name gives up its room; the
/// detail row needs the row's full height and 40 points of width.
[[nodiscard]] TrackHeaderLayout track_header_layout(const gui::Rect& row, bool with_detail_button);

}  // namespace quova_app_views_track_header
