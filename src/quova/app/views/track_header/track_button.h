// A bevelled square track key with an icon-font glyph or a drawn snowflake.
#pragma once

#include <cstdint>
#include <string_view>

#include "gui/painter.h"

namespace quova_app_views_track_header {

/// The ink of a lit key, near-black whatever the palette.
inline constexpr std::uint32_t kLitKeyInk = 0x140A04;

struct TrackButtonLook {
    std::string_view glyph;  ///< a "quova-icons" code point, unused with the snowflake
    bool snowflake = false;
    bool active = false;
    std::uint32_t fill = 0;  ///< 0xRRGGBB of a lit face
    bool hovered = false;
    float glyph_size = 11;
};

void draw_track_button(gui::Painter& painter, const gui::Rect& rect, const TrackButtonLook& look);

/// The lit face's lower colour and edge: 60 % of the fill, and the fill moved 30 % of the way to white.
[[nodiscard]] std::uint32_t lit_face_bottom(std::uint32_t fill);
[[nodiscard]] std::uint32_t lit_face_edge(std::uint32_t fill);

}  // namespace quova_app_views_track_header
