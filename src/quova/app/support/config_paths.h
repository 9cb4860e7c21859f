// Where the settings files live: one folder "quova" in the user's configuration folder ($XDG_CONFIG_HOME, or
// ~/.config). The one place that forms their paths; it creates and checks nothing.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace quova_app_support::config_paths {

/// The user's home folder: $HOME when set, else the account's home from the password database; none when
/// neither gives one.
[[nodiscard]] std::optional<std::filesystem::path> user_home_folder();

/// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config (or the
/// account's home from the password database); none when neither can be found.
[[nodiscard]] std::optional<std::filesystem::path> user_config_folder();

/// The configuration folder joined with "quova" and the file name (an absolute name replaces what came before).
[[nodiscard]] std::optional<std::filesystem::path> quova_config_file(std::string_view file_name);

}  // namespace quova_app_support::config_paths
