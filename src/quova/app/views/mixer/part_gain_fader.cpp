/*
 * Places a part's stored gain on the rail and turns a moved position back into a gain for the
 * shell and the audio side.
 */
#include "quova/app/views/mixer/part_gain_fader.h"

#include "quova/app/shell/track_controls.h"
#include "quova/app/support/ui_theme.h"
#include "quova/app/views/mixer/level_laws.h"
#include "quova/ui/widgets/fader.h"

namespace quova_app_views_mixer {

float part_gain(const quova_app_shell::ShellState& shell, std::size_t part) {
    return part < shell.part_mix.size() ? shell.part_mix[part].gain : 1.0f;
}

void part_gain_fader(gui::Ui& ui, const gui::Rect& rail, quova_app_shell::ShellState& shell,
                     quova_app_shell::AppAudioView& audio, std::size_t part) {
    // Both input and output: the fader starts from the stored gain and leaves a moved position
    // here.
    float fraction = gain_fraction(part_gain(shell, part));
    const bool moved = quova_ui::widgets::fader::fader_in_rail(ui, quova_app_support::ui_theme::active(), {}, rail,
                                                               ui.id().with("mixer_gain").with(part), fraction,
                                                               unity_fraction(), part_fader_top_fraction());
    // Without a move nothing is written, so converting to a fraction and back can't make a resting
    // gain drift.
    if (moved) {
        const float gain = fraction_gain(fraction);
        quova_app_shell::set_part_gain(shell, part, gain);
        audio.set_part_gain(part, gain);
    }
}

}  // namespace quova_app_views_mixer
