#include "quova/app/frame/settings_commands.h"

#include <string>

#include "quova/app/control/assistant/assistant_state.h"
#include "quova/app/frame/audio_managers.h"
#include "quova/app/frame/effects_steps.h"
#include "quova/app/frame/freeze_steps.h"
#include "quova/app/frame/gpu_state.h"
#include "quova/app/frame/playback_steps.h"
#include "quova/app/frame/settings_state.h"
#include "quova/app/frame/support_state.h"
#include "quova/app/frame/view_commands.h"
#include "quova/app/frame/view_state.h"
#include "quova/app/frame/vovidar_window.h"
#include "quova/app/playback/app_audio.h"
#include "quova/app/playback/playback_refresh.h"
#include "quova/app/shell/audio_view.h"
#include "quova/app/shell/track_controls.h"
#include "quova/app/support/config_paths.h"
#include "quova/app/support/palettes.h"
#include "quova/app/support/ui_settings.h"

namespace quova_app_frame {

namespace {

using quova_app_shell::SettingsPage;
namespace ui_settings = quova_app_support::ui_settings;
namespace backend = quova_audio::backend;

void close_all_pages(SettingsState& s) {
    s.general_open = false;
    s.addons.open = false;
    s.audio.open = false;
    s.plugins.open = false;
    s.vovidar.open = false;
}

/// Writes the plug-in preferences to vst3-plugins.json; without a settings folder they stay in memory.
void save_plugin_preferences(NativeApp& app) {
    if (const auto file =
            quova_app_support::config_paths::quova_config_file(quova_app_catalog::kPluginPreferencesFileName)) {
        app.settings->plugin_preferences.save_to(*file);
    }
}

void set_flag(NativeApp& app, std::atomic<bool>& flag, bool value) {
    flag.store(value, std::memory_order_relaxed);
    ui_settings::UiSettings::save_active();
    request_redraw_all(app);
}

/// The configuration the open stream runs on; none without one.
std::optional<backend::NegotiatedOutputConfig> running_output(NativeApp& app) {
    auto* coordinator = dynamic_cast<quova_app_playback::AppAudio*>(app.audio.get());
    if (!coordinator || !coordinator->backend()) {
        return std::nullopt;
    }
    return coordinator->backend()->config();
}

/// What holds the output as it is, in the order the user is told: a rack routing change releases and reopens
/// workers on the running output, an editor's worker plays on it, and a freeze renders for it (or a restore
/// decodes for it).
std::optional<std::string_view> output_change_refusal(const NativeApp& app) {
    if (app.managers && app.managers->rack_edit.pending) {
        return "Finish the pending rack routing change before changing the audio output.";
    }
    if (app.managers && app.managers->editor &&
        (app.managers->editor->held_part() || app.managers->editor->held_rack())) {
        return "Close the plug-in editor before changing the audio output.";
    }
    if (freeze_work_pending(app)) {
        return "Finish or cancel Freeze before changing the audio output.";
    }
    return std::nullopt;
}

}  // namespace

void open_settings_page(NativeApp& app, SettingsPage page) {
    auto& s = *app.settings;
    close_all_pages(s);
    switch (page) {
        case SettingsPage::General:
            s.general_open = true;
            break;
        case SettingsPage::Audio:
            s.audio.open_and_refresh(s.saved_output);
            break;
        case SettingsPage::AddOns:
            s.addons.open = true;
            break;
        case SettingsPage::Plugins:
            s.plugins.open = true;
            s.plugins.focus_effects = false;
            break;
        case SettingsPage::Vovidar:
            s.vovidar.open = true;
            break;
    }
    s.last_settings_page = page;
    request_redraw_all(app);
}

void reopen_settings(NativeApp& app) {
    open_settings_page(app, app.settings->last_settings_page);
}

void apply_settings_requests(NativeApp& app, quova_app_shell::NativeShellAction& action) {
    auto& s = *app.settings;
    if (const auto page = std::exchange(action.open_settings_page, std::nullopt)) {
        open_settings_page(app, *page);
        // Asked for from the detached assistant window (its Configure key or model chip): the settings window
        // lives in the main window, which comes to the front so that the musician sees it open.
        if (vovidar_window_focused(app) && app.gpu) {
            app.gpu->window().raise();
        }
    }
    if (std::exchange(action.reopen_settings, false)) {
        reopen_settings(app);
    }
    if (const auto view = std::exchange(action.open_plugin_settings, std::nullopt)) {
        open_settings_page(app, SettingsPage::Plugins);
        s.plugins.focus_effects = *view == static_cast<std::uint8_t>(quova_app_shell::PluginSettingsView::Effects);
    }
    if (const auto palette = std::exchange(action.set_palette, std::nullopt); palette && *palette <= 4) {
        apply_theme(app, *palette);
    }
    if (const auto language = std::exchange(action.set_language, std::nullopt)) {
        apply_language(app, *language);
    }
    if (const auto show = std::exchange(action.set_show_diagnostics, std::nullopt)) {
        set_flag(app, ui_settings::SHOW_DIAGNOSTICS, *show);
    }
    if (const auto reduce = std::exchange(action.set_reduced_motion, std::nullopt)) {
        set_flag(app, ui_settings::REDUCED_MOTION, *reduce);
    }
}

void follow_assistant_settings(NativeApp& app) {
    auto& s = *app.settings;
    if (!app.assistant) {
        return;
    }
    const auto& assistant = *app.assistant;
    // The page starts from the settings the assistant read at start-up, once they are in.
    if (!s.vovidar_started && !assistant.start_up) {
        const bool open = s.vovidar.open;
        s.vovidar = quova_app_views_settings::VovidarSettingsUi::from_config(assistant.config);
        s.vovidar.open = s.vovidar.open || open;
        s.vovidar_started = true;
    }
    s.vovidar.status = assistant.settings_status;
}

void apply_plugin_preference_requests(NativeApp& app, quova_app_shell::NativeShellAction& action) {
    auto& s = *app.settings;
    auto& preferences = s.plugin_preferences;
    bool changed = false;
    // Hiding or showing a plug-in, or another preferred format, changes what the instrument pickers offer.
    bool offered_changed = false;
    for (const auto& [key, enabled] : std::exchange(action.plugin_enabled, {})) {
        preferences.set_enabled(key, enabled);
        changed = offered_changed = true;
    }
    for (const auto& [key, on] : std::exchange(action.bank_overrides, {})) {
        preferences.set_bank_override(key, on);
        changed = true;
    }
    if (const auto format = std::exchange(action.preferred_format, std::nullopt)) {
        preferences.preferred_instrument_format = *format;
        changed = offered_changed = true;
    }
    for (const auto& bundle : std::exchange(action.unquarantine_paths, {})) {
        preferences.quarantined_paths.erase(bundle);
        preferences.quarantine_reasons.erase(bundle);
        s.plugins.failures.erase(bundle);
        changed = true;
    }
    if (!changed) {
        return;
    }
    save_plugin_preferences(app);
    if (offered_changed && app.managers) {
        app.managers->enabled.rebuild(app.managers->catalog, preferences);
    }
    request_redraw_all(app);
}

void apply_audio_output(NativeApp& app, const quova_app_settings::PersistedOutputSelection& selection) {
    auto& s = *app.settings;
    auto& page = s.audio;
    // The live effect states are captured before the audio they run in goes; the capture applies the output then.
    if (app.effects && effects_host(app).installed_status() &&
        quova_app_control_effects::capture_effects_before(
            app.effects->runtime, effects_host(app),
            [&app, selection](quova_app_control_effects::EffectsHost&) { apply_audio_output(app, selection); })) {
        return;
    }
    if (const auto busy = output_change_refusal(app)) {
        page.apply_notice = std::string(*busy);
        request_redraw_all(app);
        return;
    }
    const auto resolved = backend::resolve_current_output_config(selection.to_backend());
    if (!resolved) {
        page.apply_notice = "The selected output disappeared or is no longer supported: " + resolved.error().message();
        page.refresh_inventory();
        request_redraw_all(app);
        return;
    }
    const auto running = running_output(app);
    const bool changes_output = !running || *running != *resolved;
    const bool any_frozen = !quova_app_shell::frozen_parts(app.view->shell).empty();
    if (any_frozen && changes_output && !page.allow_frozen_removal) {
        page.apply_notice = "Confirm removal of frozen audio before changing the output configuration.";
        request_redraw_all(app);
        return;
    }
    page.apply_notice.reset();
    if (selection != s.saved_output) {
        if (auto saved = quova_app_settings::AudioSettings{selection}.save(); !saved) {
            page.apply_notice = "The audio output preference could not be saved: " + saved.error().message();
            request_redraw_all(app);
            return;
        }
        s.saved_output = selection;
    }
    request_redraw_all(app);
    if (!changes_output) {
        // The same device configuration: the stream stays, and later rebuilds open what was chosen.
        app.playback->output_selection = selection.to_backend();
        return;
    }
    // Frozen audio was made for the old output: the parts play live again.
    drop_freezes_for_output(app);
    auto host = refresh_host(app);
    quova_app_playback::rebuild_on_output(*app.playback, host, selection.to_backend());
    remember_chosen_output(app, *resolved);
}

}  // namespace quova_app_frame
