#include "quova/app/session_file/rack_set_pruning.h"

#include <algorithm>

#include "base/number_text.h"
#include "quova/app/session_file/reader.h"

namespace quova_app_session_file {

namespace fs = std::filesystem;

namespace {

bool has_session_extension(const fs::path& path) {
    std::string extension = path.extension().string();
    std::ranges::transform(extension, extension.begin(),
                           [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return extension == ".qsn";
}

/// The number after a one-letter prefix: "R12" gives 12 for 'R'.
std::optional<std::uint64_t> numbered(const fs::path& name, char prefix) {
    std::string text = name.filename().string();
    if (text.size() < 2 || text.front() != prefix) {
        return std::nullopt;
    }
    return base::parse_integer<std::uint64_t>(std::string_view(text).substr(1));
}

}  // namespace

fs::path freeze_folder(const fs::path& session) {
    return session.parent_path() / (session.stem().native() + ".freeze");
}

std::optional<std::vector<RackSetKey>> rack_sets_still_referenced(const fs::path& session) {
    auto own = referenced_rack_freeze_sets(session);
    if (!own) {
        return std::nullopt;
    }
    std::vector<RackSetKey> keep = std::move(*own);
    std::error_code error;
    fs::path backups = backup_folder(session);
    if (fs::exists(backups, error)) {
        std::vector<fs::path> files;
        for (auto it = fs::directory_iterator(backups, error); !error && it != fs::directory_iterator();
             it.increment(error)) {
            std::error_code kind_error;
            if (it->is_regular_file(kind_error) && has_session_extension(it->path())) {
                files.push_back(it->path());
            }
        }
        if (error) {
            return std::nullopt;
        }
        std::ranges::sort(files);
        for (const fs::path& backup : files) {
            auto sets = referenced_rack_freeze_sets(backup);
            if (!sets) {
                return std::nullopt;
            }
            keep.insert(keep.end(), sets->begin(), sets->end());
        }
    } else if (error) {
        return std::nullopt;
    }
    std::ranges::sort(keep);
    keep.erase(std::ranges::unique(keep).begin(), keep.end());
    return keep;
}

void prune_rack_sets(const fs::path& session, const std::vector<RackSetKey>& keep) {
    std::error_code error;
    for (auto rack = fs::directory_iterator(freeze_folder(session), error); !error && rack != fs::directory_iterator();
         rack.increment(error)) {
        auto rack_id = numbered(rack->path(), 'R');
        std::error_code kind_error;
        if (!rack_id || !rack->is_directory(kind_error)) {
            continue;
        }
        std::vector<fs::path> unreferenced;
        std::error_code set_error;
        for (auto set = fs::directory_iterator(rack->path(), set_error); !set_error && set != fs::directory_iterator();
             set.increment(set_error)) {
            auto set_key = numbered(set->path(), 'S');
            if (set_key && !std::ranges::binary_search(keep, RackSetKey{*rack_id, *set_key})) {
                unreferenced.push_back(set->path());
            }
        }
        for (const fs::path& set : unreferenced) {
            std::error_code ignored;
            fs::remove_all(set, ignored);
        }
    }
}

void prune_unreferenced_rack_sets(const fs::path& session) {
    if (auto keep = rack_sets_still_referenced(session)) {
        prune_rack_sets(session, *keep);
    }
}

}  // namespace quova_app_session_file
