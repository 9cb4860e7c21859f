/*
 * Checks how a settings file name becomes a full path, driving the lookup through environment
 * variables that the steps change in turn.
 */
#include "quova/app/support/config_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using quova_app_support::config_paths::quova_config_file;

TEST(ConfigPaths, SettingsLiveInTheQuovaFolderOfTheXdgConfigFolder) {
    setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
    EXPECT_EQ(quova_config_file("ui.json"), std::filesystem::path("/tmp/cfg/quova/ui.json"));
    // A relative XDG_CONFIG_HOME is ignored, so the path falls back to .config under HOME.
    setenv("XDG_CONFIG_HOME", "relative", 1);
    setenv("HOME", "/home/u", 1);
    EXPECT_EQ(quova_config_file("layout.json"), std::filesystem::path("/home/u/.config/quova/layout.json"));
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(quova_config_file("/abs/x.json"), std::filesystem::path("/abs/x.json"));
}

}  // namespace
