/*
 * Checks the add-ons page against an installer whose work is replaced by a controllable wait. A
 * click on the page leads to the warning, confirming there starts the installer, and the page
 * words the installer's state on the following frames. The work runs beside the test, so busy is
 * polled before an outcome is looked at. Some tests set environment variables, which hold for the
 * whole process.
 */
#include "quova/app/views/settings/addons_page.h"

#include <gtest/gtest.h>

#include <thread>

#include "gui/harness.h"
#include "quova/app/support/palettes.h"

namespace quova_app_views_settings {
namespace {

namespace pianist = quova_app_ai_pianist;

TEST(AddOnsPage, StatusTextsInDecimalMegabytes) {
    EXPECT_EQ(status_text(pianist::NotInstalled{}), "Not installed");
    // Megabytes are decimal: 42,000,000 / 1,000,000 = 42.
    EXPECT_EQ(status_text(pianist::Downloading{42'000'000, 150'000'000}), "Downloading… 42 / 150 MB");
    EXPECT_EQ(status_text(pianist::Downloading{0, pianist::kCheckpointBytes}), "Downloading… 0 / 180 MB");
    EXPECT_EQ(status_text(pianist::Installing{}), "Installing…");
    EXPECT_EQ(status_text(pianist::Failed{"cancelled"}), "Failed: cancelled");
}

struct Page {
    gui::Harness h{quova_app_support::theme::font_definitions(), {1200, 800}};
    AddOnsSettingsUi state;
    pianist::Installer installer;
    quova_app_shell::NativeShellAction action;
    // Written by the test and read by the installer's body while it runs, hence atomic.
    std::atomic<bool> release{false};
    Page() {
        ::setenv("XDG_CONFIG_HOME", "/nonexistent/quova-addons-test", 1);
        state.open = true;
        // Takes the place of the real download: it waits until release or cancel is set, then
        // returns the error text cancelled, or no value for success.
        installer.body = [this](pianist::Installer& self, const pianist::Notify&) -> std::optional<std::string> {
            while (!release && !self.cancel)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return self.cancel ? std::optional<std::string>("cancelled") : std::nullopt;
        };
        h.set_body([this](gui::Context& ctx) { addons_settings_window(ctx, state, installer, action); });
        h.run();
    }
    // The body reads release through this, and release is destroyed before installer because
    // members go in reverse order, so the work must have ended here.
    ~Page() {
        release = true;
        while (installer.busy())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

TEST(AddOnsPage, OnlyTheWarningsDownloadStartsAnInstallation) {
    Page p;
    EXPECT_TRUE(p.h.find("Not installed"));
    EXPECT_FALSE(p.h.find("0%", gui::WidgetRole::ProgressIndicator));
    ASSERT_TRUE(p.h.click("Download…"));
    EXPECT_TRUE(p.state.show_third_party_warning);
    EXPECT_FALSE(p.installer.busy());
    p.h.key(gui::Key::Escape);  // goes to the warning, the topmost modal
    p.h.run();
    EXPECT_FALSE(p.state.show_third_party_warning);
    EXPECT_TRUE(p.state.open);
    EXPECT_FALSE(p.installer.busy());

    ASSERT_TRUE(p.h.click("Download…"));
    // Without the dots this is the warning's own button, and it is the one that starts the work.
    ASSERT_TRUE(p.h.click("Download"));
    EXPECT_FALSE(p.state.show_third_party_warning);
    EXPECT_TRUE(p.installer.busy());
    p.h.run();
    EXPECT_TRUE(p.h.find("Downloading… 0 / 180 MB"));
    EXPECT_TRUE(p.h.find("0%", gui::WidgetRole::ProgressIndicator));

    ASSERT_TRUE(p.h.click("Cancel download"));
    // The click just asks for cancelling; the body notices it at its next 1 ms check, and then the
    // state turns to failed.
    while (p.installer.busy())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    p.h.run();
    EXPECT_TRUE(p.h.find("Failed: cancelled"));
    EXPECT_TRUE(p.h.find("Download…"));
}

TEST(AddOnsPage, LongFailureWrapsWithinThePage) {
    Page p;
    const std::string message =
        "download failed: this build was configured without an address for the AI pianist's model";
    p.installer.set_state(pianist::Failed{message});
    p.h.run();
    const auto status = p.h.find("Failed: " + message);
    const auto done = p.h.find("Done");
    ASSERT_TRUE(status);
    ASSERT_TRUE(done);
    EXPECT_LE(status->rect.right(), done->rect.right());
    EXPECT_TRUE(status->visible);
}

TEST(AddOnsPage, ScreenshotRunOpensThePageAndTheWarning) {
    ::setenv("QUOVA_SCREENSHOT", "/tmp/unused.png", 1);
    ::setenv("QUOVA_OPEN_ADDONS", "", 1);
    ::setenv("QUOVA_ADDONS_WARNING", "", 1);
    const auto state = AddOnsSettingsUi::for_screenshot();
    EXPECT_TRUE(state.open);
    EXPECT_TRUE(state.show_third_party_warning);
    ::unsetenv("QUOVA_SCREENSHOT");
    // The other two variables are still set here, and without QUOVA_SCREENSHOT they do not open
    // the page.
    EXPECT_FALSE(AddOnsSettingsUi::for_screenshot().open);
    ::unsetenv("QUOVA_OPEN_ADDONS");
    ::unsetenv("QUOVA_ADDONS_WARNING");
}

}  // namespace
}  // namespace quova_app_views_settings
