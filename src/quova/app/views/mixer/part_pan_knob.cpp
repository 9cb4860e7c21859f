/*
 * Runs one frame of the knob: reads the stored pan as a knob value, lets the pointer change it,
 * stores a real change and paints the result. The new value is used for painting and hover text at
 * once, so the knob doesn't lag a frame behind the drag.
 */
#include "quova/app/views/mixer/part_pan_knob.h"

#include "quova/app/shell/track_controls.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/ui_theme.h"
#include "quova/app/views/mixer/level_laws.h"
#include "quova/ui/widgets/knob.h"

namespace quova_app_views_mixer {

float part_pan(const quova_app_shell::ShellState& shell, std::size_t part) {
    return part < shell.part_mix.size() ? shell.part_mix[part].pan : 0.0f;
}

void part_pan_knob(gui::Ui& ui, const gui::Rect& r, quova_app_shell::ShellState& shell,
                   quova_app_shell::AppAudioView& audio, std::size_t part) {
    namespace knob = quova_ui::widgets::knob;
    const float before = value_from_pan(part_pan(shell, part));
    float value = before;
    const gui::Response response = ui.interact(r, ui.id().with("mixer_pan").with(part), gui::Sense::click_and_drag());
    // Tested before the drag, so a double-click centres the knob even if the pointer also moved.
    if (response.double_clicked()) {
        value = kPanCentre;
    } else if (response.dragged_by(gui::PointerButton::Primary)) {
        value = snapped_pan_value(knob::drag_value(ui, response, ui.input().modifiers.shift, value));
    }
    // Compared with the value read at the start, so an idle knob, or a drag still held at the
    // centre by the snap, writes nothing.
    if (pan_changed(before, value)) {
        quova_app_shell::set_part_pan(shell, part, pan_from_value(value));
        audio.set_part_pan(part, pan_from_value(value));
    }
    knob::paint_dome(ui.painter(), quova_app_support::ui_theme::active(), knob::KnobStyle{.default_value = kPanCentre},
                     r, response.hovered() || response.dragged(), value);
    response.widget_info(gui::WidgetInfo::labeled(gui::WidgetRole::Slider, ui.is_enabled(),
                                                  std::string(quova_app_support::i18n::tr("Pan"))));
    if (response.hovered()) {
        response.on_hover_text(pan_hover_text(value));
    }
}

}  // namespace quova_app_views_mixer
