// How a region places its children: the direction of the main axis, wrapping, alignment and justification.
#pragma once

#include "gui/geometry.h"

namespace gui {

enum class Direction : std::uint8_t { LeftToRight, RightToLeft, TopDown, BottomUp };

struct Layout {
    Direction main_dir = Direction::TopDown;
    /// Start a new row (or column) when the next child does not fit.
    bool main_wrap = false;
    /// Where the content lies along the main axis when it does not fill it (only for non-wrapping layouts).
    Align main_align = Align::Min;
    /// Children take the whole main axis.
    bool main_justify = false;
    Align cross_align = Align::Min;
    /// Children take the whole cross axis.
    bool cross_justify = false;

    static Layout top_down(Align cross) { return {Direction::TopDown, false, Align::Min, false, cross, false}; }
    static Layout top_down_justified(Align cross) {
        return {Direction::TopDown, false, Align::Min, false, cross, true};
    }
    static Layout left_to_right(Align cross) {
        return {Direction::LeftToRight, false, Align::Min, false, cross, false};
    }
    static Layout right_to_left(Align cross) {
        return {Direction::RightToLeft, false, Align::Min, false, cross, false};
    }
    /// Centred in both directions, with the children stretched over the region (a text field in a well).
    static Layout centered_and_justified(Direction dir) {
        return {dir, false, Align::Center, true, Align::Center, true};
    }

    [[nodiscard]] constexpr bool is_horizontal() const {
        return main_dir == Direction::LeftToRight || main_dir == Direction::RightToLeft;
    }
    [[nodiscard]] constexpr bool is_vertical() const { return !is_horizontal(); }
    /// Children are stretched horizontally.
    [[nodiscard]] constexpr bool horizontal_justify() const { return is_horizontal() ? main_justify : cross_justify; }
    [[nodiscard]] constexpr bool vertical_justify() const { return is_vertical() ? main_justify : cross_justify; }
    [[nodiscard]] constexpr Align horizontal_align() const { return is_horizontal() ? main_align : cross_align; }
    [[nodiscard]] constexpr Align vertical_align() const { return is_vertical() ? main_align : cross_align; }
    bool operator==(const Layout&) const = default;
};

}  // namespace gui
