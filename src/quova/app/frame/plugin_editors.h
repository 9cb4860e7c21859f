// The plug-in editor controller's part of the frame: it is ticked once a frame, and when it lets go of the part
// whose editor it held, the rack that lent its worker to that editor gets it back.
#pragma once

namespace quova_app_frame {

struct NativeApp;

/// Ticks the controller with the shell; a rack editor it no longer holds is finished in the rack manager.
void tick_editor_hold(NativeApp& app);

}  // namespace quova_app_frame
