// Keeps a floating window within the room that the shell's bars leave: a window placed by its default position or
// dragged near an edge would otherwise run under the status bar or past the window's edge.
#pragma once

#include "gui/context.h"

namespace quova_app_views {

/// Moves the window with this id, as it was last placed and measured, up and to the left just far enough to lie
/// within `room`; a window larger than the room keeps its top-left corner at the room's. The move shows from the
/// next frame, and the first frame of a window is only measured, so it is never seen out of place.
void keep_window_within(gui::Context& ctx, gui::Id id, gui::Rect room);

}  // namespace quova_app_views
