/*
 * Checks how menu item ids turn into commands and how snapshots of the menu state compare. An id
 * must match exactly; some have a prefix ending in a colon, and the rest is the argument, such as
 * a path, theme or language.
 */
#include "quova/app/shell/menu.h"

#include <gtest/gtest.h>

namespace {

using namespace quova_app_shell::menu;
using quova_app_shell::panels::PaneKind;

TEST(MenuCommands, IdsNameTheirCommandsExactly) {
    EXPECT_EQ(menu_command("file.save"), MenuCommand{SimpleCommand::Save});
    EXPECT_EQ(menu_command("view.panel.inspector"), MenuCommand{TogglePanel{PaneKind::Inspector}});
    EXPECT_EQ(menu_command("view.audio_settings"), MenuCommand{SimpleCommand::AudioSettings});
    // The path is everything after the first colon, spaces included.
    EXPECT_EQ(menu_command("file.recent:/a b/c.abc"), MenuCommand{OpenRecent{"/a b/c.abc"}});
    EXPECT_EQ(menu_command("view.theme:Glacier"), MenuCommand{Theme{3}});
    EXPECT_EQ(menu_command("view.language:es"), MenuCommand{Language{quova_app_support::i18n::Lang::Spanish}});
    // Near misses: empty arguments, wrong case, a trailing space, an unknown language and ids
    // without a command here.
    for (std::string_view none :
         {"file.recent:", "view.theme:", "view.theme:graphite", "view.language:en ", "view.language:fr", "edit.undo",
          "edit.select_all", "view.panels.submenu", "File.save"})
        EXPECT_EQ(menu_command(none), std::nullopt) << none;
}

TEST(MenuCommands, SnapshotDisablesFileCommandsWhileTheGuardWaits) {
    auto s = menu_state("Untitled", true, {}, false, {"/x"}, true, 2, false);
    EXPECT_FALSE(s.file_commands_enabled);
    EXPECT_TRUE(s.dirty);
    // Snapshots compare by value: equal inputs give equal states, and a changed title is enough to
    // tell two apart.
    EXPECT_EQ(s, menu_state("Untitled", true, {}, false, {"/x"}, true, 2, false));
    EXPECT_NE(s, menu_state("Other", true, {}, false, {"/x"}, true, 2, false));
}

}  // namespace
