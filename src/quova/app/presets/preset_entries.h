// The presets of one plug-in as the browser shows them: named, placed in folders, sorted, searched.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quova/app/presets/preset_index.h"

namespace quova_app_presets {

struct PresetEntry {
    std::filesystem::path path;
    std::string name;                  // never absent: the file name when the preset names itself nothing
    std::vector<std::string> folders;  // between the plug-in's own folder and the file
    PresetMeta meta;
    PresetScope scope = PresetScope::Shared;

    /// Every word of the query, lower-cased, occurs in the entry's name, folders or musical attributes.
    [[nodiscard]] bool matches(std::string_view query) const;

    friend bool operator==(const PresetEntry&, const PresetEntry&) = default;
};

struct PresetFolder {
    std::vector<std::string> path;  // folder names from the top, at least one
    std::size_t count = 0;          // presets at or below it
    friend bool operator==(const PresetFolder&, const PresetFolder&) = default;
};

/// The presets of the index that belong to `target` and lie under one of its roots, in `sort_entries` order.
[[nodiscard]] std::vector<PresetEntry> entries_for_target(const PresetIndex& index, const PresetTarget& target);

/// A folder's own presets before its subfolders'; within a folder by name, then shared before the user's, then
/// by path. Names and folders compare lower-cased.
void sort_entries(std::vector<PresetEntry>& entries);

/// Every folder the entries lie in, each after its parent, with the presets at or below it.
[[nodiscard]] std::vector<PresetFolder> folder_tree(const std::vector<PresetEntry>& entries);

/// The first entry whose path ends in these components, in order; an empty list picks the first entry.
[[nodiscard]] const PresetEntry* entry_by_path_tail(const std::vector<PresetEntry>& entries,
                                                    const std::vector<std::string>& tail);

}  // namespace quova_app_presets
