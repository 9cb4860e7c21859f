/*
 * Derives the document's name from its path and keeps the recent files as a JSON list. A push
 * keeps the list unique and bounded in memory, and a save writes it out whole. Loading checks
 * size, encoding, syntax and shape in turn, and the first check that fails yields an empty list
 * instead of an error.
 */
#include "quova/app/control/document/document_state.h"

#include <algorithm>
#include <cstddef>
#include <fstream>

#include "base/json.h"
#include "base/read_file.h"
#include "base/utf8.h"
#include "quova/app/support/config_paths.h"
#include "quova/app/support/i18n.h"

namespace quova_app_control::document {

namespace {

constexpr std::string_view kRecentFileName = "recent.json";
// A recent list is a few paths; a larger file is not one.
constexpr std::size_t kMaxRecentFileBytes = std::size_t{4} * 1024 * 1024;

// One item that is not a string rejects the whole list; it is not skipped.
std::optional<std::vector<std::filesystem::path>> paths_of(const base::JsonValue& array) {
    const auto* items = array.if_array();
    if (items == nullptr) {
        return std::nullopt;
    }
    std::vector<std::filesystem::path> paths;
    for (const auto& item : *items) {
        const auto* text = item.if_string();
        if (text == nullptr) {
            return std::nullopt;
        }
        paths.emplace_back(*text);
    }
    return paths;
}

}  // namespace

void DocumentState::mark_saved(const std::filesystem::path& saved, std::uint64_t source_identity,
                               std::uint64_t change_count) {
    path = saved;
    saved_source_identity = source_identity;
    saved_source_change_count = change_count;
}

std::string DocumentState::title() const {
    if (!path || path->stem().empty()) {
        return "Untitled";
    }
    // Only the last extension goes: "suite.v2.musicxml" is titled "suite.v2".
    return base::utf8_lossy(path->stem().string());
}

std::string DocumentState::display_title() const {
    if (path) {
        return title();
    }
    return std::string(quova_app_support::i18n::tr("Untitled"));
}

void RecentFiles::push(const std::filesystem::path& path) {
    // The comparison is by spelling and never touches the disk: "a/./b" equals "a/b", but a link
    // and its target stay two entries. `path` must not refer to an element of `paths`, since the
    // elements shift before it is inserted.
    std::erase_if(paths,
                  [&](const std::filesystem::path& p) { return p.lexically_normal() == path.lexically_normal(); });
    paths.insert(paths.begin(), path);
    if (paths.size() > kRecentFilesKept) {
        paths.resize(kRecentFilesKept);
    }
}

void RecentFiles::save() const {
    if (auto file = quova_app_support::config_paths::quova_config_file(kRecentFileName)) {
        save_to(*file);
    }
}

void RecentFiles::save_to(const std::filesystem::path& file) const {
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
    base::JsonArray list;
    for (const auto& p : paths) {
        std::string text = p.string();
        // Checked before the file is opened, because opening truncates it: one path that is not
        // UTF-8 leaves the earlier file as it was.
        if (!base::is_valid_utf8(text)) {
            return;
        }
        list.emplace_back(std::move(text));
    }
    base::JsonObject record;
    record.set("paths", base::JsonValue(std::move(list)));
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << base::write_json_pretty(base::JsonValue(std::move(record)));
}

RecentFiles RecentFiles::load_from(const std::filesystem::path& file) {
    auto text = base::read_file(file, kMaxRecentFileBytes);
    if (!text || !base::is_valid_utf8(*text)) {
        return {};
    }
    auto parsed = base::parse_json(*text);
    if (!parsed) {
        return {};
    }
    const base::JsonValue* list = nullptr;
    // Two shapes are accepted: {"paths": ["a"]} and [["a"]] both give the one path "a", while a
    // bare ["a"] gives an empty list.
    if (const auto* object = parsed->if_object()) {
        list = object->find("paths");
    } else if (const auto* array = parsed->if_array(); array && array->size() == 1) {
        list = &array->front();
    }
    if (list == nullptr) {
        return {};
    }
    auto paths = paths_of(*list);
    if (!paths) {
        return {};
    }
    // Taken as stored, without removing duplicates or cutting: 30 stored paths load as 30, and the
    // next push cuts them to 10.
    return RecentFiles{std::move(*paths)};
}

RecentFiles RecentFiles::load() {
    if (auto file = quova_app_support::config_paths::quova_config_file(kRecentFileName)) {
        return load_from(*file);
    }
    return {};
}

}  // namespace quova_app_control::document
