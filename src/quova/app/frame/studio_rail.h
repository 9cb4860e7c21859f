// The Parts pane's join to the application: the studio rail while the centre shows the studio timeline, the
// plain parts list beside the score page, with what the application knows of plug-ins, voices and freezes.
#pragma once

#include <optional>

#include "gui/ui.h"
#include "quova/app/racks/instrument_rack.h"
#include "quova/app/shell/shell_action.h"

namespace quova_app_frame {

struct NativeApp;

void draw_parts_pane(NativeApp& app, gui::Ui& ui, quova_app_shell::NativeShellAction& action);

/// The rack whose freeze is rendering now.
[[nodiscard]] std::optional<quova_app_racks::RackId> running_rack_freeze(const NativeApp& app);

}  // namespace quova_app_frame
