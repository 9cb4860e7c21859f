// Writing a whole session document: every limit is checked in memory first, the database is built, measured
// and then put in place through a flushed temporary sibling, so the file on disk is always the old or the new
// one. Before a save, the previous file is copied beside it, and it joins the ten newest backups once the save has
// written its file.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "quova/app/session_file/snapshot.h"

namespace quova_app_session_file {

using CancelFlag = std::shared_ptr<const std::atomic<bool>>;

/// What the checks produce, held until the database is written.
struct SessionWritePlan {
    std::string tracks_json;
    std::optional<std::string> instrument_racks_json;
    std::optional<std::string> parked_banks_json;
    std::optional<std::string> parked_banks_unreadable_json;
    std::optional<std::string> effects_json;
    std::size_t chat_rows_left_out = 0;
    bool shared_main_output = false;
    bool parked_or_unplaced = false;
    bool effects_written = false;
    bool performance_schema = false;
    bool several_conversations = false;
    bool racks_row_written = false;

    /// "1.0.0" to "7.0.0", by the first fact that holds.
    [[nodiscard]] std::string schema_version() const;
};

[[nodiscard]] SessionResult<SessionWritePlan> prepare_session_write_plan(const SessionSnapshot& snapshot,
                                                                         const CancelFlag& cancel = {});
/// Writes the session at `target`; on any failure the target keeps its previous contents.
[[nodiscard]] SessionResult<void> save_qsn_inner(const std::filesystem::path& target, const SessionSnapshot& snapshot,
                                                 const CancelFlag& cancel = {});
/// The temporary sibling a save writes first: "song.qsn" gives "song.qsn.tmp".
[[nodiscard]] std::filesystem::path temporary_session_path(const std::filesystem::path& target);

/// The backup folder beside a session: "song.qsn" gives "song.qsn.backups".
[[nodiscard]] std::filesystem::path backup_folder(const std::filesystem::path& target);
/// The copy of the previous file that a save makes before it writes.
struct BackupCopy {
    std::filesystem::path copy;
    /// The copy made the backup folder, which held nothing before it.
    bool made_folder = false;
};

/// Copies the existing target into its backup folder as "{stem}-{unix seconds}.qsn"; none when there is no file
/// to copy. Nothing else in the folder changes, so that a save that fails after it can take the copy back and leave
/// the folder as it found it. A copy cut short (a full disk) is removed before the error is returned.
[[nodiscard]] base::Result<std::optional<BackupCopy>, std::error_code> copy_backup(const std::filesystem::path& target);
/// Takes back the copy of a save that did not write its file: the copy goes, and the folder with it when the copy
/// made it. Failures are ignored: the file it guards is still the one on disk.
void take_back_backup(const BackupCopy& copy);
/// Keeps the ten newest backups of the target. Only files named like a backup of this session are counted and
/// pruned.
[[nodiscard]] base::Result<void, std::error_code> prune_backups(const std::filesystem::path& target);
/// `copy_backup`, then `prune_backups`.
[[nodiscard]] base::Result<void, std::error_code> rotate_backup(const std::filesystem::path& target);

}  // namespace quova_app_session_file
