/*
 * Computes where each piece of a track header row goes, by pure arithmetic on the row's rectangle
 * and without drawing or stored state. The keys are placed first from the right edge, the name
 * then takes what is left before them, and the meter hangs from the bottom edge. The detail row is
 * added last, and only where both its height and its width suffice.
 */
#include "quova/app/views/track_header/track_header_layout.h"

#include <algorithm>

namespace quova_app_views_track_header {
namespace {

constexpr float kNameIndent = 17;    ///< room for the part's colour bar
constexpr float kReservedLeft = 31;  ///< colour bar and margins before any key room counts
constexpr float kMinNameRoom = 72;   ///< the name keeps this much before the keys take more
constexpr float kFullKeyRoom = 68;   ///< three 20-point keys with two 4-point gaps
constexpr float kKeyInset = 8;       ///< from the row's right edge to the last key
constexpr float kMinDetailWidth = 40;
constexpr float kMaxDetailHeight = 36;

}  // namespace

TrackHeaderLayout track_header_layout(const gui::Rect& row, bool with_detail_button) {
    const float x0 = row.left();
    const float y0 = row.top();
    const float x1 = row.right();
    const float y1 = row.bottom();
    TrackHeaderLayout out;
    out.tall = row.height() >= kTallRowHeight;

    // The name's 72 points are set aside before the keys get any room. A row 150 wide leaves 150 -
    // 31 - 72 = 47, while one of 171 or more reaches the full 68.
    const float room = std::min(std::max(std::max(x1 - x0 - kReservedLeft, 0.0f) - kMinNameRoom, 0.0f), kFullKeyRoom);
    float gap = 4;
    float width = 20;
    if (room < kFullKeyRoom) {
        // Gaps give way first: room 66 gives gaps of 3 and keys of 20, and room 64 gives gaps of
        // 2. Below that the keys shrink, so room 47 gives (47 - 4) / 3, about 14.3.
        gap = std::clamp((room - 60) / 2, 2.0f, 4.0f);
        width = std::clamp((room - 2 * gap) / 3, 10.0f, 20.0f);
    }
    const float key_height = std::clamp(y1 - 7 - y0, 0.0f, 16.0f);
    // In a short row the keys move up before they would touch the meter: a row 20 high gets keys
    // 13 high starting at its very top.
    const float key_top = std::max(std::min(y0 + 5, y1 - 7 - key_height), y0);
    float left = x1 - kKeyInset - 3 * width - 2 * gap;
    for (auto& key : out.buttons) {
        key = gui::Rect::ltrb(left, key_top, left + width, key_top + key_height);
        left += width + gap;
    }
    const float first_key = out.buttons[0].left();
    out.name_rect = gui::Rect::ltrb(x0 + kNameIndent, y0 + 5,
                                    x0 + kNameIndent + std::max(first_key - 6 - x0 - kNameIndent, 0.0f), y0 + 18);
    out.meter_rect = gui::Rect::ltrb(x0 + 6, y1 - 6, x0 + 6 + std::max(x1 - x0 - 12, 0.0f), y1 - 3);

    // The second test needs a row at least 50 high. The detail is then 18 high, and it grows with
    // the row up to 36.
    if (row.height() >= kTallRowHeight && y0 + 42 <= y1 - 8) {
        const float right = with_detail_button ? x1 - 28 - 6 : x1 - 12;
        const float top = y0 + 24;
        const gui::Rect detail =
            gui::Rect::ltrb(x0 + kNameIndent, top, right, top + std::min(y1 - 8 - top, kMaxDetailHeight));
        if (detail.width() >= kMinDetailWidth) {
            out.has_detail_row = true;
            out.detail_rect = detail;
            if (with_detail_button) {
                out.has_detail_button = true;
                out.detail_button_rect = gui::Rect::ltrb(x1 - 28, y0 + 25, x1 - 8, y0 + 41);
            }
        }
    }
    return out;
}

}  // namespace quova_app_views_track_header
