#include "stavel/layout/attributes/staff_frame.h"

#include "stavel/layout/attributes/attribute_maps.h"

namespace stavel_layout::attributes {

namespace {

namespace music = stavel_model::music;

constexpr std::uint8_t kFrameLines = 5;
constexpr std::int32_t kFrameTopPosition = 8;
constexpr std::int32_t kFrameMiddlePosition = 4;
constexpr std::int32_t kFrameBottomPosition = 0;
// The frame's bottom line, in spaces below its top line.
constexpr double kFrameBottomY = 4.0;
// The middle line of the frame, in spaces below its top line.
constexpr double kFrameMiddleY = 2.0;
// A clef's sign drawn on line 0 would stand this many spaces below the frame's top line.
constexpr double kBelowBottomLine = 5.0;

bool one_line(std::uint8_t lines) {
    return lines <= 1;
}

// The staff position of the staff's bottom line.
std::int32_t bottom_position(std::uint8_t lines) {
    return one_line(lines) ? kFrameMiddlePosition : kFrameTopPosition - 2 * (std::int32_t{lines} - 1);
}

// The lowest position a head takes without a ledger line.
std::int32_t lowest_unledgered(std::uint8_t lines) {
    return one_line(lines) ? kFrameBottomPosition : bottom_position(lines);
}

}  // namespace

double staff_line_y(std::uint8_t lines, std::uint8_t line) {
    return one_line(lines) ? kFrameMiddleY : static_cast<double>(line);
}

double staff_extent(std::uint8_t lines) {
    return one_line(lines) ? static_cast<double>(kFrameLines - 1) : static_cast<double>(lines - 1);
}

std::int32_t clef_line_raise(std::uint8_t lines) {
    return bottom_position(lines) / 2;
}

std::int32_t middle_position(std::uint8_t lines) {
    return one_line(lines) ? kFrameMiddlePosition : (bottom_position(lines) + kFrameTopPosition) / 2;
}

double middle_y(std::uint8_t lines) {
    return static_cast<double>(kFrameTopPosition - middle_position(lines)) / 2.0;
}

std::int32_t ledger_line_count(std::int32_t position, std::uint8_t lines) {
    if (position > kFrameTopPosition) {
        return (position - kFrameTopPosition) / 2;
    }
    const std::int32_t lowest = lowest_unledgered(lines);
    return position < lowest ? -((lowest - position) / 2) : 0;
}

double ledger_line_y(std::uint8_t lines, std::int32_t k, bool above) {
    const double bottom_y = one_line(lines) ? kFrameBottomY : static_cast<double>(lines - 1);
    return above ? -static_cast<double>(k) : bottom_y + static_cast<double>(k);
}

double clef_y(const music::Clef& clef, std::uint8_t lines) {
    const bool centred = clef.sign == music::ClefSign::Tab || (clef.sign == music::ClefSign::Percussion && !clef.line);
    if (centred) {
        return middle_y(lines);
    }
    return kBelowBottomLine - static_cast<double>(clef_line(clef) + clef_line_raise(lines));
}

}  // namespace stavel_layout::attributes
