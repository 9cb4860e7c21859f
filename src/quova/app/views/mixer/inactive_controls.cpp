#include "quova/app/views/mixer/inactive_controls.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "quova/app/support/i18n.h"
#include "quova/app/support/palettes.h"
#include "quova/app/support/ui_theme.h"
#include "quova/ui/chrome.h"
#include "quova/ui/fonts.h"
#include "quova/ui/widgets/fader.h"
#include "quova/ui/widgets/knob.h"

namespace quova_app_views_mixer {
namespace {

namespace palettes = quova_app_support::theme;
using gui::Color;

// The inactive disc and rail take the control fill and divider words of the palette; the pointer the faint text.
Color inactive_disc(const palettes::Palette& pal, std::uint8_t alpha) {
    return quova_ui::chrome::translucent(Color::hex(pal.control_fill), alpha);
}
Color inactive_rail(const palettes::Palette& pal, std::uint8_t alpha) {
    return quova_ui::chrome::translucent(Color::hex(pal.divider), alpha);
}

}  // namespace

void paint_flat_knob(gui::Painter& p, const gui::Rect& r, float value) {
    const palettes::Palette& pal = palettes::active_palette();
    const gui::Vec2 centre = r.center();
    // Half the shorter side keeps the disc round and inside a rectangle that is not square: 30 by
    // 24 gives a radius of 12.
    const float radius = std::min(r.width(), r.height()) / 2;
    p.circle_filled(centre, radius, inactive_disc(pal, 120));
    p.circle_stroke(centre, radius, {1, inactive_rail(pal, 120)});
    const float angle = quova_ui::widgets::knob::angle_for(value);
    const gui::Vec2 d{std::cos(angle), std::sin(angle)};
    // The pointer starts at 40% of the radius and stops 2 points short of the rim, so at radius 12
    // it runs from 4.8 to 10 points from the centre.
    p.line_segment(centre + d * (0.4f * radius), centre + d * (radius - 2),
                   {2, quova_ui::chrome::translucent(Color::hex(pal.text_muted), 160)});
}

void paint_flat_fader(gui::Painter& p, const gui::Rect& rail, float fraction) {
    const palettes::Palette& pal = palettes::active_palette();
    // Half the width turns the rail's ends into half circles, 4 points for a rail 8 wide, with 255
    // as the upper limit.
    p.rect_filled(rail, gui::CornerRadius::rounded(std::min(rail.width() / 2, 255.0f)), inactive_rail(pal, 120));
    // Painted after the rail so that the cap lies on top of it.
    p.rect_filled(quova_ui::widgets::fader::fader_cap_rect(rail, fraction), gui::CornerRadius::same(3),
                  inactive_disc(pal, 140));
}

void paint_shared_readout(gui::Painter& p, const gui::Rect& lcd) {
    const palettes::Palette& pal = palettes::active_palette();
    // The surface has to come first, because the word is painted onto it.
    quova_ui::chrome::draw_lcd_surface(p, quova_app_support::ui_theme::from_palette(pal).chrome, lcd);
    namespace i18n = quova_app_support::i18n;
    p.text(lcd.center(), gui::Align2::CenterCenter, std::string(i18n::tr_in(i18n::active(), "shared")),
           quova_ui::fonts::mono_font(9), Color::hex(pal.lcd_text));
}

}  // namespace quova_app_views_mixer
