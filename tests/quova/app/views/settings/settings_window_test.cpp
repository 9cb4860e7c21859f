/*
 * Drives the general settings page through a headless harness and checks the frame that settings
 * pages share: height, page rail, Escape, the Done key and the footer. Clicks and keys go in
 * through the harness, and the results are read from the open flag and from the action record,
 * where the page leaves requests for the application. Nothing here applies those requests, so the
 * live values stay as they were unless a test sets them itself. Palette, language and reduced
 * motion are process-wide, which is why a test that changes one puts it back.
 */
#include "quova/app/views/settings/settings_window.h"

#include <gtest/gtest.h>

#include "gui/harness.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/palettes.h"
#include "quova/app/support/ui_settings.h"
#include "quova/app/views/settings/general_page.h"

namespace quova_app_views_settings {
namespace {

namespace i18n = quova_app_support::i18n;

// The body captures this, so a GeneralPage must stay where it was built; copying or moving it
// would leave the harness drawing the old object.
struct GeneralPage {
    gui::Harness h{quova_app_support::theme::font_definitions(), {1200, 800}};
    bool open = true;
    quova_app_shell::NativeShellAction action;
    GeneralPage() {
        // The requests of every frame gather in one record, as if the application had not applied them yet.
        h.set_body([this](gui::Context& ctx) { general_settings_window(ctx, open, action); });
        h.run();
    }
};

TEST(SettingsWindow, PageHeightFollowsTheWindowWithinItsBounds) {
    // The middle case leaves 144 for the rest of the window (600 - 456). The other two show the
    // limits: never below 280 at a height of 300, and 566 at 2000.
    EXPECT_EQ(settings_page_height(300), 280);
    EXPECT_EQ(settings_page_height(600), 456);
    EXPECT_EQ(settings_page_height(2000), 566);
}

TEST(SettingsWindow, RailReportsAnotherPageAndIgnoresTheCurrentOne) {
    GeneralPage p;
    ASSERT_TRUE(p.h.find("Settings").has_value());
    ASSERT_TRUE(p.h.click("General"));
    EXPECT_FALSE(p.action.open_settings_page);
    ASSERT_TRUE(p.h.click("Add-ons"));
    EXPECT_EQ(p.action.open_settings_page, SettingsPage::AddOns);
    EXPECT_TRUE(p.open);  // the application switches pages after the frame
    ASSERT_TRUE(p.h.click("Plug-ins"));
    EXPECT_EQ(p.action.open_settings_page, SettingsPage::Plugins);
    ASSERT_TRUE(p.h.click("Vovidar"));
    EXPECT_EQ(p.action.open_settings_page, SettingsPage::Vovidar);
}

TEST(SettingsWindow, EscapeThatClosesAComboListLeavesTheWindowOpen) {
    GeneralPage p;
    ASSERT_TRUE(p.h.click("Studio Dark", gui::WidgetRole::ComboBox));
    ASSERT_TRUE(p.h.ctx().memory().any_popup_open());
    // The open list takes the first Escape; the second finds no list and closes the window.
    p.h.key(gui::Key::Escape);
    p.h.run();
    EXPECT_FALSE(p.h.ctx().memory().any_popup_open());
    EXPECT_TRUE(p.open);
    p.h.key(gui::Key::Escape);
    p.h.run();
    EXPECT_FALSE(p.open);
}

TEST(SettingsWindow, DoneClosesAndTheFooterHeightIsMeasured) {
    GeneralPage p;
    // The page stores this height while drawing, so the frame run by the constructor is enough to
    // fill it.
    const auto measured = p.h.ctx().data().get_temp<float>(gui::Id::of("settings_page_footer_height"));
    ASSERT_TRUE(measured.has_value());
    EXPECT_GT(*measured, 20);
    EXPECT_LT(*measured, 80);
    ASSERT_TRUE(p.h.click("Done"));
    EXPECT_FALSE(p.open);
}

TEST(GeneralPage, ChoicesBecomeRequestsAndTheRowsShowTheLiveValues) {
    GeneralPage p;
    ASSERT_TRUE(p.h.click("Studio Dark", gui::WidgetRole::ComboBox));
    ASSERT_TRUE(p.h.click("Zezizu", gui::WidgetRole::RadioButton));
    EXPECT_EQ(p.action.set_palette, 3u);
    EXPECT_EQ(quova_app_support::theme::active_index(), 0u);  // applied by the application, not the page

    ASSERT_TRUE(p.h.click("Show engine diagnostics"));
    EXPECT_EQ(p.action.set_show_diagnostics, true);

    // A change made elsewhere shows at once.
    quova_app_support::ui_settings::REDUCED_MOTION = true;
    // The flag was changed behind the page's back, so a new frame is needed before the row can
    // show it.
    p.h.run();
    const auto check = p.h.find("Reduce motion");
    ASSERT_TRUE(check.has_value());
    EXPECT_EQ(check->info.selected, true);
    quova_app_support::ui_settings::REDUCED_MOTION = false;

    i18n::set_active(i18n::Lang::Spanish);
    p.h.run();
    EXPECT_TRUE(p.h.find("Ajustes").has_value());
    EXPECT_TRUE(p.h.find("Español").has_value());
    i18n::set_active(i18n::Lang::English);
}

}  // namespace
}  // namespace quova_app_views_settings
