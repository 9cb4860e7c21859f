/*
 * Makes one effect target into a button for its chain: the target picks the chain whose label is
 * shown and also names the widget. The rectangle is registered for clicks first, then painted, and
 * a click does no more here than store the target in the shell's effects state.
 */
#include "quova/app/views/mixer/effect_slot.h"

#include "quova/app/support/chrome.h"
#include "quova/app/support/palettes.h"
#include "quova/app/views/mixer/strip_texts.h"
#include "quova/ui/fonts.h"

namespace quova_app_views_mixer {

std::string effect_target_debug(const quova_app_shell::EffectTarget& target) {
    if (target.kind == quova_app_shell::EffectTarget::Kind::Master) {
        return "Master";
    }
    // The part number is printed as stored, without shifting it to count from one.
    return "Part(" + std::to_string(target.part) + ")";
}

void effect_slot(gui::Ui& ui, const gui::Rect& r, quova_app_shell::ShellState& shell,
                 const quova_app_shell::EffectTarget& target) {
    const std::string label = effect_slot_label(chain_of(*shell.effects, target), shell.effects_ui.faulted);
    // The target is part of the id, so slots of different chains under one parent keep separate
    // click and hover state.
    const gui::Response response =
        ui.interact(r, ui.id().with("effect_slot_" + effect_target_debug(target)), gui::Sense::click());
    // The face and text below are only painted, so the widget's role and label have to be reported
    // separately.
    response.widget_info(gui::WidgetInfo::labeled(gui::WidgetRole::Button, ui.is_enabled(), label));
    const quova_app_support::theme::Palette& pal = quova_app_support::theme::active_palette();
    quova_app_support::chrome::draw_beveled_control(ui.painter(), r, pal.console_face, pal.console_deep,
                                                    pal.button_edge, 3);
    ui.painter().text(r.center(), gui::Align2::CenterCenter, label, quova_ui::fonts::ui_font(9),
                      gui::Color::hex(pal.text));
    if (response.clicked()) {
        shell.effects_ui.target = target;
    }
    if (response.hovered()) {
        response.on_hover_cursor(gui::CursorIcon::PointingHand);
        response.on_hover_text("Manage effect inserts");
    }
}

}  // namespace quova_app_views_mixer
