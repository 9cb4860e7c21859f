// The open document's path with the part of its clean baseline that belongs to the path, from which the window
// title and the unsaved-changes prompt name the document; and the recent files behind File ▸ Open Recent, kept in
// "recent.json" in the settings folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quova_app_control::document {

struct DocumentState {
    /// The file the document was opened from or last saved to; none for a new or built-in document.
    std::optional<std::filesystem::path> path;
    /// The session's compiled source revision when the document was last opened or saved (0 for none).
    std::uint64_t saved_source_identity = 0;
    /// The shell's source change counter at that moment.
    std::uint64_t saved_source_change_count = 0;

    void mark_saved(const std::filesystem::path& saved, std::uint64_t source_identity, std::uint64_t change_count);
    /// The file name without its last extension; "Untitled" (not translated) without one.
    [[nodiscard]] std::string title() const;
    /// `title` with a path, else the translated "Untitled".
    [[nodiscard]] std::string display_title() const;
};

constexpr std::size_t kRecentFilesKept = 10;

struct RecentFiles {
    /// Newest first, without duplicates.
    std::vector<std::filesystem::path> paths;

    void push(const std::filesystem::path& path);
    /// To "recent.json" in the settings folder; nothing when the folder is unknown. A failure is ignored.
    void save() const;
    void save_to(const std::filesystem::path& file) const;
    /// The list in the file, or an empty one when it is missing, unreadable or malformed.
    [[nodiscard]] static RecentFiles load_from(const std::filesystem::path& file);
    /// From "recent.json" in the settings folder.
    [[nodiscard]] static RecentFiles load();
};

}  // namespace quova_app_control::document
