// The application driven through its menu ids and pane requests, without a window: typing, File ▸ New, Save at
// the prompt, and opening the saved session again from File ▸ Open Recent.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "platform/keyring.h"
#include "quova/app/control/assistant/assistant_state.h"
#include "quova/app/control/document/documents.h"
#include "quova/app/control/document/file_commands.h"
#include "quova/app/control/document/open.h"
#include "quova/app/control/document/save.h"
#include "quova/app/control/export/begin_export.h"
#include "quova/app/frame/event_loop.h"
#include "quova/app/frame/frame_step.h"
#include "quova/app/frame/native_app.h"
#include "quova/app/frame/support_state.h"
#include "quova/app/frame/view_commands.h"
#include "quova/app/frame/view_state.h"
#include "quova/app/playback/playback_refresh.h"
#include "quova/app/shell/source_panel.h"
#include "quova/llm/config/api_key_store.h"
#include "save_dialog.h"

namespace quova_app_frame {
namespace {

namespace fs = std::filesystem;
namespace document = quova_app_control::document;

class DocumentCommands : public ::testing::Test {
  protected:
    fs::path folder = fs::temp_directory_path() / ("quova-commands-" + std::to_string(::getpid()));
    std::unique_ptr<NativeApp> app;

    void SetUp() override {
        fs::create_directories(folder);
        ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        ::unsetenv("QUOVA_ABC");
        ::unsetenv("QUOVA_MUSICXML");
        app = make_native_app();
        app->dialogs = std::make_unique<SaveTo>(folder / "Tune");
        frames();
    }
    void TearDown() override {
        app.reset();
        fs::remove_all(folder);
    }
    // Frames until the document jobs and the retirement have settled.
    void frames() {
        for (int i = 0; i < 2000; ++i) {
            app->support->retirement->poll();
            poll_document_jobs(*app);
            if (!document::open_in_progress(*app->documents) && !document::save_in_progress(*app->documents) &&
                app->support->retirement->is_idle() && !shell().musicxml_retirement_pending)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        FAIL() << "the document jobs did not settle";
    }
    void menu(const std::string& id) {
        user_event(*app, quova_app_shell::menu::MenuEvent{id});
        frames();
    }
    quova_app_shell::ShellState& shell() { return app->view->shell; }
};

TEST_F(DocumentCommands, TypingSurvivesNewSavedAtThePromptAndReopened) {
    const std::string typed = "X:1\nT:Tune\nM:4/4\nL:1/4\nK:D\nV:1 name=\"Piano\"\nDEFG|A4|]\n";
    quova_app_shell::set_source_text(shell(), typed);

    menu("file.new");
    ASSERT_TRUE(app->documents->guarded.has_value());
    quova_app_shell::NativeShellAction answer;
    answer.guard_choice = 0;  // Save
    apply_shell_action(*app, std::move(answer));
    frames();

    auto saved = folder / "Tune.qsn";
    ASSERT_TRUE(fs::exists(saved)) << app->documents->file_notice.value_or("");
    EXPECT_FALSE(app->documents->guarded.has_value());
    EXPECT_EQ(*shell().source_panel.text, document::kNewDocumentTemplate);

    menu("file.recent:" + saved.string());
    EXPECT_EQ(*shell().source_panel.text, typed);
    EXPECT_EQ(app->documents->document.title(), "Tune");
    EXPECT_FALSE(document::document_dirty_now(*app->documents, *app->document_host));
}

// The studio's lane engraving speaks before the file notices, which speak again once it has recovered.
TEST_F(DocumentCommands, TheStatusBarTellsOfStoppedLaneEngravingBeforeAFileNotice) {
    document::push_file_notice(*app->documents, "Saved Tune.qsn");
    EXPECT_EQ(status_note(*app), "Saved Tune.qsn");
    app->view->studio.requests.lane_error = "Lane engraving is unavailable because its background worker stopped.";
    EXPECT_EQ(status_note(*app), "Lane engraving is unavailable because its background worker stopped.");
    app->view->studio.requests.lane_error.reset();
    EXPECT_EQ(status_note(*app), "Saved Tune.qsn");
}

// Where there is no keyring its note stands for the whole run; a lost output is still told over it, and a file
// notice still comes first.
TEST_F(DocumentCommands, ALostOutputIsToldOverTheKeyringsStandingNote) {
    const std::string keyring = "No keyring is available: API keys are kept in memory until Quova quits.";
    app->assistant->keys =
        std::make_unique<quova_llm::config::ApiKeyStore>(std::make_unique<platform::MemoryKeyring>(), keyring);
    EXPECT_EQ(status_note(*app), keyring);
    app->playback->recovery.report_loss({std::nullopt, true, quova_app_playback::LossKind::Stalled}, std::nullopt,
                                        std::chrono::steady_clock::now());
    EXPECT_EQ(status_note(*app), "Audio device stopped \u2014 playback stopped");
    document::push_file_notice(*app->documents, "Saved Tune.qsn");
    EXPECT_EQ(status_note(*app), "Saved Tune.qsn");
}

// A save that failed is not the last word: an export after it is told, its failure for as long as nothing newer
// happens, and the save's notice speaks again once a later export's success has been shown.
TEST_F(DocumentCommands, AnExportAfterAFailedSaveIsToldAndItsFailureStays) {
    namespace exporting = quova_app_control::exporting;
    const std::string keyring = "No keyring is available: API keys are kept in memory until Quova quits.";
    app->assistant->keys =
        std::make_unique<quova_llm::config::ApiKeyStore>(std::make_unique<platform::MemoryKeyring>(), keyring);
    const std::string failed_save = "Tune.qsn: backup failed: the disk is full, so nothing was saved";
    document::set_file_error(*app->documents, folder / "Tune.qsn",
                             "backup failed: the disk is full, so nothing was saved");
    EXPECT_EQ(status_note(*app), failed_save);
    app->view->file_notice_shown->since -= std::chrono::minutes(2);  // read two minutes ago

    const auto now = exporting::Clock::now();
    app->exports->note =
        exporting::ExportNote{"Export failed: score.pdf: Permission denied", now - std::chrono::minutes(1), true};
    EXPECT_EQ(status_note(*app), "Export failed: score.pdf: Permission denied");
    app->exports->note = exporting::ExportNote{"Exported score.pdf", now};
    EXPECT_EQ(status_note(*app), "Exported score.pdf");
    app->exports->note->at -= std::chrono::seconds(5);
    EXPECT_EQ(status_note(*app), failed_save);

    // A save that fails again for the same reason is news of its own: it speaks over the export's failure.
    app->exports->note = exporting::ExportNote{"Export failed: score.pdf: Permission denied", now, true};
    EXPECT_EQ(status_note(*app), "Export failed: score.pdf: Permission denied");
    document::set_file_error(*app->documents, folder / "Tune.qsn",
                             "backup failed: the disk is full, so nothing was saved");
    EXPECT_EQ(status_note(*app), failed_save);
}

// The assistant is one pane: while it is detached into its own window, View ▸ Panels ▸ Vovidar docks it back
// rather than showing a second copy in the main window, and a second choice hides it as any pane.
TEST_F(DocumentCommands, ThePanelsMenuDocksADetachedAssistantBack) {
    namespace panels = quova_app_shell::panels;
    app->view->chrome.vovidar_detached = true;
    panels::set_pane_visible(app->view->tree, app->view->chrome, panels::PaneKind::Vovidar, false);
    menu("view.panel.vovidar");
    EXPECT_FALSE(app->view->chrome.vovidar_detached);
    EXPECT_TRUE(panels::panel_visibility(app->view->tree).vovidar);
    menu("view.panel.vovidar");
    EXPECT_FALSE(app->view->chrome.vovidar_detached);
    EXPECT_FALSE(panels::panel_visibility(app->view->tree).vovidar);
}

// A pane's File command takes the menu's road: New waits behind the prompt while the document is dirty, and
// runs at once while it is clean.
TEST_F(DocumentCommands, APanesNewWaitsForThePromptOnlyWhileTheDocumentIsDirty) {
    quova_app_shell::set_source_text(shell(), "X:1\nK:C\nC|\n");
    quova_app_shell::NativeShellAction action;
    action.file_command = document::FileCommand{document::FileCommand::Kind::New};
    apply_shell_action(*app, std::move(action));
    frames();
    ASSERT_TRUE(app->documents->guarded.has_value());
    EXPECT_EQ(*shell().source_panel.text, "X:1\nK:C\nC|\n");

    quova_app_shell::NativeShellAction discard;
    discard.guard_choice = 1;  // Don't Save
    apply_shell_action(*app, std::move(discard));
    frames();
    EXPECT_EQ(*shell().source_panel.text, document::kNewDocumentTemplate);
    EXPECT_FALSE(app->documents->guarded.has_value());
}

TEST_F(DocumentCommands, ClosingADirtyWindowAsksAndDontSaveQuits) {
    quova_app_shell::set_source_text(shell(), "X:1\nK:C\nC|\n");
    menu("app.quit");
    EXPECT_FALSE(app->view->quit_requested);
    ASSERT_TRUE(app->documents->guarded && app->documents->guarded->is_quit());
    quova_app_shell::NativeShellAction answer;
    answer.guard_choice = 1;  // Don't Save
    apply_shell_action(*app, std::move(answer));
    EXPECT_TRUE(app->view->quit_requested);
}

TEST_F(DocumentCommands, QuittingWhileASaveRunsCancelsItAndStillSavesTheLayout) {
    // A writer held until the test lets it go: the exit can only return while it runs if it does not wait.
    struct Writer {
        std::atomic<bool> started{false};
        std::atomic<bool> release{false};
        std::atomic<bool> saw_cancel{false};
        std::atomic<bool> done{false};
    };
    auto w = std::make_shared<Writer>();
    app->documents->save->writer = [w](const document::SaveRequest&,
                                       const std::shared_ptr<const std::atomic<bool>>& cancel)
        -> base::Result<std::unique_ptr<document::SaveCompletion>, document::SaveWriteError> {
        w->started.store(true);
        while (!w->release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        w->saw_cancel.store(cancel->load());
        w->done.store(true);
        return base::fail(document::SaveWriteError{"cancelled"});
    };
    quova_app_shell::set_source_text(shell(), "X:1\nK:C\nC|\n");
    user_event(*app, quova_app_shell::menu::MenuEvent{"file.save"});
    for (int i = 0; i < 100 && !document::save_in_progress(*app->documents); ++i)
        poll_document_jobs(*app);
    ASSERT_TRUE(document::save_in_progress(*app->documents));
    // A save cancelled before its thread runs never calls the writer; this test is about one already writing.
    for (int i = 0; i < 120000 && !w->started.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(w->started.load());

    const auto layout = folder / "config" / "quova" / "layout.json";
    fs::remove(layout);
    exiting(*app);
    EXPECT_FALSE(w->done.load());
    EXPECT_FALSE(document::save_in_progress(*app->documents));
    EXPECT_TRUE(fs::exists(layout));
    w->release.store(true);
    // The detached save finishes on its own thread, however busy the machine is.
    for (int i = 0; i < 120000 && !w->done.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(w->done.load());
    EXPECT_TRUE(w->saw_cancel.load());
}

}  // namespace
}  // namespace quova_app_frame
