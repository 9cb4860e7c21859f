/*
 * Works out which frozen rack sets a session and its backups still name, then hands that list to
 * the freeze sidecar for pruning. The whole list fails if the session, the listing of the backup
 * folder or a backup being read reports an error, and after a failed list the prune step is not
 * called. A missing backup folder is no failure; the session's own sets are then the whole list.
 */
#include "quova/app/session_file/rack_set_pruning.h"

#include <algorithm>

#include "quova/app/session_file/reader.h"

namespace quova_app_session_file {

namespace fs = std::filesystem;

namespace {

bool has_session_extension(const fs::path& path) {
    // Only ASCII letters are folded, so "Take.QSN" counts as a backup just as "Take.qsn" does.
    std::string extension = path.extension().string();
    std::ranges::transform(extension, extension.begin(),
                           [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return extension == ".qsn";
}

}  // namespace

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
    // unique drops only neighbouring repeats, so the sort has to come first: (2,7), (1,5), (2,7)
    // becomes (1,5), (2,7).
    keep.erase(std::ranges::unique(keep).begin(), keep.end());
    return keep;
}

void prune_unreferenced_rack_sets(const fs::path& session) {
    if (auto keep = rack_sets_still_referenced(session)) {
        (void)quova_app_freeze::sidecar::prune_rack_sets(session, *keep);
    }
}

}  // namespace quova_app_session_file
