// The route readout: the small LCD under a strip's effect slot that tells in one line where the strip's sound
// goes, with the route's lamp, a not-equal mark and the alternative label when the route differs from what the
// part asks for, and a fault mark.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gui/painter.h"

namespace quova_app_views_mixer {

struct RouteReadout {
    bool lamp = false;
    std::uint32_t lamp_colour = 0;
    /// In order of preference, with their measured widths in the readout font.
    std::vector<std::string> captions;
    std::vector<float> caption_widths;
    std::optional<std::string> alternative;
    float alternative_width = 0;
    std::optional<std::uint16_t> bank;
    bool faulty = false;
    bool halo = false;
    bool dim = false;
};

/// How much of the alternative label a readout shows after its caption.
enum class ReadoutMark : std::uint8_t { Full, MarkOnly, None };

struct ReadoutLayout {
    ReadoutMark mark = ReadoutMark::None;
    /// The caption drawn, none for an empty list.
    std::optional<std::size_t> caption;
    /// The caption is cut with an ellipsis to `width`.
    bool elided = false;
    float width = 0;
    /// The room held for the mark and the alternative label.
    float reserve = 0;
};

/// The first caption that fits beside the full alternative label, else beside the mark alone, else alone; when
/// none fits, the last caption cut to the room. `available` is the text area's width.
[[nodiscard]] ReadoutLayout readout_layout(const RouteReadout& readout, float available);

/// The master strip's readout: the master route's one caption, no lamp.
[[nodiscard]] RouteReadout master_readout(gui::Painter& p);

/// Paints the readout over `r`; `rerouting` marks the lamp of a bank whose channels are being re-routed.
void draw_route_readout(gui::Painter& p, const gui::Rect& r, const RouteReadout& readout, bool hovered,
                        bool rerouting = false);

}  // namespace quova_app_views_mixer
