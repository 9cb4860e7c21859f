// The application object's operations on how the shell looks: palette, language, the pane layout, and the
// menu commands and pane requests that reach them.
#pragma once

#include "quova/app/frame/native_app.h"
#include "quova/app/shell/menu.h"
#include "quova/app/shell/shell_action.h"
#include "quova/app/support/i18n.h"

namespace quova_app_frame {

void apply_theme(NativeApp& app, std::size_t palette);
void apply_language(NativeApp& app, quova_app_support::i18n::Lang lang);
/// Writes layout.json unless a development or screenshot setting stages the layout.
void save_layout_unless_dev_forced(NativeApp& app);
[[nodiscard]] bool layout_save_suppressed();
void request_redraw_all(NativeApp& app);
/// Opens an address in the default browser (xdg-open with the address as its one argument, never a shell).
void open_link(const std::string& address);
/// Runs a menu command.
void dispatch_menu_command(NativeApp& app, const quova_app_shell::menu::MenuCommand& command);
/// Applies what the panes asked for during a frame.
void apply_shell_action(NativeApp& app, quova_app_shell::NativeShellAction action);
/// An Apply that waited for the retirement service runs once the service is idle, playback is stopped and no
/// rack routing change is pending: the first request applied after the pass.
void retry_waiting_source_edit(NativeApp& app);

}  // namespace quova_app_frame
