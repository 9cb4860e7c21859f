#include "quova/app/frame/native_app.h"

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <limits>

#include "base/number_text.h"
#include "kavlo/vst3/id.h"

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
// The views' GL objects (the engraved page's renderer among them) belong to the main window's context. The
// detached assistant window draws last and so leaves its own context current, and closing it leaves none: close it
// first, then make the main window's context current for the views that are released after it.
NativeApp::~NativeApp() {
    if (assistant) {
        assistant->detached_window.reset();
    }
    if (gpu) {
        gpu->window().make_current();
    }
}

namespace {

bool env_set(const char* name) {
    return std::getenv(name) != nullptr;
}

/// The rack dialog scene's fixture instrument has this many audio output buses.
constexpr std::uint32_t kRackSceneFixtureBuses = 4;
/// Each of them is stereo.
constexpr std::uint32_t kRackScreenshotBusChannels = 2;
/// A mixer rack scene on a window at most this tall gives the review zone, with the Mixer in it, this share.
constexpr float kShortWindowHeight = 620;
constexpr float kShortWindowReviewShare = 0.66f;

// QUOVA_WINDOW_SIZE "WxH": whether the height reads as a number of at most 620.
bool short_screenshot_window(std::string_view size) {
    const auto height = parse_window_height(size);
    return height && *height <= kShortWindowHeight;
}

void apply_screenshot_theme() {
    if (!env_set("QUOVA_SCREENSHOT")) {
        return;
    }
    const char* v = std::getenv("QUOVA_SCREENSHOT_THEME");
    if (!v) {
        return;
    }
    std::string_view name(v);
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front()))) {
        name.remove_prefix(1);
    }
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) {
        name.remove_suffix(1);
    }
    if (auto index = quova_app_support::theme::palette_index(name)) {
        quova_app_support::theme::set_active_index(*index);
    }
}

void apply_screenshot_effect_failure(ViewState& v) {
    if (env_set("QUOVA_SCREENSHOT") && env_set("QUOVA_SCREENSHOT_EFFECT_FAILURE")) {
        v.shell.effects_ui.notice =
            "The reverb's real-time worker did not start before its 2-second deadline: the worker process ended by "
            "signal 11 (segmentation fault). Open it again.";
    }
}

// The bank demonstration scene's banks join the new document, the studio shows them, and the Mixer beside it
// unless the scene shows only the rail.
void arrange_bank_review_scene(ViewState& v) {
    namespace scene = quova_app_views_banks::bank_review_scene;
    if (!scene::scene_on()) {
        return;
    }
    scene::install(v.shell);
    v.shell.center_view = panels::CenterView::Studio;
    if (const auto fraction = scene::rail_fraction()) {
        panels::set_review_fraction(v.tree, panels::PaneKind::Mixer, gui::LinearDir::Vertical, *fraction);
    }
    if (!scene::rail_only()) {
        panels::set_pane_visible(v.tree, v.chrome, panels::PaneKind::Mixer, true);
        panels::make_pane_active(v.tree, panels::PaneKind::Mixer);
    }
    panels::make_pane_active(v.tree, panels::PaneKind::DawTimeline);
}

// The mixer rack scene waits for the opened score; the Mixer shows it, taller on a short window.
void arrange_mixer_rack_scene(ViewState& v) {
    if (quova_app_views::rack_screenshot_scene() != "mixer") {
        return;
    }
    v.rack_scene_pending = true;
    panels::set_pane_visible(v.tree, v.chrome, panels::PaneKind::Mixer, true);
    panels::make_pane_active(v.tree, panels::PaneKind::Mixer);
    if (const char* size = std::getenv("QUOVA_WINDOW_SIZE")) {
        if (short_screenshot_window(size)) {
            panels::set_review_fraction(v.tree, panels::PaneKind::Mixer, gui::LinearDir::Vertical,
                                        kShortWindowReviewShare);
        }
    }
}

// The panes the start-up choices ask for, in an order in which a later activation wins.
void arrange_panes(ViewState& v) {
    bool screenshot = env_set("QUOVA_SCREENSHOT");
    if (v.tree.root) {
        panels::front_studio(v.tree);
    }
    arrange_bank_review_scene(v);
    arrange_mixer_rack_scene(v);
    if (screenshot && env_set("QUOVA_OPEN_PERFORM")) {
        panels::set_pane_visible(v.tree, v.chrome, panels::PaneKind::Perform, true);
        panels::make_pane_active(v.tree, panels::PaneKind::Perform);
    }
    if (env_set("QUOVA_AUTOPLAY")) {
        panels::make_pane_active(v.tree, panels::PaneKind::ScorePage);
    }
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
    if (const char* effects = std::getenv("QUOVA_OPEN_EFFECTS")) {
        v.shell.effects_ui.target = parse_effects_target(effects);
    }
    apply_screenshot_effect_failure(v);
    if (env_set("QUOVA_OPEN_DAW")) {
        v.shell.center_view = panels::CenterView::Studio;
        panels::make_pane_active(v.tree, panels::PaneKind::DawTimeline);
    }
    // The timeline clamps the scroll to the score's end once its lanes are laid out.
    if (screenshot && env_set("QUOVA_SCREENSHOT_STUDIO_END")) {
        v.shell.studio_view.scroll_x = std::numeric_limits<float>::max();
    }
    if (env_set("QUOVA_OPEN_XML") || env_set("QUOVA_OPEN_ABC") || env_set("QUOVA_OPEN_HISTORY")) {
        panels::make_pane_active(v.tree, panels::PaneKind::Source);
        v.shell.source_tab =
            env_set("QUOVA_OPEN_HISTORY") ? quova_app_shell::SourceTab::History : quova_app_shell::SourceTab::Editor;
        v.shell.source_view =
            env_set("QUOVA_OPEN_XML") ? quova_app_shell::SourceView::Xml : quova_app_shell::SourceView::Abc;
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
    if (const char* name = std::getenv("QUOVA_STYLE")) {
        requested = name;
    }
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

}  // namespace

quova_app_catalog::InstrumentInfo rack_screenshot_instrument(std::uint32_t buses) {
    quova_app_catalog::InstrumentInfo row;
    row.name = "Symphonic Multi";
    row.vendor = "Quova Fixture";
    row.version = "1.0.0";
    row.category = "Instrument|Synth";
    row.has_gui = true;
    row.path = "/rack-review/SymphonicMulti.vst3";
    row.uid = "0123456789ABCDEFFEDCBA9876543210";
    row.capabilities.provenance.kavlo_version = "0.10.2";
    for (std::uint32_t bus = 0; bus < buses; ++bus) {
        row.capabilities.audio_outputs.push_back(
            {bus, fmt::format("Stereo {}", std::uint64_t{bus} + 1), kRackScreenshotBusChannels, bus == 0, true});
    }
    row.capabilities.audio_output_buses = buses;
    if (auto id = kavlo::id::ClassId::from_str(row.uid)) {
        row.component = std::make_shared<const quova_app_racks::InstrumentComponent>(
            quova_app_racks::InstrumentComponent::vst3(row.path, *id));
    }
    return row;
}

namespace {

// The rack dialog scene opens the Instruments dialog on a new rack: of the catalog plug-in QUOVA_SCREENSHOT_RACK_PLUGIN
// names (read from QUOVA_SCREENSHOT_RACK_CATALOG or vst3-catalog.json), else of the fixture instrument.
void seed_rack_dialog_scene(NativeApp& app) {
    if (quova_app_views::rack_screenshot_scene() != "dialog") {
        return;
    }
    auto& managers = *app.managers;
    auto& dialog = app.view->instruments;
    if (const char* plugin = std::getenv("QUOVA_SCREENSHOT_RACK_PLUGIN")) {
        std::optional<std::filesystem::path> file = managers.catalog_file;
        if (const char* catalog = std::getenv("QUOVA_SCREENSHOT_RACK_CATALOG")) {
            file = catalog;
        }
        auto instruments = read_instrument_catalog(file);
        std::erase_if(instruments, [plugin](const quova_app_catalog::InstrumentInfo& info) {
            return !quova_app_catalog::same_path(info.path, plugin);
        });
        managers.catalog = std::move(instruments);
        dialog.seed_rack_screenshot_for_catalog(app.view->shell, managers.catalog);
        return;
    }
    managers.catalog = {rack_screenshot_instrument(kRackSceneFixtureBuses)};
    dialog.seed_rack_screenshot(app.view->shell, managers.catalog);
}

// The demonstration scenes' catalogs and preferences stand in for the loaded ones: the bank scene brings its
// own, and a rack scene starts without preferences.
void install_scene_catalogs(NativeApp& app) {
    namespace scene = quova_app_views_banks::bank_review_scene;
    if (scene::scene_on()) {
        app.managers->catalog = scene::catalog();
        app.settings->plugin_preferences = scene::preferences();
        return;
    }
    if (quova_app_views::rack_screenshot_scene()) {
        app.settings->plugin_preferences = {};
        seed_rack_dialog_scene(app);
    }
}

}  // namespace

std::optional<quova_app_shell::EffectTarget> parse_effects_target(std::string_view text) {
    using quova_app_shell::EffectTarget;
    if (text == "master") {
        return EffectTarget{EffectTarget::Kind::Master, 0};
    }
    const auto part = base::parse_integer<std::uint64_t>(text);
    if (!part || *part > std::numeric_limits<std::size_t>::max()) {
        return std::nullopt;
    }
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
    app->managers->editor = controller_editor_side(*app->editors, app->managers->catalog);
    start_assistant(*app);
    install_scene_catalogs(*app);
    apply_screenshot_theme();
    app->view->score_view = score_view_settings();
    if (env_set("QUOVA_SCREENSHOT") && env_set("QUOVA_OPEN_HISTORY")) {
        seed_demo_history(*app->documents, app->view->shell, quova_app_source::now_seconds());
    }
    return app;
}

}  // namespace quova_app_frame
