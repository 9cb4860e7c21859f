/*
 * Turns pointer positions on a rail into a value from 0 to 1 and paints the rail with its cap.
 * Input comes first and updates the caller's value, so the cap is painted at the new position in
 * the same pass. The mapping from pointer to value and the one from value to cap are inverses and
 * share the same 30-point margins, so a change to one needs the same change in the other.
 */
#include "quova/ui/widgets/fader.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quova/ui/chrome.h"
#include "quova/ui/hardware.h"

namespace quova_ui::widgets::fader {

using gui::Rect;

bool fader_in_rail(gui::Ui& ui, const theme::Theme& t, const FaderStyle& style, const Rect& rail, gui::Id id,
                   float& value, float reset_value, float max_value) {
    // Widens the hit area by 10 points left and right, so a narrow rail is easier to grab.
    gui::Response r = ui.interact(rail.expand2({10, 0}), id, gui::Sense::click_and_drag());
    float next = value;
    // Tested first, so the reset wins over the pointer position. The reset value is stored as
    // given, without the `max_value` limit.
    if (r.double_clicked()) {
        next = reset_value;
    } else if ((r.dragged() && ui.input().primary_down()) || r.clicked() || r.is_pointer_button_down_on()) {
        if (auto pos = r.interact_pointer_pos()) {
            float top = rail.top() + 30, bottom = rail.bottom() - 30;
            // For a rail from 0 to 260 the travel runs from 30 to 230: a pointer at 80 gives 150 /
            // 200 = 0.75, then cut to `max_value`. A rail of 60 points or less has no travel and
            // gives 0, which avoids the division by zero.
            float tt = top < bottom ? std::clamp((bottom - pos->y) / (bottom - top), 0.0f, 1.0f) : 0.0f;
            next = std::min(tt, max_value);
        }
    }
    // Holding the pointer still therefore does not report a change.
    bool changed = std::abs(next - value) > std::numeric_limits<float>::epsilon();
    if (changed) {
        value = next;
    }
    gui::WidgetInfo info = gui::WidgetInfo::labeled(gui::WidgetRole::Slider, true, "");
    info.value = value;
    r.widget_info(info);
    if (ui.is_rect_visible(rail)) {
        paint_metal(ui.painter(), t, style.drop_shadow, rail, r.hovered() || r.dragged(), value);
    }
    return changed;
}

Rect fader_cap_rect(const Rect& rail, float value) {
    float v = std::clamp(value, 0.0f, 1.0f);
    // On the same rail 0.75 gives 22.5 + 57.5 = 80, the pointer position it came from. The margin
    // is half the cap's height, so the cap stays within the rail's ends.
    float y = v * (rail.top() + 30) + (1 - v) * (rail.bottom() - 30);
    float cx = rail.center().x;
    return Rect::ltrb(cx - 14, y - 30, cx + 14, y + 30);
}

void paint_metal(gui::Painter& p, const theme::Theme& t, bool drop_shadow, const Rect& rail, bool active, float value) {
    const auto& c = t.chrome;
    chrome::draw_vertical_gradient_rounded(p, rail, c.fader_track_top, c.fader_track_bottom, 16, rail.width() / 2,
                                           rail.width() / 2);
    // Limits the inset to half the rail, so the slot cannot turn inside out; a rail 8 wide leaves
    // no slot and it is skipped.
    float i = std::min({rail.width() / 2, 4.0f, rail.height() / 2});
    Rect slot = rail.shrink(i);
    if (slot.width() > 0 && slot.height() > 0) {
        p.rect_filled(slot, gui::CornerRadius::same(2), c.fader_slot);
    }
    Rect k = fader_cap_rect(rail, value);
    if (active) {
        p.rect_filled(k.expand(3), gui::CornerRadius::same(7), gui::Color::white_alpha(18));
    }
    // Three layers, each wider, lower and fainter than the one before, imitate a soft shadow; they
    // go under the cap, which is drawn last.
    if (drop_shadow) {
        p.rect_filled(Rect::ltrb(k.left() - 1, k.top(), k.right() + 1, k.bottom() + 2), gui::CornerRadius::same(5),
                      gui::Color::black_alpha(42));
        p.rect_filled(Rect::ltrb(k.left() - 3, k.top(), k.right() + 3, k.bottom() + 6), gui::CornerRadius::same(7),
                      gui::Color::black_alpha(24));
        p.rect_filled(Rect::ltrb(k.left() - 7, k.top() - 1, k.right() + 7, k.bottom() + 13),
                      gui::CornerRadius::same(11), gui::Color::black_alpha(12));
    }
    hardware::fader_cap(p, c, k, active);
}

}  // namespace quova_ui::widgets::fader
