/*
 * Turns viewport edges and strip counts into index ranges, frames and colours without keeping
 * state. visible_strips measures from the content's own left edge, whereas console_sections takes
 * the left edge on screen and returns rectangles ready to paint.
 */
#include "quova/app/views/mixer/pane_layout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "base/checked.h"
#include "quova/app/views/mixer/strip_geometry.h"

namespace quova_app_views_mixer {
namespace {

constexpr std::array<std::uint32_t, 10> kPartAccents = {0x4DA3FF, 0xFFB84D, 0xC084FC, 0x34D399, 0xFB7185,
                                                        0x22D3EE, 0xFB923C, 0x818CF8, 0xA3E635, 0xF472B6};

// A frame stands 3 outside the strips it groups and 2 below the content's top.
constexpr float kSectionOutset = 3;
constexpr float kSectionTopInset = 2;

// A strip index for a position, held inside [0, limit] before it becomes an integer.
std::size_t clamp_index(double value, std::size_t limit) {
    // Written as a negation so that NaN also gives 0; converting NaN, a negative or an oversized
    // double to an integer is undefined.
    if (!(value > 0)) {
        return 0;
    }
    if (value >= double(limit)) {
        return limit;
    }
    return std::size_t(value);
}

}  // namespace

StripRange visible_strips(float view_left, float view_right, std::size_t strip_count) {
    // The negated comparison turns away a NaN edge along with an empty or reversed view.
    if (strip_count == 0 || !(view_right > view_left) || view_right <= kStripMargin) {
        return {};
    }
    // Strip k starts at margin + k * pitch, so this is the right edge of the last one; a view that
    // starts past it gets no strips.
    const double last_right = double(kStripMargin) + double(kStripPitch) * double(strip_count - 1) + kStripWidth;
    if (view_left >= last_right) {
        return {};
    }
    const double pitch = kStripPitch;
    // If the margin were 8, the pitch 100 and the width 90, a view from 320 to 610 would give
    // floor(2.22) = 2 and ceil(6.02) + 1 = 8. Strips 3 to 6 touch the view, and 2 and 7 are the
    // spare ones.
    const std::size_t first =
        clamp_index(std::floor((double(view_left) - kStripMargin - kStripWidth) / pitch), strip_count);
    const std::size_t last = clamp_index(std::ceil((double(view_right) - kStripMargin) / pitch) + 1, strip_count);
    return {first, std::max(first, last)};
}

std::vector<ConsoleSection> console_sections(float content_left, float content_top, float content_bottom,
                                             std::size_t parts, std::size_t returns) {
    const float top = content_top + kSectionTopInset;
    const auto frame = [&](const StripSpan& first, const StripSpan& last) {
        return gui::Rect::ltrb(first.x0 - kSectionOutset, top, last.x1 + kSectionOutset, content_bottom);
    };
    const std::size_t strips = base::saturating_add(parts, returns);
    std::vector<ConsoleSection> sections;
    sections.reserve(3);
    // The guard also protects `parts - 1`, which would wrap round at 0.
    if (parts > 0) {
        sections.push_back({"CHANNELS", frame(strip_span(content_left, 0), strip_span(content_left, parts - 1))});
    }
    if (returns > 0) {
        sections.push_back({"RETURNS", frame(strip_span(content_left, parts), strip_span(content_left, strips - 1))});
    }
    const StripSpan master = master_span(content_left, strips);
    sections.push_back({"MASTER", frame(master, master)});
    return sections;
}

gui::Color part_accent(std::size_t index) {
    return gui::Color::hex(part_accent_word(index));
}

// The index wraps, so part 12 takes entry 2 again.
std::uint32_t part_accent_word(std::size_t index) {
    return kPartAccents[index % kPartAccents.size()];
}

}  // namespace quova_app_views_mixer
