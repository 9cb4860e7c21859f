// Pictograms drawn as vector shapes, so that they scale to any size and take any colour: the kit's icons,
// the transport glyphs and the seven-segment readout digits.
#pragma once

#include <cstdint>
#include <string_view>

#include "gui/ui.h"
#include "quova/ui/theme.h"

namespace quova_ui::icons {

enum class IconKind : std::uint8_t {
    Close,
    ChevronUp,
    ChevronDown,
    Gear,
    PopOut,
    DockIn,
    ChevronLeft,
    ChevronRight,
    ChevronDownSmall,
    Image,
    Globe,
    ZoomIn,
    ZoomOut,
    Fit,
    FitHeight,
    Capsule,
    TwoBarBox,
};

/// The shapes of an icon on a 16 × 16 grid fitted into the square centred in `rect`.
gui::ShapeList icon_shapes(IconKind kind, const gui::Rect& rect, gui::Color color);
void paint_icon(gui::Painter& p, const gui::Rect& rect, IconKind kind, gui::Color color);
/// A small square toolbar key with an icon that fades in on hover.
gui::Response icon_key(gui::Ui& ui, const theme::Theme& t, IconKind kind, float size);

/// The transport and channel glyphs of the readouts and the transport bar.
enum class Glyph : std::uint8_t { Play, Pause, Stop, Rewind, Loop, Metronome, Mute, Solo };
void paint_glyph(gui::Painter& p, const gui::Rect& rect, Glyph glyph, gui::Color color);

/// Seven-segment readout characters: the digits, "." and ":"; anything else is a blank of the same width.
/// Answers the width the text takes at the given digit height.
float paint_lcd_text(gui::Painter& p, gui::Vec2 left_top, std::string_view text, float height, gui::Color color);

}  // namespace quova_ui::icons
