// The application object's operations on the settings window: opening a page (only one is open at a time),
// applying what the General and Plug-ins pages chose, and changing the audio output the Audio page applied.
#pragma once

#include "quova/app/frame/native_app.h"
#include "quova/app/settings/audio_settings_file.h"
#include "quova/app/shell/settings_page.h"
#include "quova/app/shell/shell_action.h"

namespace quova_app_frame {

/// Closes every page and opens `page` (Audio re-reads the devices and starts from the saved output); it becomes
/// the page "Settings…" opens.
void open_settings_page(NativeApp& app, quova_app_shell::SettingsPage page);
/// "Settings…": the page last opened.
void reopen_settings(NativeApp& app);
/// The settings requests of a frame, in their order: a page, a reopening, the palette, the language, the
/// diagnostics and reduced motion. Each change of the four choices is saved to ui.json at once.
void apply_settings_requests(NativeApp& app, quova_app_shell::NativeShellAction& action);
/// Keeps the assistant's settings page on the assistant: it starts from the settings read at start-up, and its
/// status line is the assistant's.
void follow_assistant_settings(NativeApp& app);
/// The Plug-ins page's changes to the preferences, in their order: classes switched on or off, bank overrides,
/// the preferred format and bundles taken out of quarantine (with their failure in this run). Saved to
/// vst3-plugins.json once when any changed.
void apply_plugin_preference_requests(NativeApp& app, quova_app_shell::NativeShellAction& action);
/// Changes the output: refused with a notice on the Audio page while a rack routing change is pending, a plug-in
/// editor is open or a Freeze runs, and when the selection resolves to no device configuration; saved to audio.json
/// when it differs from the saved one; the audio rebuilt when the resolved configuration differs from the running one.
void apply_audio_output(NativeApp& app, const quova_app_settings::PersistedOutputSelection& selection);

}  // namespace quova_app_frame
