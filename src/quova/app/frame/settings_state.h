// The application object's settings block: which settings page is open, the page last opened, the Audio page's
// state with the output the user saved, the Plug-ins page with the plug-in preferences, the assistant's
// settings page, and whether About is showing.
#pragma once

#include "quova/app/catalog/plugin_preferences.h"
#include "quova/app/settings/audio_settings_file.h"
#include "quova/app/settings/audio_settings_ui.h"
#include "quova/app/shell/settings_page.h"
#include "quova/app/views/settings/addons_page.h"
#include "quova/app/views/settings/plugin_manager_state.h"
#include "quova/app/views/settings/vovidar_settings_page.h"

namespace quova_app_frame {

struct SettingsState {
    /// The General page's open flag; the other pages keep theirs in their own states.
    bool general_open = false;
    /// Where "Settings…" opens; General at the start of every run, never saved.
    quova_app_shell::SettingsPage last_settings_page = quova_app_shell::SettingsPage::General;
    /// The output audio.json holds: what the stream is opened from and what the Audio page starts on.
    quova_app_settings::PersistedOutputSelection saved_output;
    quova_app_settings::AudioSettingsUi audio;
    quova_app_views_settings::AddOnsSettingsUi addons;
    /// The Plug-ins page, and the choices about plug-ins kept in vst3-plugins.json.
    quova_app_views_settings::PluginManagerUi plugins;
    quova_app_catalog::PluginPreferences plugin_preferences;
    /// The assistant's settings page, which edits a copy of the assistant's settings, and whether it has taken
    /// the settings read at start-up.
    quova_app_views_settings::VovidarSettingsUi vovidar;
    bool vovidar_started = false;
    bool about_open = false;
};

}  // namespace quova_app_frame
