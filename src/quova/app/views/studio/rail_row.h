// The pieces every part row of the studio rail and the parts list draw: the row's card, its name, its level
// meter, its resize grip and its mute and solo keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "gui/painter.h"
#include "gui/ui.h"
#include "quova/app/racks/instrument_rack.h"
#include "quova/app/shell/audio_view.h"
#include "quova/app/shell/state.h"

namespace quova_app_views_studio {

/// The accent of the engraved-lane row at an index: ten colours, repeating.
inline constexpr std::uint32_t PART_COLOURS[10] = {0x4da3ff, 0xffb84d, 0xc084fc, 0x34d399, 0xfb7185,
                                                   0x22d3ee, 0xfb923c, 0x818cf8, 0xa3e635, 0xf472b6};
[[nodiscard]] constexpr std::uint32_t part_colour(std::size_t row) {
    return PART_COLOURS[row % 10];
}

/// The card of a row: soft shadows, a gradient body alternating by row, a highlight line and the accent
/// stripe, which fades toward the card when the part is not heard.
void draw_rail_row_chrome(gui::Painter& painter, const gui::Rect& row, std::uint32_t accent, std::size_t row_index,
                          bool dimmed);
/// The accent of a part that is not heard: 55 % of the way to the card's bottom colour.
[[nodiscard]] std::uint32_t dimmed_accent(std::uint32_t accent);

/// The name elided to the rectangle, with the whole name as tooltip.
void draw_track_name(gui::Ui& ui, const gui::Rect& rect, std::string_view name, gui::Color colour,
                     std::size_t row_index);
void draw_rail_meter(gui::Painter& painter, const gui::Rect& rect, const quova_app_shell::MeterChannel& meter);
void draw_resize_handle(gui::Painter& painter, const gui::Rect& rect, bool active);

/// The mute and solo keys of a part. Locked keys (a frozen or freezing shared-output bank) only explain why;
/// a click toggles the switch in the shell and sends both switches to the audio side.
void track_control_buttons(gui::Ui& ui, const gui::Rect& mute_rect, const gui::Rect& solo_rect,
                           quova_app_shell::ShellState& shell, quova_app_shell::AppAudioView& audio, std::size_t part,
                           std::optional<quova_app_racks::RackId> running_rack_freeze);

/// The part's meter: its entry of the shell's list (grown with resting meters up to it) when parts are mixed
/// one by one, else a resting meter that leaves the list alone.
[[nodiscard]] quova_app_shell::MeterChannel part_meter(quova_app_shell::ShellState& shell, std::size_t part,
                                                       bool per_part);

}  // namespace quova_app_views_studio
