// The plug-in editor controller's part of the frame: it is ticked once a frame, and when it lets go of the part
// whose editor it held, the rack that lent its worker to that editor gets it back. The plug-in work of the
// application sees the controller through `ControllerEditorSide`.
#pragma once

#include <memory>
#include <vector>

#include "quova/app/catalog/instrument_info.h"
#include "quova/app/control/plugins/editor_side.h"

namespace quova_app_editors {
struct PluginEditorController;
}  // namespace quova_app_editors

namespace quova_app_frame {

struct NativeApp;

/// Ticks the controller with the shell; a rack editor it no longer holds is finished in the rack manager.
void tick_editor_hold(NativeApp& app);

/// The plug-in work's view of the editor controller; `catalog` names the instruments' plug-in classes.
[[nodiscard]] std::unique_ptr<quova_app_control_plugins::EditorSide> controller_editor_side(
    quova_app_editors::PluginEditorController& controller,
    const std::vector<quova_app_catalog::InstrumentInfo>& catalog);

}  // namespace quova_app_frame
