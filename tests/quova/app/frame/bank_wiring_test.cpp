// Bank wiring asked for by the Banks window and the bank menus, as the application answers it after the pass.
#include <gtest/gtest.h>

#include <filesystem>

#include "quova/app/control/document/documents.h"
#include "quova/app/frame/audio_managers.h"
#include "quova/app/frame/native_app.h"
#include "quova/app/frame/view_commands.h"
#include "quova/app/frame/view_state.h"
#include "quova/app/shell/part_instruments.h"

namespace quova_app_frame {
namespace {

namespace fs = std::filesystem;
namespace wiring = quova_app_wiring;

// Each test drives a whole application built by make_native_app. The environment is set before
// that call, so the application starts with its configuration under the test's own folder and
// without the two score variables. TearDown releases the application before deleting the folder,
// so the folder does not vanish under a live one.
class BankWiring : public ::testing::Test {
  protected:
    // The process id keeps test programs that run side by side apart. Tests within one process
    // reuse the same path, which works because TearDown removes it each time.
    fs::path folder = fs::temp_directory_path() / ("quova-bank-wiring-" + std::to_string(::getpid()));
    std::unique_ptr<NativeApp> app;

    void SetUp() override {
        fs::create_directories(folder);
        ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        ::unsetenv("QUOVA_ABC");
        ::unsetenv("QUOVA_MUSICXML");
        app = make_native_app();
    }
    void TearDown() override {
        app.reset();
        fs::remove_all(folder);
    }
    quova_app_shell::ShellState& shell() { return app->view->shell; }
    // An absent notice reads as an empty string, so a test that searches for a message fails its
    // expectation instead of reading an empty optional.
    std::string notice() { return app->documents->file_notice.value_or(""); }
};

const wiring::NewBankPlugin kMulti{"/plugins/Multi.vst3", "0123456789ABCDEF0123456789ABCDEF", "Multi",
                                   quova_app_racks::BankAdmission::Override};

// Builds a request to put the given parts into a new bank that plays kMulti.
wiring::WiringOp group_of(std::vector<std::size_t> parts) {
    return wiring::op::Group{std::move(parts), wiring::BankTarget{wiring::BankTarget::New{kMulti}}};
}

TEST_F(BankWiring, ATemplatePreviewedAgainstOlderWiringIsNotApplied) {
    const auto view = quova_app_shell::rack_document_view(shell());
    quova_app_shell::NativeShellAction action;
    // Only the routing revision is off by one. The projection revision matches the current view,
    // so the refusal can be put down to the routing revision alone.
    action.instruments.wiring_change_set = std::make_unique<wiring::WiringChangeSet>(
        wiring::WiringChangeSet{{group_of({0})}, view.routing_revision + 1, view.projection_revision});
    apply_shell_action(*app, std::move(action));
    EXPECT_NE(notice().find("Wiring changed since this preview; review it again."), std::string::npos);
    // A refused change set must leave nothing behind: no queued operation and no rack edit waiting
    // to finish.
    EXPECT_TRUE(app->view->wiring_queue.ops.empty());
    EXPECT_FALSE(app->managers->rack_edit.pending);
}

TEST_F(BankWiring, GroupingWhilePlaybackRunsIsRefusedWithItsReason) {
    shell().transport = quova_app_shell::Transport::Playing;
    quova_app_shell::NativeShellAction action;
    // Two operations are sent together, and the empty queue below shows that neither gets in while
    // the transport is Playing.
    action.instruments.wiring_ops = {group_of({0}), group_of({1})};
    apply_shell_action(*app, std::move(action));
    EXPECT_NE(notice().find("Stop playback to change wiring"), std::string::npos);
    EXPECT_TRUE(app->view->wiring_queue.ops.empty());
}

TEST_F(BankWiring, OpenBankTableOpensTheBanksWindowOnThatBank) {
    quova_app_shell::NativeShellAction action;
    action.instruments.open_banks = 42;
    apply_shell_action(*app, std::move(action));
    const auto& banks = app->view->instruments.banks;
    EXPECT_TRUE(banks.open);
    EXPECT_EQ(banks.view, quova_app_views_banks::BanksView::Table);
    EXPECT_EQ(banks.selected, 42u);
}

}  // namespace
}  // namespace quova_app_frame
