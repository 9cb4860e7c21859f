// The curated default presets: for chosen instrument plug-ins, the preset a part starts from when it is first
// given that plug-in, provided the file is installed; otherwise the plug-in keeps its own default and standard
// error says so once per plug-in and process.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quova/app/presets/preset_roots.h"
#include "quova/app/presets/preset_target.h"

namespace quova_app_presets {

struct CuratedDefault {
    std::string_view class_id;        // 32 hexadecimal digits
    std::string_view vendor_folder;   // below a preset root
    std::string_view product_folder;  // below the vendor folder
    std::string_view preset;          // below the product folder, "/"-separated, ending in the file name

    /// The installed preset file: the machine's roots first, then the user's, each in list order; the first
    /// candidate that is a regular file (following links) wins.
    [[nodiscard]] std::optional<std::filesystem::path> resolve(const std::vector<PresetRoot>& roots) const;
};

/// The curated row of a VST3 class (letter case ignored); an Audio Unit never has one.
[[nodiscard]] const CuratedDefault* curated_default(const PresetTarget& target);

/// Writes "quova: curated default preset {}/{}/{} is not installed; keeping the plug-in's own default" unless
/// this row was reported before in this process; true when it wrote.
bool log_missing_once(const CuratedDefault& row);

/// A curated preset to load into a part's new instrument.
struct CuratedLoad {
    std::filesystem::path path;
    std::vector<std::string> folders;
    std::string name;  // the file name without its extension
};

/// The curated load for a rack whose part was just given its plug-in, or none: the rack must play as a
/// dedicated instrument whose plug-in has no state yet, have a curated row, and the row's file must be
/// installed (a missing one is logged once).
[[nodiscard]] std::optional<CuratedLoad> curated_load_for(const quova_app_racks::InstrumentRack& rack,
                                                          const std::vector<PresetRoot>& roots);

/// A preset load in progress for one part.
struct PendingPresetLoad {
    std::size_t part = 0;
    bool curated = false;  // started for a curated default
};

/// Starting a load for a part drops every pending load of that part; the other loads keep their order.
void begin_pending_load(std::vector<PendingPresetLoad>& pending, PendingPresetLoad load);
/// A curated default starts only while no load that the user asked for is pending for the part.
[[nodiscard]] bool curated_load_may_start(const std::vector<PendingPresetLoad>& pending, std::size_t part);

/// The preset part of screenshot scripting, from the environment.
struct PresetScreenshotScript {
    std::string plugin;
    std::optional<std::string> load;
    std::optional<std::string> presets;
    std::optional<std::string> factory;
    bool audio_unit = false;  // QUOVA_SCREENSHOT_PRESET_FORMAT is exactly "au"
    friend bool operator==(const PresetScreenshotScript&, const PresetScreenshotScript&) = default;
};

/// Reads the script through `lookup` (a variable's value, or null when unset); none while QUOVA_SCREENSHOT or
/// QUOVA_SCREENSHOT_PRESET_PLUGIN is unset or the plug-in is not valid text.
using EnvironmentLookup = const char* (*)(const char* name);
[[nodiscard]] std::optional<PresetScreenshotScript> read_preset_screenshot_script(EnvironmentLookup lookup);
/// The process's script, read once on first use.
[[nodiscard]] const std::optional<PresetScreenshotScript>& preset_screenshot_script();

}  // namespace quova_app_presets
