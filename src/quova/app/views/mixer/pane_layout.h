// Which strips of the mixer pane a frame draws, the section frames over them, and the accent colour of a part
// strip. Only strips inside the visible viewport are drawn, so a score with hundreds of parts costs a few strips.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "gui/color.h"
#include "gui/geometry.h"

namespace quova_app_views_mixer {

/// Strips first (inclusive) to last (exclusive), counting part strips and then return strips.
struct StripRange {
    std::size_t first = 0;
    std::size_t last = 0;
    constexpr bool operator==(const StripRange&) const = default;
};

/// The strips to draw for a viewport from `view_left` to `view_right` in content coordinates, with one strip of
/// margin on each side.
StripRange visible_strips(float view_left, float view_right, std::size_t strip_count);

/// A labelled frame grouping the channel, return or master strips.
struct ConsoleSection {
    std::string_view label;
    gui::Rect frame;
};

/// The frames over `parts` part strips and `returns` return strips and the master strip, from 2 below the content's
/// top to its bottom; a group without strips has no frame, the master always has one.
std::vector<ConsoleSection> console_sections(float content_left, float content_top, float content_bottom,
                                             std::size_t parts, std::size_t returns);

/// The accent of part `index`'s strip body and plate; ten colours in turn.
gui::Color part_accent(std::size_t index);
/// The same accent as 0xRRGGBB.
std::uint32_t part_accent_word(std::size_t index);

}  // namespace quova_app_views_mixer
