// Frozen rack audio that no version of a session still refers to: the sets named by the session file and by
// every one of its backups are kept, every other rack set in the session's freeze folder is deleted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

namespace quova_app_session_file {

using RackSetKey = std::pair<std::uint64_t, std::uint64_t>;  // rack id, set key

/// "song.qsn" keeps its frozen audio in "song.freeze" beside it.
[[nodiscard]] std::filesystem::path freeze_folder(const std::filesystem::path& session);

/// The sets the session and all its backups refer to, sorted and without repeats; none when the session or any
/// backup cannot be read, since then nothing may be deleted.
[[nodiscard]] std::optional<std::vector<RackSetKey>> rack_sets_still_referenced(const std::filesystem::path& session);

/// Deletes the folders "R{rack}/S{set}" of the freeze folder that are not in `keep` (sorted). Failures are
/// ignored: a set left behind is pruned by a later save.
void prune_rack_sets(const std::filesystem::path& session, const std::vector<RackSetKey>& keep);

/// Both steps after a save has written the session file.
void prune_unreferenced_rack_sets(const std::filesystem::path& session);

}  // namespace quova_app_session_file
