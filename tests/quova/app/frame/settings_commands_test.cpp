// The settings window driven through the application: the menu opens its pages, the pages' requests are applied
// after the frame, and the choices are read back by the next run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/read_file.h"
#include "platform/audio/manual_output.h"
#include "platform/file_dialogs.h"
#include "quova/app/control/assistant/assistant_state.h"
#include "quova/app/control/export/begin_export.h"
#include "quova/app/frame/audio_managers.h"
#include "quova/app/frame/event_loop.h"
#include "quova/app/frame/freeze_state.h"
#include "quova/app/frame/native_app.h"
#include "quova/app/frame/settings_commands.h"
#include "quova/app/frame/settings_state.h"
#include "quova/app/frame/view_commands.h"
#include "quova/app/frame/view_state.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/palettes.h"
#include "quova/app/support/ui_settings.h"
#include "quova/app/views/studio/studio_lanes.h"
#include "quova/audio/output_selection.h"

namespace quova_app_frame {
namespace {

namespace fs = std::filesystem;
namespace i18n = quova_app_support::i18n;
using quova_app_shell::SettingsPage;

// Gives every test its own application over a temporary configuration folder and a made-up audio
// host. Palette, language and audio host belong to the whole process, so TearDown has to put them
// back for the tests that follow.
class SettingsCommands : public ::testing::Test {
  protected:
    // The root that XDG_CONFIG_HOME points at; the application's own files lie in its quova
    // subfolder.
    fs::path folder;
    std::shared_ptr<platform_audio::ManualAudioHost> host;
    // The host that was installed before SetUp, kept so that TearDown can install it again.
    std::shared_ptr<platform_audio::AudioHost> previous_host;
    std::unique_ptr<NativeApp> app;

    void SetUp() override {
        // mkdtemp overwrites the six X characters in the buffer itself, so it needs a writable
        // string, and the folder name may be read from it only after the call.
        std::string pattern = (fs::temp_directory_path() / "quova-settings-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        ::unsetenv("QUOVA_SCREENSHOT");
        ::unsetenv("QUOVA_OPEN_AUDIO_SETTINGS");
        // One stereo device is enough: it gives the audio page an explicit output to offer as its
        // second choice, beside the automatic selection.
        platform_audio::ManualDeviceSpec speakers;
        speakers.name = "Speakers";
        speakers.configs = {
            {2, 44100, 48000, platform_audio::BufferSizeRange{128, 256}, platform_audio::SampleFormat::F32}};
        host = std::make_shared<platform_audio::ManualAudioHost>(std::vector{speakers});
        previous_host = platform_audio::install_default_host(host);
        // The application reads its saved settings while it is being made, so the configuration
        // folder has to be set in the environment before this call.
        app = make_native_app();
    }
    void TearDown() override {
        // The application goes first, while the host and the folder it was using are still in
        // place.
        app.reset();
        quova_app_support::ui_settings::UiSettings{}.make_active();
        platform_audio::install_default_host(previous_host);
        fs::remove_all(folder);
    }
    // Ends the application and starts another over the same folder. The default settings are made
    // active in between, so a choice seen afterwards must have come from the saved file and not
    // from values left in the process.
    void restart() {
        app.reset();
        quova_app_support::ui_settings::UiSettings{}.make_active();
        app = make_native_app();
    }
    // Returns an empty string for a file that cannot be read, so a file that was never written
    // compares equal to "".
    std::string file(const std::string& name) { return base::read_file(folder / "quova" / name, 1 << 16).value_or(""); }
};

// The Settings command goes by the last page used. It opens General at first, and after the rail
// has switched to Audio the same command opens Audio again, even though that page was closed in
// the meantime.
TEST_F(SettingsCommands, SettingsOpensTheLastPageAndOnlyOnePageIsOpen) {
    EXPECT_FALSE(app->settings->general_open);
    dispatch_menu_command(*app, quova_app_shell::menu::SimpleCommand::Settings);
    EXPECT_TRUE(app->settings->general_open);

    quova_app_shell::NativeShellAction rail;
    rail.open_settings_page = SettingsPage::Audio;
    apply_shell_action(*app, std::move(rail));
    EXPECT_FALSE(app->settings->general_open);
    EXPECT_TRUE(app->settings->audio.open);
    EXPECT_GT(app->settings->audio.choices.size(), 1u);  // opening read the devices

    app->settings->audio.open = false;  // Cancel
    dispatch_menu_command(*app, quova_app_shell::menu::SimpleCommand::Settings);
    EXPECT_TRUE(app->settings->audio.open);
    EXPECT_FALSE(app->settings->general_open);

    // Opening a page directly keeps the same two rules as the rail: the page that was open closes,
    // and the new one becomes the last page.
    open_settings_page(*app, SettingsPage::Vovidar);
    EXPECT_FALSE(app->settings->audio.open);
    EXPECT_TRUE(app->settings->vovidar.open);
    EXPECT_EQ(app->settings->last_settings_page, SettingsPage::Vovidar);
}

TEST_F(SettingsCommands, MenuCommandsOpenAboutAndTheAudioPage) {
    dispatch_menu_command(*app, quova_app_shell::menu::SimpleCommand::About);
    EXPECT_TRUE(app->settings->about_open);
    // The flag is set by hand so that the audio command has an open page to close.
    app->settings->general_open = true;
    dispatch_menu_command(*app, quova_app_shell::menu::SimpleCommand::AudioSettings);
    EXPECT_FALSE(app->settings->general_open);
    EXPECT_TRUE(app->settings->audio.open);
    EXPECT_EQ(app->settings->last_settings_page, SettingsPage::Audio);
}

// The banks window's flag is part of the instruments dialog's state, yet opening the dialog must
// leave it off; only its own command turns it on.
TEST_F(SettingsCommands, TheViewMenuOpensTheInstrumentsDialogAndTheBanksWindow) {
    app->view->instruments.open = false;
    dispatch_menu_command(*app, quova_app_shell::menu::SimpleCommand::Instruments);
    EXPECT_TRUE(app->view->instruments.open);
    EXPECT_FALSE(app->view->instruments.banks.open);
    dispatch_menu_command(*app, quova_app_shell::menu::SimpleCommand::Banks);
    EXPECT_TRUE(app->view->instruments.banks.open);
}

TEST_F(SettingsCommands, GeneralChoicesAreSavedAndReadByTheNextRun) {
    // Starting up writes no ui.json. The file appears with the first choice, so what is found in
    // it below comes from the action.
    EXPECT_EQ(file("ui.json"), "");
    quova_app_shell::NativeShellAction choices;
    choices.set_palette = 4;
    choices.set_language = i18n::Lang::Spanish;
    choices.set_reduced_motion = true;
    apply_shell_action(*app, std::move(choices));
    EXPECT_NE(file("ui.json").find("\"language\": \"es\""), std::string::npos);

    // Index 4 was accepted just before and 5 lies beyond the end, so this request has to leave
    // palette 4 active.
    quova_app_shell::NativeShellAction out_of_range;
    out_of_range.set_palette = 5;
    apply_shell_action(*app, std::move(out_of_range));
    EXPECT_EQ(quova_app_support::theme::active_index(), 4u);

    restart();
    EXPECT_EQ(quova_app_support::theme::active_index(), 4u);
    EXPECT_EQ(i18n::active(), i18n::Lang::Spanish);
    EXPECT_TRUE(quova_app_support::ui_settings::REDUCED_MOTION);
    // The action set no diagnostics choice, so this setting must come through saving and reading
    // still switched off.
    EXPECT_FALSE(quova_app_support::ui_settings::SHOW_DIAGNOSTICS);

    // The View menu reaches the same functions and rewrites the file even for the current palette.
    fs::remove(folder / "quova" / "ui.json");
    // The file was removed first, so finding it again proves a new write. The palette is stored by
    // its name and not by its index, which is why the text for index 4 is Platinum.
    dispatch_menu_command(*app, quova_app_shell::menu::Theme{4});
    EXPECT_NE(file("ui.json").find("\"theme\": \"Platinum\""), std::string::npos);
}

// The studio's lanes are engraved on the palette's paper, so another palette has them engraved again.
TEST_F(SettingsCommands, AnotherPaletteHasTheStudioLanesEngravedAgain) {
    auto& studio = app->view->studio;
    // A set of installed lanes and an outstanding request are put in by hand, because the palette
    // change treats them differently: the request is dropped so that a new one can be made, while
    // the lanes stay on show and are only marked stale.
    studio.installed.emplace();
    studio.requests.requested = quova_app_views_studio::StripKey{};
    dispatch_menu_command(*app, quova_app_shell::menu::Theme{2});
    EXPECT_EQ(quova_app_support::theme::active_index(), 2u);
    EXPECT_FALSE(studio.requests.requested) << "the last request no longer stands for the lanes";
    ASSERT_TRUE(studio.installed);
    EXPECT_TRUE(studio.installed->stale) << "the lanes showing wait for new ones";
    quova_app_support::theme::set_active_index(0);
}

TEST_F(SettingsCommands, AppliedOutputIsSavedOnceAndReadByTheNextRun) {
    open_settings_page(*app, SettingsPage::Audio);
    // The second choice must be an explicit output. The saved output starts out automatic, so
    // applying an automatic one could not be told from doing nothing.
    const auto chosen = app->settings->audio.choices.at(1).selection;
    ASSERT_FALSE(chosen.is_automatic());
    apply_audio_output(*app, chosen);
    EXPECT_FALSE(app->settings->audio.apply_notice) << *app->settings->audio.apply_notice;
    EXPECT_EQ(app->settings->saved_output, chosen);
    // Until the engine on it opens, the chosen output is the one frozen audio and editors compare against.
    const auto resolved = quova_audio::backend::resolve_current_output_config(chosen.to_backend());
    ASSERT_TRUE(resolved);
    EXPECT_EQ(app->freeze->remembered_authority, *resolved);
    EXPECT_FALSE(app->freeze->remembered_block_frames);
    const std::string written = file("audio.json");
    EXPECT_NE(written.find("\"mode\": \"explicit\""), std::string::npos);

    // The same output again writes nothing.
    fs::remove(folder / "quova" / "audio.json");
    apply_audio_output(*app, chosen);
    EXPECT_FALSE(fs::exists(folder / "quova" / "audio.json"));
    // The file was deleted above to show that nothing is rewritten, so the choice has to be saved
    // here by hand; without it the next run would find no saved output.
    ASSERT_TRUE(quova_app_settings::AudioSettings{chosen}.save());

    restart();
    EXPECT_EQ(app->settings->saved_output, chosen);
    // Opening the page has to bring the saved output into the page's own selection, which is kept
    // apart from saved_output.
    open_settings_page(*app, SettingsPage::Audio);
    EXPECT_EQ(app->settings->audio.selection, chosen);
}

TEST_F(SettingsCommands, AnOutputThatIsGoneIsRefusedWithANotice) {
    // Rate 48000 and two channels are what the made-up device offers, so the unknown name is the
    // only reason for the refusal.
    quova_app_settings::PersistedOutputSelection gone{quova_app_settings::ExplicitSelection{"nowhere", 48000, 2}};
    apply_audio_output(*app, gone);
    ASSERT_TRUE(app->settings->audio.apply_notice);
    // Only the beginning is compared, because the detail after the colon comes from the audio
    // code.
    EXPECT_TRUE(
        app->settings->audio.apply_notice->starts_with("The selected output disappeared or is no longer supported: "));
    // A refusal leaves both the saved output in memory and the file on disk as they were.
    EXPECT_TRUE(app->settings->saved_output.is_automatic());
    EXPECT_FALSE(fs::exists(folder / "quova" / "audio.json"));
}

/// An editor that holds one part's instrument open.
class OpenEditor final : public quova_app_control_plugins::EditorSide {
  public:
    // Holding part 0 is what makes the application treat the editor as open. The test below also
    // asks for it to tell this editor from the empty one that replaces it.
    [[nodiscard]] std::optional<std::size_t> held_part() const override { return 0; }
    [[nodiscard]] std::optional<quova_app_racks::RackId> held_rack() const override { return std::nullopt; }
    [[nodiscard]] bool session_holds_part(std::size_t part) const override { return part == 0; }
    void close(quova_app_shell::ShellState&) override {}
    bool replace_part_instrument_after_editor(quova_app_shell::ShellState&, std::size_t,
                                              std::optional<quova_app_racks::PartInstrument>, bool) override {
        return false;
    }
    void open_selected_with_rack(std::size_t, quova_app_shell::ShellState&,
                                 const quova_app_control_plugins::EditorOutput&, std::uint64_t) override {}
};

// All three obstacles are present from the start, and each round takes away the one just reported.
// The notices therefore show the order of the checks: rack routing change, then editor, then
// Freeze. The saved output must stay automatic through every refusal.
TEST_F(SettingsCommands, WorkOnTheRunningOutputKeepsItInTheOrderTheUserIsTold) {
    open_settings_page(*app, SettingsPage::Audio);
    const auto chosen = app->settings->audio.choices.at(1).selection;
    app->managers->rack_edit.pending = quova_app_control_plugins::PendingRackEdit{};
    app->managers->editor = std::make_unique<OpenEditor>();
    app->freeze->control.batch = quova_app_control_freeze::FreezeAllBatch{{0}, 1, 0};
    const char* expected[] = {
        "Finish the pending rack routing change before changing the audio output.",
        "Close the plug-in editor before changing the audio output.",
        "Finish or cancel Freeze before changing the audio output.",
    };
    for (const char* notice : expected) {
        apply_audio_output(*app, chosen);
        EXPECT_EQ(app->settings->audio.apply_notice, notice);
        EXPECT_TRUE(app->settings->saved_output.is_automatic());
        // The branches follow the order of the expected notices, so each round removes exactly the
        // obstacle it was told about. The editor is replaced by an empty one and not by a null
        // pointer, because the next round calls held_part through it again.
        if (app->managers->rack_edit.pending)
            app->managers->rack_edit.pending.reset();
        else if (app->managers->editor->held_part())
            app->managers->editor = std::make_unique<quova_app_control_plugins::NoEditorSessions>();
        else
            app->freeze->control.batch.reset();
    }
    // The same choice goes through once the obstacles are gone, which shows that they, and not the
    // output itself, caused the refusals.
    apply_audio_output(*app, chosen);
    EXPECT_FALSE(app->settings->audio.apply_notice);
    EXPECT_EQ(app->settings->saved_output, chosen);
}

/// A save dialog the user always cancels, counting how often it was shown.
class CancelledSave final : public platform::FileDialogs {
  public:
    // The count is kept by the caller, because the dialog object is handed over to the application
    // while the test still has to read the number.
    explicit CancelledSave(int& shown) : shown_(shown) {}
    base::Result<std::optional<fs::path>, platform::DialogError> open_file(
        const std::vector<platform::FileFilter>&) override {
        return std::optional<fs::path>{};
    }
    base::Result<std::optional<fs::path>, platform::DialogError> save_file(const std::vector<platform::FileFilter>&,
                                                                           const std::string&) override {
        ++shown_;
        // Cancelling is a successful result without a path, which is different from a DialogError.
        return std::optional<fs::path>{};
    }
    // Answering no means that a file already there would not be replaced.
    base::Result<bool, platform::DialogError> confirm_replace(const fs::path&) override { return false; }

  private:
    int& shown_;
};

// Both exports go through the same shell action with the same editor open, so only the format
// decides whether the editor's notice appears.
TEST_F(SettingsCommands, AnOpenEditorHoldsBackAudioExportsButNotScoreExports) {
    int dialogs = 0;
    app->dialogs = std::make_unique<CancelledSave>(dialogs);
    app->managers->editor = std::make_unique<OpenEditor>();
    // Clears the old note before sending the request, so the returned text can only belong to this
    // export. An export that leaves no note gives an empty string.
    const auto export_note = [&](quova_app_export::ExportFormat format) {
        app->exports->note.reset();
        quova_app_shell::NativeShellAction action;
        action.export_request = quova_app_export::ExportRequest{format, {}};
        apply_shell_action(*app, std::move(action));
        return app->exports->note ? app->exports->note->text : std::string();
    };
    EXPECT_EQ(export_note(quova_app_export::ExportFormat::Flac), "Close the plugin editor before exporting audio.");
    // The refusal has to come before the user is asked for a file name, so the save dialog was not
    // shown.
    EXPECT_EQ(dialogs, 0);
    // The score export may end with a different note or with none, since its dialog is cancelled;
    // it must only not be held back by the editor.
    EXPECT_NE(export_note(quova_app_export::ExportFormat::Midi), "Close the plugin editor before exporting audio.");
}

TEST_F(SettingsCommands, TheAssistantPageFollowsTheAssistantsSettingsAndStatus) {
    ASSERT_TRUE(app->assistant);
    app->assistant->start_up.reset();
    app->assistant->config.backend = quova_llm::config::BackendKind::Anthropic;
    app->assistant->config.budget.session_usd = 2.5;
    app->assistant->settings_status = "Backend ready.";
    // Copies the assistant's backend, budget and status over to the page, which edits a copy of
    // its own.
    follow_assistant_settings(*app);
    EXPECT_EQ(app->settings->vovidar.config.backend, quova_llm::config::BackendKind::Anthropic);
    EXPECT_EQ(app->settings->vovidar.status, "Backend ready.");
    // Later edits on the page are its own until Apply.
    app->settings->vovidar.config.budget.session_usd = 4;
    // The assistant still holds 2.5 and nothing on its side has changed since the last call, so
    // following it again must not overwrite the 4 entered on the page.
    follow_assistant_settings(*app);
    EXPECT_EQ(app->settings->vovidar.config.budget.session_usd, 4);
}

TEST_F(SettingsCommands, AnInstrumentHiddenOrShownAgainLeavesOrRejoinsThePickersAtOnce) {
    ASSERT_TRUE(app->managers);
    quova_app_catalog::InstrumentInfo organ;
    organ.uid = "0123456789ABCDEF0123456789ABCDEF";
    organ.name = "Organ";
    organ.path = "/usr/lib/vst3/Organ.vst3";
    // The catalog is filled by hand, so no plug-in has to be installed. The list of enabled
    // instruments is derived from it and the preferences, and has to be rebuilt after the catalog
    // is set.
    app->managers->catalog = {organ};
    app->managers->enabled.rebuild(app->managers->catalog, app->settings->plugin_preferences);
    const quova_app_catalog::PluginClassKey key{organ.path, organ.uid};
    // Counts anew at each call. The test does not rebuild the list again itself, so a changed
    // count shows that applying the action did so.
    const auto offered = [&] { return app->managers->enabled.instruments().size(); };
    ASSERT_EQ(offered(), 1U);

    quova_app_shell::NativeShellAction hide;
    // An entry pairs the plug-in class, known by path and uid together, with the wanted state:
    // false hides it and true offers it again.
    hide.plugin_enabled = {{key, false}};
    apply_shell_action(*app, std::move(hide));
    EXPECT_EQ(offered(), 0U);

    quova_app_shell::NativeShellAction show;
    show.plugin_enabled = {{key, true}};
    apply_shell_action(*app, std::move(show));
    EXPECT_EQ(offered(), 1U);
}

TEST_F(SettingsCommands, PluginChoicesAreSavedAndReadByTheNextRun) {
    quova_app_shell::NativeShellAction open;
    // The action carries the view to show as a plain number, hence the cast. Choosing Effects
    // opens the plug-ins page with its focus on the effects.
    open.open_plugin_settings = static_cast<std::uint8_t>(quova_app_shell::PluginSettingsView::Effects);
    apply_shell_action(*app, std::move(open));
    EXPECT_TRUE(app->settings->plugins.open);
    EXPECT_TRUE(app->settings->plugins.focus_effects);
    EXPECT_EQ(app->settings->last_settings_page, SettingsPage::Plugins);

    const quova_app_catalog::PluginClassKey organ{"/usr/lib/vst3/Organ.vst3", "0123456789ABCDEF0123456789ABCDEF"};
    // Two paths are quarantined and only one is released below. The other must still be there
    // after the restart, which shows that a release touches just the paths it names and that the
    // quarantine itself is kept.
    app->settings->plugin_preferences.quarantine("/usr/lib/vst3/Broken.vst3", "It crashed.");
    app->settings->plugin_preferences.quarantine("/usr/lib/vst3/Slow.vst3", "It hung.");
    // The page holds its own list of failures beside the preferences, so releasing a path has to
    // clear it in both places.
    app->settings->plugins.failures["/usr/lib/vst3/Broken.vst3"] = "It crashed.";
    quova_app_shell::NativeShellAction choices;
    choices.plugin_enabled = {{organ, false}};
    choices.bank_overrides = {{organ, true}};
    choices.preferred_format = quova_app_catalog::PreferredInstrumentFormat::AudioUnitV2;
    choices.unquarantine_paths = {"/usr/lib/vst3/Broken.vst3"};
    apply_shell_action(*app, std::move(choices));
    EXPECT_FALSE(app->settings->plugins.failures.contains("/usr/lib/vst3/Broken.vst3"));

    // From here on the preferences are those the new application read from disk; the objects
    // changed above are gone.
    restart();
    const auto& preferences = app->settings->plugin_preferences;
    EXPECT_TRUE(preferences.disabled_classes.contains(organ));
    EXPECT_TRUE(preferences.bank_overrides.contains(organ));
    EXPECT_EQ(preferences.preferred_instrument_format, quova_app_catalog::PreferredInstrumentFormat::AudioUnitV2);
    EXPECT_FALSE(preferences.quarantined_paths.contains("/usr/lib/vst3/Broken.vst3"));
    EXPECT_TRUE(preferences.quarantined_paths.contains("/usr/lib/vst3/Slow.vst3"));
    // Whether the page was open belongs to the run and is not saved with the choices.
    EXPECT_FALSE(app->settings->plugins.open);
}

}  // namespace
}  // namespace quova_app_frame
