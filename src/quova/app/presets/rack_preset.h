// The preset a rack last loaded: what it is called, where it came from, and the plug-in and state it was
// recorded against, so that a later edit of the plug-in shows as "(edited)".
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace quova_app_presets {

struct PresetFile {
    std::filesystem::path path;
    friend bool operator==(const PresetFile&, const PresetFile&) = default;
};
struct AudioUnitFactoryPreset {
    std::int32_t number = 0;
    friend bool operator==(const AudioUnitFactoryPreset&, const AudioUnitFactoryPreset&) = default;
};
using RackPresetSource = std::variant<PresetFile, AudioUnitFactoryPreset>;

struct RackPreset {
    std::string name;
    std::vector<std::string> folders;  // the first one is shown
    RackPresetSource source;
    std::string plugin_uid;        // empty when the rack has none
    std::uint64_t state_hash = 0;  // the rack state's content hash when recorded or last re-baselined
    friend bool operator==(const RackPreset&, const RackPreset&) = default;
};

}  // namespace quova_app_presets
