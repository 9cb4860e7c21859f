/*
 * Each function falls back on the next source and returns nothing when all fail: quova_config_file
 * builds on user_config_folder, which builds on user_home_folder.
 */
#include "quova/app/support/config_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace quova_app_support::config_paths {

std::optional<std::filesystem::path> user_home_folder() {
    // An empty HOME counts as unset.
    if (const char* home = std::getenv("HOME"); home && *home) {
        return std::filesystem::path(home);
    }
    // getpwuid's record may be overwritten by a later call, so the folder is copied into a path at
    // once.
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) {
        return std::filesystem::path(pw->pw_dir);
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> user_config_folder() {
    // The base directory rules: a relative XDG_CONFIG_HOME is invalid and ignored.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
        return std::filesystem::path(xdg);
    }
    if (auto home = user_home_folder()) {
        return *home / ".config";
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> quova_config_file(std::string_view file_name) {
    auto folder = user_config_folder();
    if (!folder) {
        return std::nullopt;
    }
    // With only HOME=/home/u set, "a.json" gives /home/u/.config/quova/a.json.
    return *folder / "quova" / std::filesystem::path(file_name);
}

}  // namespace quova_app_support::config_paths
