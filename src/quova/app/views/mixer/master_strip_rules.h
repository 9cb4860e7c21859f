// What the master strip decides before it paints: whether it is in view, its two full-width bands, the master
// fader's law (it never boosts), the stereo meter's halves, and how "Freeze All" answers a click.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "gui/geometry.h"
#include "quova/app/views/mixer/strip_geometry.h"

namespace quova_app_views_mixer {

/// The master strip is drawn while it lies within one strip width of the viewport (content coordinates).
bool master_strip_visible(float view_left, float view_right, std::size_t strip_count);

/// The built-in reverb switch, on the mute and solo row, and "Freeze All", on the freeze row.
gui::Rect master_room_band(const StripSpan& span, float top);
gui::Rect master_freeze_all_band(const StripSpan& span, float top);

/// The master fader tops out at unity and resets to about -9.9 dB, a gain of 0.32.
float master_fader_top_fraction();
float master_fader_reset_fraction();

/// A reported master fader move: the gain the audio side is told, and whether the stored volume takes it.
struct MasterGainChange {
    float gain = 0;
    bool store = false;
};
MasterGainChange master_gain_change(float fraction, float stored_volume);

/// The left and right halves of the master meter with a 1-point gap between them.
std::pair<gui::Rect, gui::Rect> master_meter_halves(const gui::Rect& meter);

enum class FreezeAllOutcome : std::uint8_t { FreezeAll, Cancel, Blocked };
struct FreezeAllButton {
    FreezeAllOutcome outcome = FreezeAllOutcome::FreezeAll;
    bool dimmed = false;
    /// English; translated where it is shown.
    std::string_view hover;
};
/// A running batch can always be cancelled; otherwise an export or an empty score blocks the button.
FreezeAllButton freeze_all_button(bool batch_running, bool export_running, bool any_freezable);

/// How far a batch has come, 0 to 1: finished parts plus the running part's share, over the batch's parts.
float freeze_all_progress(std::size_t parts_done, std::size_t parts_total, std::uint32_t blocks_done,
                          std::uint32_t blocks_total);
/// The alpha of a running freeze's outline (a part's or Freeze All's), pulsing with the GUI input time in seconds.
std::uint8_t freeze_pulse_alpha(double seconds);

}  // namespace quova_app_views_mixer
