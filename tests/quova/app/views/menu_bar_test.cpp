/*
 * Each test builds a menu from scratch and looks items up by their string id to check whether they
 * are enabled or checked. apply_menu_state rewrites the same handles in place, so an item is read
 * after the call that should have changed it. The last test parses shortcut text and then matches
 * key events against the menu's enabled items.
 */
#include "quova/app/views/menu_bar.h"

#include <gtest/gtest.h>

#include "base/invariant.h"

namespace {

using namespace quova_app_views::menu_bar;
using quova_app_shell::menu::menu_state;

TEST(MenuBar, SaveFollowsTheDirtyFlagAndTheGuardDisablesFileCommands) {
    MenuHandles h = build_menu();
    EXPECT_FALSE(find_item(h, "file.save")->enabled);
    // The second argument is the dirty flag and the sixth is the guard. The guard takes New and
    // Quit away but leaves both save commands usable.
    apply_menu_state(h, menu_state("t", true, {}, false, {}, true, 0, false));
    EXPECT_TRUE(find_item(h, "file.save")->enabled);
    EXPECT_FALSE(find_item(h, "file.new")->enabled);
    EXPECT_FALSE(find_item(h, "app.quit")->enabled);
    EXPECT_TRUE(find_item(h, "file.save_as")->enabled);
}

TEST(MenuBar, RecentDocumentsFillTheSubmenu) {
    MenuHandles h = build_menu();
    apply_menu_state(h, menu_state("t", false, {}, false, {}, false, 0, false));
    const MenuItem* recent = find_item(h, "file.recent.submenu");
    EXPECT_FALSE(recent->enabled);
    EXPECT_TRUE(recent->children.empty());
    apply_menu_state(h, menu_state("t", false, {}, false, {"/a", "/b", "/c"}, false, 0, false));
    // Looked up again so the test doesn't depend on the old pointer surviving the update.
    recent = find_item(h, "file.recent.submenu");
    // Three paths give five children: the paths in their given order, one entry at index 3, and
    // the clear command last.
    ASSERT_EQ(recent->children.size(), 5u);
    EXPECT_EQ(recent->children[0].id, "file.recent:/a");
    EXPECT_EQ(recent->children[4].id, "file.recent.clear");
}

TEST(MenuBar, ThemeAndLanguageChecks) {
    MenuHandles h = build_menu();
    apply_menu_state(h, menu_state("t", false, {}, false, {}, false, 3, true));
    EXPECT_TRUE(find_item(h, "view.theme:Zezizu")->checked);
    EXPECT_FALSE(find_item(h, "view.theme:Studio Dark")->checked);
    EXPECT_TRUE(find_item(h, "view.language:es")->checked);
    EXPECT_FALSE(find_item(h, "view.language:en")->checked);
}

TEST(MenuBar, HelpWithoutAnAddressIsDisabled) {
    MenuHandles h = build_menu();
    // Compared with the configured address, so the test holds whether or not one is set.
    EXPECT_EQ(find_item(h, "help.website")->enabled, !web_addresses().website.empty());
}

TEST(MenuBar, ShortcutsUseCtrl) {
    auto s = accel("CmdOrCtrl+Shift+S");
    EXPECT_TRUE(s.modifiers.ctrl);
    EXPECT_TRUE(s.modifiers.shift);
    EXPECT_EQ(s.key, gui::Key::S);
    EXPECT_EQ(accel("CmdOrCtrl+Minus").key, gui::Key::Minus);
    EXPECT_THROW((void)accel("CmdOrCtrl+Nope"), base::InvariantViolation);

    MenuHandles h = build_menu();
    gui::InputState in;
    in.events.push_back(gui::event::Key{gui::Key::O, true, false, gui::Modifiers::command_only()});
    // A match also removes the event from the queue, so nothing else can react to the same key
    // press.
    EXPECT_EQ(take_shortcut(in, h), "file.open");
    EXPECT_TRUE(in.events.empty());
    in.events.push_back(gui::event::Key{gui::Key::S, true, false, gui::Modifiers::command_only()});
    EXPECT_EQ(take_shortcut(in, h), std::nullopt);  // Save is disabled while nothing changed
}

}  // namespace
