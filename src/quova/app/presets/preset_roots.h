// The folders presets are kept in, and where a preset file lies below them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quova/app/presets/preset_target.h"

namespace quova_app_presets {

struct PresetRoot {
    std::filesystem::path path;
    PresetScope scope = PresetScope::Shared;
    friend bool operator==(const PresetRoot&, const PresetRoot&) = default;
};

/// The standard VST3 preset folders of this system, in this order: "~/.vst3/presets" (left out without a home
/// folder), "/usr/share/vst3/presets", "/usr/local/share/vst3/presets".
[[nodiscard]] std::vector<PresetRoot> standard_roots(const std::optional<std::filesystem::path>& home);
/// `standard_roots` of the user's own home folder.
[[nodiscard]] std::vector<PresetRoot> user_standard_roots();

struct PresetPlace {
    PresetScope scope = PresetScope::Shared;
    /// The folder names between the plug-in's own folder and the file.
    std::vector<std::string> folders;
    friend bool operator==(const PresetPlace&, const PresetPlace&) = default;
};

/// The first root (in list order) that the path lies below, with the folders of the path inside it. Preset
/// folders hold files as vendor / plug-in / the user's folders / file, so the vendor and plug-in folders are
/// not among the folders.
[[nodiscard]] std::optional<PresetPlace> place_under_root(const std::filesystem::path& file,
                                                          const std::vector<PresetRoot>& roots);

}  // namespace quova_app_presets
