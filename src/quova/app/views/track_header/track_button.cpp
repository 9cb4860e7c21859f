/*
 * Paints one track key as a bevelled face with a single mark centred on it. draw_track_button
 * first settles three face colours from the palette and the look, hands them to the kit's bevel,
 * and then draws the mark on top as a snowflake, a vector glyph or icon-font text, in that order
 * of preference. The snowflake is built from plain strokes, and a lit key derives its lower colour
 * and edge from its fill alone. Nothing is kept between calls, so the caller passes the whole look
 * each time.
 */
#include "quova/app/views/track_header/track_button.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include "quova/app/support/chrome.h"
#include "quova/app/support/palettes.h"
#include "quova/app/support/ui_theme.h"
#include "quova/ui/chrome.h"
#include "quova/ui/icons.h"

namespace quova_app_views_track_header {
namespace {

constexpr float kCornerRadius = 3;
constexpr float kSnowStroke = 1.3f;
constexpr float kSnowRadius = 0.36f;    ///< of the key's shorter side
constexpr float kBranchAt = 0.58f;      ///< of the radius, from the centre
constexpr float kBranchLength = 0.42f;  ///< of the radius
constexpr float kBranchTurn = 0.11f;    ///< turns either side of the arm
// Each spoke is a full diameter, so three of them make six arms and the opposite angles 270, 210
// and 330 need no entry.
constexpr std::array<float, 3> kSpokeDegrees{90, 30, 150};

/// The icon font's mute and solo code points are drawn as the kit's vector glyphs, so they need no font file.
struct VectorGlyph {
    std::string_view code_point;
    quova_ui::icons::Glyph glyph;
};
constexpr VectorGlyph kVectorGlyphs[] = {{"\uf162", quova_ui::icons::Glyph::Mute},
                                         {"\uf188", quova_ui::icons::Glyph::Solo}};

/// A direction on screen, where y grows downward.
gui::Vec2 heading(float turns) {
    // The negated sine makes angles run anticlockwise on screen: a quarter turn gives (0, -1),
    // which is straight up.
    const float a = turns * 2 * std::numbers::pi_v<float>;
    return {std::cos(a), -std::sin(a)};
}

void paint_snowflake(gui::Painter& p, gui::Vec2 c, float r, gui::Color ink) {
    const gui::Stroke stroke{kSnowStroke, ink};
    for (const float degrees : kSpokeDegrees) {
        const gui::Vec2 d = heading(degrees / 360);
        p.line_segment(c - d * r, c + d * r, stroke);
    }
    for (int k = 0; k < 6; ++k) {
        // The added quarter turn starts at straight up, so steps of 60 degrees land on the arms
        // drawn above. A branch reaches 0.58 + 0.42 × cos 39.6°, about 0.90 of the radius along
        // its arm, and so stays short of the tip.
        const float arm = float(k) / 6 + 0.25f;
        const gui::Vec2 at = c + heading(arm) * (kBranchAt * r);
        for (const float side : {-kBranchTurn, kBranchTurn}) {
            p.line_segment(at, at + heading(arm + side) * (kBranchLength * r), stroke);
        }
    }
}

}  // namespace

std::uint32_t lit_face_bottom(std::uint32_t fill) {
    return quova_app_support::chrome::mix_words(fill, 0x000000, 0.4f);
}

std::uint32_t lit_face_edge(std::uint32_t fill) {
    return quova_app_support::chrome::mix_words(fill, 0xFFFFFF, 0.3f);
}

void draw_track_button(gui::Painter& painter, const gui::Rect& rect, const TrackButtonLook& look) {
    const auto& pal = quova_app_support::theme::active_palette();
    std::uint32_t top = look.hovered ? pal.track_button_active_top : pal.track_button_top;
    std::uint32_t bottom = look.hovered ? pal.track_button_active_bottom : pal.track_button_bottom;
    std::uint32_t edge = pal.button_edge;
    // Being lit wins over hovering, because all three colours are replaced here whatever the
    // pointer does.
    if (look.active) {
        top = look.fill;
        bottom = lit_face_bottom(look.fill);
        edge = lit_face_edge(look.fill);
    }
    const auto theme = quova_app_support::ui_theme::active();
    quova_ui::chrome::draw_beveled_control(painter, theme.chrome, rect, gui::Color::hex(top), gui::Color::hex(bottom),
                                           gui::Color::hex(edge), true, kCornerRadius);
    const gui::Color ink = gui::Color::hex(look.active ? kLitKeyInk : pal.text_secondary);
    if (look.snowflake) {
        paint_snowflake(painter, rect.center(), kSnowRadius * std::min(rect.width(), rect.height()), ink);
        return;
    }
    for (const auto& v : kVectorGlyphs) {
        if (v.code_point == look.glyph) {
            const gui::Rect square = gui::Rect::from_center_size(rect.center(), {look.glyph_size, look.glyph_size});
            quova_ui::icons::paint_glyph(painter, square, v.glyph, ink);
            return;
        }
    }
    painter.text(rect.center(), gui::Align2::CenterCenter, std::string(look.glyph),
                 gui::FontId{look.glyph_size, gui::FontFamily::named("quova-icons")}, ink);
}

}  // namespace quova_app_views_track_header
