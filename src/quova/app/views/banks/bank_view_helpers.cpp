/*
 * Builds bank titles and draws the small text and key widgets that the bank views are put together
 * from. Nothing is kept between calls: language and theme are read from the active settings on
 * use, except in key, whose caller passes the theme. The widgets that can be clicked or hovered
 * hand their response back, so acting on it is left to the calling view.
 */
#include "quova/app/views/banks/bank_view_helpers.h"

#include <algorithm>

#include "faderly/form.h"
#include "gui/widgets.h"
#include "quova/app/racks/part_map/part_map.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/ui_theme.h"
#include "quova/app/wiring/bank_labels.h"
#include "quova/ui/daw.h"
#include "quova/ui/fonts.h"
#include "quova/ui/widgets/field.h"

namespace quova_app_views_banks {

namespace {

constexpr float kKeyMinWidth = 72;
constexpr float kCellHeight = 26;
constexpr float kDangerHeight = 26;
constexpr float kDangerPadding = 42;
constexpr float kDotRadius = 3;
constexpr float kDotOffset = 3;
constexpr float kLabelOffset = 14;
constexpr float kHaloRadius = 6;
constexpr float kHaloAlpha = 0.3f;
constexpr float kDisabledAlpha = 0.45f;
constexpr float kPressedDrop = 0.5f;

using quova_ui::fonts::ui_font;

}  // namespace

std::string bank_title(const quova_app_racks::InstrumentRack& rack,
                       const std::vector<quova_app_catalog::InstrumentInfo>& catalog) {
    const auto lang = quova_app_support::i18n::active();
    return quova_app_wiring::rack_bank_label(lang, rack) + " · " +
           quova_app_racks_part_map::rack_product_name(rack, catalog);
}

std::string display_safe(std::string_view text) {
    constexpr std::string_view from = " ▸ ";
    constexpr std::string_view to = " › ";
    std::string out;
    // Bytes are copied one by one, which leaves other multi-byte characters intact because a match
    // can only begin at a space. After a match the scan resumes behind its trailing space, so in
    // "A ▸ ▸ B" only the first arrow is replaced.
    for (std::size_t at = 0; at < text.size();) {
        if (text.substr(at, from.size()) == from) {
            out += to;
            at += from.size();
        } else {
            out += text[at++];
        }
    }
    return out;
}

gui::Response text(gui::Ui& ui, std::string_view text, gui::Color colour) {
    const auto font = ui_font(13);
    // The untruncated width is measured separately, since the label's own rectangle only shows
    // what was left after shortening. The half point of tolerance below keeps rounding from adding
    // a tooltip to a text that fits.
    const float full = ui.fonts().layout_no_wrap(std::string(text), font, colour)->size().x;
    auto response = ui.add(gui::Label(text).font(font).color(colour).truncate());
    if (full > response.rect.width() + 0.5f) {
        response.on_hover_text(text);
    }
    return response;
}

void caption(gui::Ui& ui, std::string_view text) {
    const auto t = quova_app_support::ui_theme::active();
    ui.add(gui::Label(text).font(ui_font(11)).color(t.text_muted).wrap());
}

gui::Response key(gui::Ui& ui, bool enabled, const quova_ui::theme::Theme& t, std::string_view label) {
    gui::Response response;
    ui.scope_builder(gui::UiBuilder{}.with_disabled(!enabled), [&](gui::Ui& scoped) {
        response = quova_ui::widgets::field::action_key_ex(scoped, t, label, quova_ui::widgets::field::KeyTone::Plain,
                                                           kKeyMinWidth);
    });
    return response;
}

void cell(gui::Ui& ui, float width, const std::function<void(gui::Ui&)>& content) {
    ui.allocate_ui_with_layout({width, kCellHeight}, gui::Layout::left_to_right(gui::Align::Center),
                               [&](gui::Ui& inner) {
                                   // Equal minimum and maximum widths keep table columns aligned:
                                   // short content still fills the cell and long content is held
                                   // to it.
                                   inner.set_min_width(width);
                                   inner.set_max_width(width);
                                   content(inner);
                               });
}

gui::Response danger_key(gui::Ui& ui, std::string_view label, bool enabled) {
    const auto t = quova_app_support::ui_theme::active();
    const auto font = ui_font(13);
    auto galley = ui.fonts().layout_no_wrap(std::string(label), font, t.danger);
    // The padding covers the 14 points from dot to label plus 14 on either side. A 50 point label
    // gives a 92 point key; a 20 point one would give 62 and is raised to 72.
    const float width = std::max(galley->size().x + kDangerPadding, kKeyMinWidth);
    gui::Rect r;
    gui::Response response;
    ui.scope_builder(gui::UiBuilder{}.with_disabled(!enabled), [&](gui::Ui& scoped) {
        response = scoped.allocate_exact_size({width, kDangerHeight}, gui::Sense::click(), &r);
        if (response.hovered() && enabled) {
            response.on_hover_cursor(gui::CursorIcon::PointingHand);
        }
        auto state = faderly::form::ControlState::of(response);
        state.disabled = !enabled;
        faderly::form::paint_cap(scoped.painter(), quova_ui::daw::daw_theme(t), r, state, 4);
        const float pair = kLabelOffset + galley->size().x;
        // Dot and label are centred as one pair: with a 50 point label the pair is 64 wide and
        // starts 14 points inside the 92 point key.
        const float left = r.center().x - pair / 2;
        const float drop = state.pressed ? kPressedDrop : 0;
        const float alpha = enabled ? 1.0f : kDisabledAlpha;
        const gui::Color ink = t.danger.gamma_multiply(alpha);
        const gui::Vec2 dot{left + kDotOffset, r.center().y + drop};
        if (response.hovered() && enabled) {
            // The halo goes down before the dot so that the dot stays fully visible on top of it.
            scoped.painter().circle_filled(dot, kHaloRadius, t.danger.gamma_multiply(kHaloAlpha));
        }
        scoped.painter().circle_filled(dot, kDotRadius, ink);
        scoped.painter().galley({left + kLabelOffset, r.center().y - galley->size().y / 2 + drop}, galley, ink);
    });
    return response;
}

}  // namespace quova_app_views_banks
