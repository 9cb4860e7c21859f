// One scan of the preset folders: every preset file found below the roots, by directory, with the plug-in it
// belongs to and what its description says. A rescan reads again only directories whose modification time changed.
#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "quova/app/presets/preset_roots.h"
#include "quova/app/presets/preset_target.h"

namespace quova_app_presets {

/// The musical attributes a VST3 preset's description names. An Audio Unit preset has none.
struct PresetMeta {
    std::optional<std::string> instrument;
    std::optional<std::string> category;
    std::optional<std::string> style;
    std::optional<std::string> character;
    friend bool operator==(const PresetMeta&, const PresetMeta&) = default;
};

struct IndexedPreset {
    std::filesystem::path path;
    PresetTarget target;
    std::optional<std::string> name;
    PresetMeta meta;
    friend bool operator==(const IndexedPreset&, const IndexedPreset&) = default;
};

struct ModificationTime {
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    friend bool operator==(const ModificationTime&, const ModificationTime&) = default;
};

struct DirRecord {
    std::vector<std::filesystem::path> subdirs;  // sorted by path
    std::vector<IndexedPreset> presets;          // sorted by path
    std::optional<ModificationTime> modified;
};

/// The most presets one scan records, and the deepest directory below a root that it reads.
inline constexpr std::size_t most_indexed_presets = 50'000;
inline constexpr std::size_t deepest_read_directory = 10;

struct PresetIndex {
    std::vector<PresetRoot> roots;
    std::map<std::filesystem::path, DirRecord> dirs;
    bool truncated = false;  // the scan stopped at its limit

    /// Walks the roots, reusing the records of `previous` for directories that did not change.
    [[nodiscard]] static PresetIndex scan(std::vector<PresetRoot> roots, const PresetIndex& previous);
};

}  // namespace quova_app_presets
