// The context menu of a part's row: Mute, Solo and, for a part that owns its sound, one freeze row whose
// action follows the part's play status. Mute and solo act at once; the freeze row files a request for after
// the frame's pass. A row that cannot act is disabled and says why.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "gui/ui.h"
#include "quova/app/racks/part_status.h"
#include "quova/app/racks/shared_output.h"
#include "quova/app/shell/audio_view.h"
#include "quova/app/shell/shell_action.h"
#include "quova/app/shell/state.h"

namespace quova_app_views_studio {

/// What the freeze row shows and does.
struct FreezeMenuRow {
    std::string label;
    bool checked = false;
    quova_app_racks::FreezeButtonAction action;
};

/// The freeze row for a part: an export or an open editor refuses first; with a part instrument the status
/// picks the action, without one only a freeze, a frozen part or a failed voice has one. Shared-output bank
/// members freeze only with their bank.
[[nodiscard]] FreezeMenuRow freeze_menu_row(const quova_app_shell::ShellState& shell, std::size_t part,
                                            const quova_app_racks::PartPlayStatus& status, bool editor_open,
                                            bool export_running);

/// Writes the request a freeze action asks for; a disabled action writes nothing.
void file_freeze_request(const quova_app_racks::FreezeButtonAction& action, std::size_t part,
                         quova_app_shell::NativeShellAction& out);

struct PartMenuFacts {
    std::size_t part = 0;
    quova_app_racks::PartPlayStatus status;
    bool editor_open = false;
    bool export_running = false;
    std::optional<quova_app_racks::RackId> running_rack_freeze;
};

/// Opens on a secondary click inside the row (or, for part 0, when the screenshot script holds the track menu
/// open) and draws the menu while it is open.
void part_context_menu(gui::Ui& ui, const gui::Response& row, quova_app_shell::ShellState& shell,
                       quova_app_shell::AppAudioView& audio, const PartMenuFacts& facts,
                       quova_app_shell::NativeShellAction& out);

}  // namespace quova_app_views_studio
