// The File commands and the guard in front of the ones that replace the document: New, Open and Open path wait
// behind the unsaved-changes prompt while the document is dirty, and so does quitting. The prompt's answer saves
// first, discards, or drops the held operation.
#pragma once

#include <string_view>

#include "quova/app/control/document/documents.h"

namespace quova_app_control::document {

/// The new document's ABC text.
inline constexpr std::string_view kNewDocumentTemplate =
    "X:1\nT:Untitled\nM:4/4\nL:1/4\nQ:1/4=120\nK:C\nV:1 name=\"Piano\"\nz4|]\n";

/// The file types the Open dialog offers.
[[nodiscard]] std::vector<platform::FileFilter> open_dialog_filters();

/// Runs a File command at once.
void handle_file_command(Documents& d, DocumentHost& host, const FileCommand& command);
/// A File command from the menu or a pane: New, Open and Open path on a dirty document wait for the prompt.
void request_file_command(Documents& d, DocumentHost& host, FileCommand command);
/// The prompt's answer; nothing when no operation is held.
void apply_guard_choice(Documents& d, DocumentHost& host, GuardChoice choice);
/// Quitting: waits for a running save, then leaves at once when the document is clean, else asks.
[[nodiscard]] QuitDecision begin_quit_preflight(Documents& d, DocumentHost& host);
/// Once a frame while the quit check is not idle.
[[nodiscard]] QuitDecision tick_quit_preflight(Documents& d, DocumentHost& host);
void apply_quit_preflight(Documents& d, DocumentHost& host, QuitDecision decision);
/// App ▸ Quit, File ▸ Close Window and the window's close button.
void request_quit(Documents& d, DocumentHost& host);

}  // namespace quova_app_control::document
