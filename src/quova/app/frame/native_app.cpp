#include "quova/app/frame/native_app.h"

#include <cstdlib>
#include <limits>

#include "base/number_text.h"

#include "platform/file_dialogs.h"
#include "quova/app/ai_pianist/installer.h"
#include "quova/app/control/assistant/assistant_state.h"
#include "quova/app/control/document/documents.h"
#include "quova/app/control/document/file_commands.h"
#include "quova/app/control/document/open.h"
#include "quova/app/control/document/save.h"
#include "quova/app/control/export/begin_export.h"
#include "quova/app/editors/plugin_editor_controller.h"
#include "quova/app/frame/assistant_join.h"
#include "quova/app/frame/audio_managers.h"
#include "quova/app/frame/demo_history.h"
#include "quova/app/frame/document_host.h"
#include "quova/app/frame/effects_steps.h"
#include "quova/app/frame/event_loop.h"
#include "quova/app/frame/frame_pacer.h"
#include "quova/app/frame/freeze_state.h"
#include "quova/app/frame/gpu_state.h"
#include "quova/app/frame/initial_source.h"
#include "quova/app/frame/plugin_editors.h"
#include "quova/app/frame/preset_loads.h"
#include "quova/app/frame/settings_state.h"
#include "quova/app/frame/start_up_style.h"
#include "quova/app/frame/support_state.h"
#include "quova/app/frame/view_state.h"
#include "quova/app/playback/playback_refresh.h"
#include "quova/app/settings/audio_settings_file.h"
#include "quova/app/shell/audio_view.h"
#include "quova/app/shell/layout_file.h"
#include "quova/app/shell/projection.h"
#include "quova/app/source/history_restore.h"
#include "quova/app/support/palettes.h"
#include "quova/app/support/source_retirement.h"
#include "quova/app/support/ui_settings.h"
#include "quova/app/views/banks/bank_review_scene.h"
#include "quova/app/views/shell_window.h"

namespace quova_app_frame {

namespace panels = quova_app_shell::panels;

NativeApp::NativeApp() = default;
NativeApp::~NativeApp() = default;

namespace {

bool env_set(const char* name) {
    return std::getenv(name) != nullptr;
}

void apply_screenshot_theme() {
    if (!env_set("QUOVA_SCREENSHOT"))
        return;
    const char* v = std::getenv("QUOVA_SCREENSHOT_THEME");
    if (!v)
        return;
    std::string_view name(v);
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front())))
        name.remove_prefix(1);
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back())))
        name.remove_suffix(1);
    if (auto index = quova_app_support::theme::palette_index(name))
        quova_app_support::theme::set_active_index(*index);
}

void apply_screenshot_effect_failure(ViewState& v) {
    if (env_set("QUOVA_SCREENSHOT") && env_set("QUOVA_SCREENSHOT_EFFECT_FAILURE"))
        v.shell.effects_ui.notice =
            "The reverb's real-time worker did not start before its 2-second deadline: the worker process ended by "
            "signal 11 (segmentation fault). Open it again.";
}

void arrange_panes(ViewState& v) {
    bool screenshot = env_set("QUOVA_SCREENSHOT");
    if (v.tree.root)
        panels::front_studio(v.tree);
    if (screenshot && env_set("QUOVA_OPEN_PERFORM")) {
        panels::set_pane_visible(v.tree, v.chrome, panels::PaneKind::Perform, true);
        panels::make_pane_active(v.tree, panels::PaneKind::Perform);
    }
    if (env_set("QUOVA_AUTOPLAY"))
        panels::make_pane_active(v.tree, panels::PaneKind::ScorePage);
    if (screenshot && env_set("QUOVA_SCREENSHOT_VOVIDAR")) {
        panels::set_pane_visible(v.tree, v.chrome, panels::PaneKind::Vovidar, true);
        panels::make_pane_active(v.tree, panels::PaneKind::Vovidar);
    }
    if (screenshot && env_set("QUOVA_OPEN_SCORE_INSPECTOR")) {
        v.shell.center_view = panels::CenterView::Page;
        panels::set_pane_visible(v.tree, v.chrome, panels::PaneKind::Inspector, true);
        panels::make_pane_active(v.tree, panels::PaneKind::ScorePage);
        panels::make_pane_active(v.tree, panels::PaneKind::Inspector);
    }
    if (const char* effects = std::getenv("QUOVA_OPEN_EFFECTS"))
        v.shell.effects_ui.target = parse_effects_target(effects);
    apply_screenshot_effect_failure(v);
    if (env_set("QUOVA_OPEN_DAW")) {
        v.shell.center_view = panels::CenterView::Studio;
        panels::make_pane_active(v.tree, panels::PaneKind::DawTimeline);
    }
    // The timeline clamps the scroll to the score's end once its lanes are laid out.
    if (screenshot && env_set("QUOVA_SCREENSHOT_STUDIO_END"))
        v.shell.studio_view.scroll_x = std::numeric_limits<float>::max();
    if (env_set("QUOVA_OPEN_XML") || env_set("QUOVA_OPEN_ABC") || env_set("QUOVA_OPEN_HISTORY")) {
        panels::make_pane_active(v.tree, panels::PaneKind::Source);
        v.shell.source_tab =
            env_set("QUOVA_OPEN_HISTORY") ? quova_app_shell::SourceTab::History : quova_app_shell::SourceTab::Editor;
        v.shell.source_view =
            env_set("QUOVA_OPEN_XML") ? quova_app_shell::SourceView::Xml : quova_app_shell::SourceView::Abc;
    }
    if (quova_app_views::rack_screenshot_scene() == "mixer") {
        v.rack_scene_pending = true;
        panels::set_pane_visible(v.tree, v.chrome, panels::PaneKind::Mixer, true);
        panels::make_pane_active(v.tree, panels::PaneKind::Mixer);
    }
    panels::sync_left_zone_to_view(v.tree, v.chrome, v.shell.center_view == panels::CenterView::Page);
}

// The document the window opens with (see initial_source.h).
void start_document(NativeApp& app) {
    namespace document = quova_app_control::document;
    app.documents = std::make_unique<document::Documents>();
    app.document_host = make_document_host(app);
    app.dialogs = platform::zenity_file_dialogs();
    app.documents->recent = document::RecentFiles::load();
    document::load_document(*app.documents, *app.document_host, initial_source(InitialSourceChoice::from_environment()),
                            std::nullopt);
}

void choose_playback_style(quova_app_shell::ShellState& shell) {
    std::optional<std::string_view> requested;
    if (const char* name = std::getenv("QUOVA_STYLE"))
        requested = name;
    const auto style = start_up_style(requested, quova_app_ai_pianist::model_dir().has_value());
    const std::string_view name = quova_app_control::document::kPlaybackStyleNames[std::size_t(style)];
    if (shell.playback_style != name) {
        shell.playback_style = std::string(name);
        shell.changed = true;
    }
}

// The score view settings of score_view.json; a landscape screenshot profile overrides them in memory.
quova_app_views_page::ScoreViewSettings score_view_settings() {
    auto settings = quova_app_views_page::ScoreViewSettings::load();
    const char* profile = std::getenv("QUOVA_SCREENSHOT_SCORE_PROFILE");
    if (env_set("QUOVA_SCREENSHOT") && profile && std::string_view(profile) == "landscape") {
        settings.page = quova_app_views_page::PagePreset::A4Landscape;
        settings.scale = 150;
        settings.layout_scale = 125;
        settings.fit = quova_app_views_page::PageFitMode::FitPage;
    }
    return settings;
}

// With QUOVA_SCREENSHOT and QUOVA_SCREENSHOT_RACK_SCENE "dialog", the Instruments dialog opens on a new rack of
// the catalog's first plug-in.
void seed_rack_screenshot(NativeApp& app) {
    const auto& catalog = app.managers->catalog;
    const char* scene = std::getenv("QUOVA_SCREENSHOT_RACK_SCENE");
    if (!env_set("QUOVA_SCREENSHOT") || catalog.empty() || !scene || std::string_view(scene) != "dialog")
        return;
    auto& dialog = app.view->instruments;
    if (env_set("QUOVA_SCREENSHOT_RACK_PLUGIN"))
        dialog.seed_rack_screenshot_for_catalog(app.view->shell, catalog);
    else
        dialog.seed_rack_screenshot(app.view->shell, catalog);
}

// The bank demonstration scene: its catalog and preferences stand in for the loaded ones, its banks join the new
// document, and the Mixer shows them.
void install_bank_review_scene(NativeApp& app) {
    namespace scene = quova_app_views_banks::bank_review_scene;
    if (!scene::scene_on())
        return;
    auto& view = *app.view;
    app.managers->catalog = scene::catalog();
    app.settings->plugin_preferences = scene::preferences();
    scene::install(view.shell);
    if (const auto fraction = scene::rail_fraction())
        panels::set_review_fraction(view.tree, panels::PaneKind::Mixer, gui::LinearDir::Vertical, *fraction);
    if (!scene::rail_only())
        panels::set_pane_visible(view.tree, view.chrome, panels::PaneKind::Mixer, true);
}

}  // namespace

std::optional<quova_app_shell::EffectTarget> parse_effects_target(std::string_view text) {
    using quova_app_shell::EffectTarget;
    if (text == "master")
        return EffectTarget{EffectTarget::Kind::Master, 0};
    const auto part = base::parse_integer<std::uint64_t>(text);
    if (!part || *part > std::numeric_limits<std::size_t>::max())
        return std::nullopt;
    return EffectTarget{EffectTarget::Kind::Part, std::size_t(*part)};
}

std::unique_ptr<NativeApp> make_native_app() {
    auto app = std::make_unique<NativeApp>();
    app->constructed_at = std::chrono::steady_clock::now();
    app->loop = std::make_unique<LoopState>();
    app->exports = std::make_unique<quova_app_control::exporting::ExportState>();
    app->support = std::make_unique<SupportState>();
    app->support->retirement = quova_app_support::retirement::LargeDataRetirement::spawn();
    quova_app_support::source_retirement::prestart_source_retirement_service();
    app->audio = quova_app_playback::AppAudio::pending_rebuild();
    app->playback = std::make_unique<quova_app_playback::PlaybackState>();
    app->playback->debug_rebuild = env_set("QUOVA_DEBUG_REBUILD");
    app->freeze = std::make_unique<FreezeState>();
    app->editors = std::make_unique<quova_app_editors::PluginEditorController>();
    app->presets = std::make_unique<PresetLoads>();
    app->effects = make_effects_state();

    // The interface choices come first: everything drawn or built after them follows the palette and language.
    quova_app_support::ui_settings::UiSettings::load().make_active();
    const auto audio_settings = quova_app_settings::load_audio_settings();
    app->settings = std::make_unique<SettingsState>();
    app->settings->saved_output = audio_settings.output;
    app->settings->audio = quova_app_settings::AudioSettingsUi::from_settings(audio_settings);
    app->settings->general_open = env_set("QUOVA_SCREENSHOT") && env_set("QUOVA_OPEN_SETTINGS_HUB");
    app->settings->addons = quova_app_views_settings::AddOnsSettingsUi::for_screenshot();
    app->settings->plugins = quova_app_views_settings::PluginManagerUi::at_start();
    app->settings->plugin_preferences = quova_app_catalog::PluginPreferences::load();
    app->settings->vovidar = quova_app_views_settings::VovidarSettingsUi::from_config({});
    app->settings->about_open = env_set("QUOVA_SCREENSHOT") && env_set("QUOVA_OPEN_ABOUT");
    app->playback->output_selection = audio_settings.output.to_backend();

    auto layout = panels::load_layout();
    app->view = std::make_unique<ViewState>(
        ViewState{quova_app_shell::from_part_rows({}, 0), std::move(layout.tree), std::move(layout.chrome)});
    app->view->show_fps = env_set("QUOVA_DEBUG_FPS");
    // The style is chosen first, so that the opened document takes it and counts it as saved.
    choose_playback_style(app->view->shell);
    start_document(*app);
    if (env_set("QUOVA_AUTOPLAY")) {
        auto& shell = app->view->shell;
        shell.center_view = panels::CenterView::Page;
        shell.changed = true;
        // The score plays once its audio has been prepared.
        app->playback->autoplay = true;
    }
    arrange_panes(*app->view);
    app->managers = make_audio_managers();
    app->managers->editor = controller_editor_side(*app->editors);
    start_assistant(*app);
    install_bank_review_scene(*app);
    seed_rack_screenshot(*app);
    apply_screenshot_theme();
    app->view->score_view = score_view_settings();
    if (env_set("QUOVA_SCREENSHOT") && env_set("QUOVA_OPEN_HISTORY"))
        seed_demo_history(*app->documents, app->view->shell, quova_app_source::now_seconds());
    return app;
}

}  // namespace quova_app_frame
