/*
 * Lists the preset folders and works out where a file lies below them. Paths are compared by their
 * components alone, without touching the disk, so links and ".." are not resolved. The order of
 * the roots matters, since the first one that contains a file decides its scope.
 */
#include "quova/app/presets/preset_roots.h"

#include "base/utf8.h"
#include "quova/app/support/config_paths.h"

namespace quova_app_presets {

namespace {

/// Vendor and plug-in folders come before the folders a preset is shown in.
constexpr std::size_t product_folder_depth = 2;

/// The path inside `root`, or none when `root` is not a leading part of it.
[[nodiscard]] std::optional<std::filesystem::path> inside(const std::filesystem::path& file,
                                                          const std::filesystem::path& root) {
    // Whole components are compared, so "/a/presets" does not contain "/a/presets2/x", as a text
    // prefix would suggest. A file equal to the root gives an empty path, not none.
    auto at = file.begin();
    for (const auto& component : root) {
        if (at == file.end() || *at != component) {
            return std::nullopt;
        }
        ++at;
    }
    std::filesystem::path rest;
    for (; at != file.end(); ++at) {
        rest /= *at;
    }
    return rest;
}

}  // namespace

std::vector<PresetRoot> standard_roots(const std::optional<std::filesystem::path>& home) {
    std::vector<PresetRoot> roots;
    if (home) {
        roots.push_back({*home / ".vst3" / "presets", PresetScope::User});
    }
    roots.push_back({"/usr/share/vst3/presets", PresetScope::Shared});
    roots.push_back({"/usr/local/share/vst3/presets", PresetScope::Shared});
    return roots;
}

std::vector<PresetRoot> user_standard_roots() {
    return standard_roots(quova_app_support::config_paths::user_home_folder());
}

std::optional<PresetPlace> place_under_root(const std::filesystem::path& file, const std::vector<PresetRoot>& roots) {
    for (const PresetRoot& root : roots) {
        const auto relative = inside(file, root.path);
        if (!relative) {
            continue;
        }
        PresetPlace place{root.scope, {}};
        std::vector<std::string> components;
        for (const auto& component : relative->parent_path()) {
            components.push_back(base::utf8_lossy(component.string()));
        }
        // "Vendor/Plug/Bass/Dark/x.vstpreset" has four parent components and leaves Bass and Dark.
        // With two or fewer the list stays empty, and the file still counts as placed.
        if (components.size() > product_folder_depth) {
            place.folders.assign(components.begin() + product_folder_depth, components.end());
        }
        return place;
    }
    return std::nullopt;
}

}  // namespace quova_app_presets
