// The menu that picks the MIDI channel the score writes for a part. It changes the score source (exported with
// the MusicXML); plug-in and bank wiring stay as they are. Channel 10 is the percussion channel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gui/ui.h"
#include "quova/app/shell/shell_action.h"
#include "quova/app/shell/state.h"

namespace quova_app_views_instruments::score_channel_menu {

/// One row of the menu.
struct ChannelRow {
    std::string label;
    bool checked = false;
    bool enabled = false;
    friend bool operator==(const ChannelRow&, const ChannelRow&) = default;
};

/// Channels 1 to 16: the number padded to two places, then "Percussion" for 10 or the other parts already on it.
[[nodiscard]] std::vector<ChannelRow> rows(const quova_app_shell::ShellState& shell, std::size_t part);

/// The menu body inside a lane's instrument picker; a choice asks for the lane's channel to be rewritten.
void ui(gui::Ui& ui, const quova_app_shell::ShellState& shell, std::size_t part, std::string_view lane_key,
        quova_app_shell::NativeShellAction& action);

}  // namespace quova_app_views_instruments::score_channel_menu
