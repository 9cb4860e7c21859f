// The assistant in the application's frame: started with the application, its running request drained before
// every frame, its waiting change retried, its requests carried out after the pass.
#pragma once

#include <optional>
#include <string>

#include "gui/ui.h"
#include "quova/app/assistant/requests.h"
#include "quova/app/shell/shell_action.h"

namespace quova_app_frame {

struct NativeApp;

/// Creates the assistant's state block and starts opening the key store and its settings.
void start_assistant(NativeApp& app);

/// Installs the settings once read, folds what the running request sent and applies a change it produced; asks
/// for a redraw when anything changed.
void drain_vovidar_events(NativeApp& app);
/// An apply or rollback of the assistant's change that waited for the audio side is tried again.
void retry_assistant_source_decision(NativeApp& app);

void apply_assistant_requests(NativeApp& app, quova_app_assistant::AssistantRequests requests);

/// The assistant pane in its tile of the main window.
void draw_assistant_pane(NativeApp& app, gui::Ui& ui, quova_app_shell::NativeShellAction& action);

/// The assistant pane as the only content of its own window.
void draw_detached_assistant_pane(NativeApp& app, gui::Ui& ui, quova_app_shell::NativeShellAction& action);

/// A request runs or a change waits: frames keep coming.
[[nodiscard]] bool assistant_busy(const NativeApp& app);

/// What the status line says about where the assistant's keys are kept.
[[nodiscard]] std::optional<std::string> assistant_key_note(const NativeApp& app);

}  // namespace quova_app_frame
