// The strips of the mixer pane as the pane draws them in one frame; each reads what the frame holds and leaves its
// requests in the frame's shell action.
#pragma once

#include <cstddef>
#include <memory>

#include "quova/app/views/instruments/route_labels.h"
#include "quova/app/views/mixer/mixer_pane.h"
#include "quova/app/views/mixer/strip_geometry.h"

namespace quova_app_views_mixer {

/// Everything one frame of strips draws from.
struct ConsoleFrame {
    quova_app_shell::ShellState& shell;
    quova_app_shell::AppAudioView& audio;
    const MixerFreezeView& freeze;
    const TrackSoundContext& sound;
    quova_app_shell::NativeShellAction& action;
    /// The frame's routes of the parts and labels of the bank returns.
    std::shared_ptr<const quova_app_views_instruments::track_sound_identity::RouteLabels> labels;
    /// The audio side mixes each part on its own (not a single pre-mixed buffer).
    bool per_part = false;
    /// The content's left edge and the strips' top and bottom, in screen points.
    float left = 0;
    float top = 0;
    float bottom = 0;
};

/// The status the freeze view holds for a part; null counts as ready.
[[nodiscard]] const quova_app_racks::PartPlayStatus* part_status_of(const MixerFreezeView& freeze, std::size_t part);

void part_strip(gui::Ui& ui, ConsoleFrame& frame, std::size_t part);
/// Strip `k` of the console: the return at `position` of `rack`.
void return_strip(gui::Ui& ui, ConsoleFrame& frame, std::size_t k, const quova_app_racks::InstrumentRack& rack,
                  std::size_t position);
/// While a return's pan knob or fader has keyboard focus the arrow keys adjust it instead of moving the focus;
/// Tab and Escape still do.
void lock_return_control_arrows(gui::Ui& ui, gui::Id id);
/// The "Freeze All" face over `r`, lit or not.
void master_freeze_all_button(gui::Painter& p, const gui::Rect& r, bool lit, bool hovered);
/// The master strip after `strip_count` part and return strips.
void master_strip(gui::Ui& ui, ConsoleFrame& frame, std::size_t strip_count);

}  // namespace quova_app_views_mixer
