// A part's mute and solo buttons, as the mixer strips show them: each toggles its switch in the shell and then on
// the audio side, except for a part whose shared-output bank is frozen or being frozen, whose render holds the
// bank's mix.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "gui/ui.h"
#include "quova/app/racks/part_status.h"
#include "quova/app/shell/audio_view.h"
#include "quova/app/shell/state.h"

namespace quova_app_views_mixer {

/// The console letters on mute and solo buttons: the interface fonts carry no speaker or headphone symbols.
inline constexpr std::string_view kMuteGlyph = "M";
inline constexpr std::string_view kSoloGlyph = "S";

/// The part's mute and solo; off for a part without an entry.
[[nodiscard]] quova_app_shell::TrackControls track_controls_of(const quova_app_shell::ShellState& shell,
                                                               std::size_t part);

/// Why the part's mute and solo cannot change now, in English; none when they can.
[[nodiscard]] std::optional<std::string_view> mute_solo_refusal(
    const quova_app_shell::ShellState& shell, std::span<const quova_app_racks::PartPlayStatus> statuses,
    std::size_t part);

void track_control_buttons(gui::Ui& ui, const gui::Rect& mute, const gui::Rect& solo,
                           quova_app_shell::ShellState& shell, quova_app_shell::AppAudioView& audio,
                           std::span<const quova_app_racks::PartPlayStatus> statuses, std::size_t part);

}  // namespace quova_app_views_mixer
