/*
 * Paints the shared strip pieces in immediate mode, keeping nothing between calls. Palette words
 * become colours here, and relief comes from mixing them with a light highlight or the palette's
 * shadow. Text is laid out first and then placed by its measured size, with captions cut to their
 * room. The order of the paint calls matters, since later shapes cover earlier ones.
 */
#include "quova/app/views/mixer/strip_painting.h"

#include <algorithm>
#include <array>
#include <string>

#include "faderly/form.h"
#include "quova/app/support/chrome.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/palettes.h"
#include "quova/app/support/ui_theme.h"
#include "quova/app/views/mixer/strip_texts.h"
#include "quova/ui/chrome.h"
#include "quova/ui/fonts.h"

namespace quova_app_views_mixer {
namespace {

namespace i18n = quova_app_support::i18n;
namespace palettes = quova_app_support::theme;
namespace chrome = quova_ui::chrome;
using gui::Color;
using gui::Rect;

// The chrome highlight is the same near-white on every palette.
constexpr Color kChromeHighlight = Color::hex(0xF2F5F8);

using quova_ui::fonts::mono_font;
using quova_ui::fonts::ui_font;

Color word(std::uint32_t rgb) {
    return Color::hex(rgb);
}
Color at_alpha(std::uint32_t rgb, std::uint8_t alpha) {
    return chrome::translucent(Color::hex(rgb), alpha);
}

// The group's inner glow, innermost first: a shadow that deepens towards the frame's edge.
struct GlowRing {
    // How far the ring is shrunk in from the group's frame.
    float inset;
    std::uint8_t alpha;
    std::uint8_t radius;
};
// Rings step by 0.8 while their strokes are 1 wide, so neighbours overlap and leave no gaps. The
// radius falls from 9 at the edge to 5 at the innermost ring, so that the corners stay roughly
// parallel.
constexpr std::array<GlowRing, 6> kGroupGlow = {
    {{4, 8, 5}, {3.2f, 12, 6}, {2.4f, 16, 7}, {1.6f, 20, 7}, {0.8f, 24, 8}, {0, 28, 9}}};
constexpr std::uint8_t kGroupRadius = 9;
constexpr float kGroupHeaderHeight = 20;
constexpr float kTitleGap = 7;

void paint_centred(gui::Painter& p, const Rect& r, std::shared_ptr<const gui::TextLayout> layout, Color ink) {
    // Read before the call, because the layout is moved into the painter there.
    const gui::Vec2 size = layout->size();
    p.galley({r.center().x - size.x / 2, r.center().y - size.y / 2}, std::move(layout), ink);
}

// A caption cut with an ellipsis at `width`, centred in `r`; an empty caption paints nothing.
void paint_caption(gui::Painter& p, const Rect& r, std::string_view caption, const gui::FontId& font, Color ink,
                   float width) {
    if (caption.empty()) {
        return;
    }
    paint_centred(p, r, faderly::form::truncated_galley(p, caption, font, ink, width), ink);
}

}  // namespace

void draw_console_group(gui::Painter& p, const Rect& r, std::string_view title) {
    const palettes::Palette& pal = palettes::active_palette();
    // The header, the outline and the etched line are all mixed from this base, so they follow it
    // when the palette changes.
    const Color base = chrome::mix(word(pal.console_face), kChromeHighlight, 0.12f);
    chrome::draw_rounded_vertical_gradient(p, r, base, word(pal.console_deep), 48, kGroupRadius);
    for (const GlowRing& ring : kGroupGlow) {
        p.rect_stroke(r.shrink(ring.inset), gui::CornerRadius::same(ring.radius), {1, at_alpha(pal.shadow, ring.alpha)},
                      gui::StrokeKind::Inside);
    }
    const Rect header = Rect::ltrb(r.left() + 2, r.top() + 2, r.right() - 2, r.top() + 2 + kGroupHeaderHeight);
    // Set 2 in from the frame and painted after the glow, so the outermost ring stays visible
    // around it. The gradient ends in the base colour.
    chrome::draw_rounded_vertical_gradient(p, header, chrome::mix(base, word(pal.shadow), 0.42f), base, 24, 7);
    // Same rectangle, radius and width as the last glow ring, so it has to come after the loop to
    // lie on top.
    p.rect_stroke(r, gui::CornerRadius::same(kGroupRadius), {1, chrome::mix(base, kChromeHighlight, 0.18f)},
                  gui::StrokeKind::Inside);

    const Color ink = word(pal.text);
    auto label = p.layout_no_wrap(std::string(i18n::tr_in(i18n::active(), title)), ui_font(10), ink);
    const float cx = r.center().x;
    // A title 40 wide breaks the edge for 27 to each side of the centre. An empty title still
    // leaves a break of at least 7 to each side.
    const float half_gap = label->size().x / 2 + kTitleGap;
    // The etched box is drawn in three clipped pieces so that its top edge breaks where the title sits.
    const Rect box = Rect::ltrb(r.left() + 7, r.top() + 14, r.right() - 7, r.bottom() - 4);
    const gui::Stroke etch{0.8f, chrome::mix(base, word(pal.text_secondary), 0.28f)};
    const Rect clip = p.clip_rect();
    // The left and right pieces keep the full height. The middle one starts 20 below the group's
    // top, under the box's top edge at 14, so only that edge is lost there while the bottom edge
    // stays whole.
    const std::array<Rect, 3> pieces = {
        Rect::ltrb(clip.left(), clip.top(), cx - half_gap, clip.bottom()),
        Rect::ltrb(cx + half_gap, clip.top(), clip.right(), clip.bottom()),
        Rect::ltrb(cx - half_gap, r.top() + kGroupHeaderHeight, cx + half_gap, clip.bottom()),
    };
    for (const Rect& piece : pieces) {
        // Intersecting with the painter's current clip keeps the box inside whatever area the
        // caller has already restricted painting to.
        p.with_clip_rect(clip.intersect(piece))
            .rect_stroke(box, gui::CornerRadius::same(7), etch, gui::StrokeKind::Inside);
    }
    if (!title.empty()) {
        const gui::Vec2 size = label->size();
        // Centred 14 below the group's top, the height of the box's top edge, so the title sits in
        // the break.
        p.galley({cx - size.x / 2, r.top() + 14 - size.y / 2}, std::move(label), ink);
    }
}

void draw_console_strip(gui::Painter& p, const Rect& strip, std::uint32_t accent) {
    const palettes::Palette& pal = palettes::active_palette();
    p.hline(strip.left() + 10, strip.right() - 10, strip.top() + 2, {1.5f, at_alpha(accent, 180)});
    // The separator sits between the head controls (effects, route, pan, mute and solo, freeze) and the fader.
    constexpr float kHeadHeight = 141;
    // 141 lies midway between the freeze control's bottom at 137 and the fader's top at 145, as
    // strip_geometry sets them; moving either means moving this line.
    p.hline(strip.left() + 10, strip.right() - 10, strip.top() + kHeadHeight, {1, at_alpha(pal.text_muted, 45)});
}

void draw_scale_ticks(gui::Painter& p, const Rect& scale) {
    const palettes::Palette& pal = palettes::active_palette();
    // The scale stands on a face running between two colours, so the ink is chosen against both.
    const Color ink = word(scale_ink(pal.console_face, pal.console_deep));
    const gui::Stroke tick{1, at_alpha(pal.text_muted, 160)};
    // One gap fewer than there are marks, so the first lands on the top of the scale and the last
    // on its bottom. Seven marks over a travel of 69 stand 11.5 apart.
    const float step = scale.height() / float(kScaleMarks.size() - 1);
    for (std::size_t i = 0; i < kScaleMarks.size(); ++i) {
        const float y = scale.top() + float(i) * step;
        // The text ends 6 from the right edge and the tick fills the last 4, which leaves 2
        // between them.
        p.text({scale.right() - 6, y}, gui::Align2::RightCenter, std::string(kScaleMarks[i]), mono_font(9), ink);
        p.hline(scale.right() - 4, scale.right(), y, tick);
    }
}

void draw_gain_readout(gui::Painter& p, const StripGeometry& g, bool shown, float gain) {
    const palettes::Palette& pal = palettes::active_palette();
    const Rect lcd = gain_readout(g);
    chrome::draw_lcd_surface(p, quova_app_support::ui_theme::from_palette(pal).chrome, lcd);
    const Color ink = word(pal.lcd_text);
    paint_centred(p, lcd, p.layout_no_wrap(gain_readout_text(shown, gain), mono_font(9), ink), ink);
}

void draw_plate(gui::Painter& p, const Rect& plate, std::uint32_t colour, std::string_view caption) {
    p.rect_filled(plate, gui::CornerRadius{0, 0, 5, 5}, word(colour));
    // Keeps 4 free on each side, so an 88 wide plate gives its caption 80. The floor of 8 keeps
    // the cut width positive on a tiny plate.
    paint_caption(p, plate, caption, ui_font(10), word(plate_ink(colour)), std::max(plate.width() - 8, 8.0f));
}

void draw_return_caption(gui::Painter& p, const Rect& r, std::string_view caption) {
    const palettes::Palette& pal = palettes::active_palette();
    quova_app_support::chrome::draw_beveled_control(p, r, pal.control_face, pal.key_face_bottom, pal.edge, 3);
    paint_caption(p, r, caption, ui_font(9), word(pal.text_secondary), std::max(r.width() - 6, 8.0f));
}

}  // namespace quova_app_views_mixer
