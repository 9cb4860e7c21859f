// The assistant in a window of its own: the pane alone with its own toolkit context, so that the conversation
// stays in view beside the score. It remembers where it was and how large, and opens there again while that
// place is still on a screen.
#pragma once

#include <memory>
#include <optional>

#include "platform/desktop.h"
#include "quova/app/shell/panes.h"
#include "quova/app/shell/shell_action.h"

namespace quova_app_frame {

struct NativeApp;

/// Where a saved window may open: its rectangle when it overlaps a screen, else nothing.
[[nodiscard]] std::optional<quova_app_shell::panels::WindowRect> on_some_screen(
    const quova_app_shell::panels::WindowRect& saved, const std::vector<quova_app_shell::panels::WindowRect>& screens);

/// The half points of a logical width, the key that decides when the transcript is measured again.
[[nodiscard]] std::uint32_t layout_width_key(int width_pixels, double scale);

/// Opens or closes the window as the layout asks; the Vovidar pane hides in the main window meanwhile.
void sync_vovidar_window(NativeApp& app);
/// The pane's detach key and the View menu command.
void toggle_vovidar_detached(NativeApp& app);
/// Brings the assistant back into its pane in the main window, closing its own window when one is open.
void dock_vovidar(NativeApp& app);
/// Handles the window's own events; false for another window's.
bool vovidar_window_event(NativeApp& app, const platform::WindowEvent& event);
/// Draws a frame of the window when its input, a repaint it asked for or `main_frame_drawn` calls for one.
void draw_vovidar_window(NativeApp& app, bool main_frame_drawn);
/// Hands an Edit menu event to the window when it has the keyboard focus; false otherwise.
bool queue_in_vovidar_window(NativeApp& app, gui::Event event);
/// Whether the window is open and has the keyboard focus.
[[nodiscard]] bool vovidar_window_focused(NativeApp& app);
/// Keeps the window's place in the layout before the application saves it at exit.
void remember_vovidar_window(NativeApp& app);

}  // namespace quova_app_frame
