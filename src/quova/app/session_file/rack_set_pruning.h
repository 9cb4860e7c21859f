// Frozen rack audio that no version of a session still refers to: the sets named by the session file and by
// every one of its backups are kept, every other rack set in the session's freeze folder is deleted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "quova/app/freeze/sidecar.h"

namespace quova_app_session_file {

using RackSetKey = quova_app_freeze::sidecar::RackSetKey;

/// The sets the session and all its backups refer to, sorted and without repeats; none when the session or any
/// backup cannot be read, since then nothing may be deleted.
[[nodiscard]] std::optional<std::vector<RackSetKey>> rack_sets_still_referenced(const std::filesystem::path& session);

/// After a save has written the session file: deletes every rack set of its freeze folder that neither the file
/// nor a backup refers to. Failures are ignored: a set left behind is pruned by a later save.
void prune_unreferenced_rack_sets(const std::filesystem::path& session);

}  // namespace quova_app_session_file
