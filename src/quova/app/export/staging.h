// Export files never appear half written. Each file is written in full under a staging name beside its target and
// moved onto the target with one rename; a set of files that belongs together (the stems of one bounce) is
// published all or nothing, with the files it replaces kept under hidden rollback names until the set stands.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "base/result.h"

namespace quova_app_export {

/// The cancel flag of one export: set by the UI thread, only read here.
using CancelFlag = std::atomic<bool>;

inline constexpr std::string_view kExportCancelled = "export cancelled";

/// Asked on the export thread before files the musician did not name in the save dialog are replaced (the archive
/// of a multi-page image export, the stem files named after the picked path): true lets the export replace them.
using ReplaceConsent = std::function<bool(std::span<const std::filesystem::path>)>;

/// Whether the export may write `targets`, none of which the musician named: those that stand on disk as files are
/// replaced only when `may_replace` agrees; otherwise "{file name} already exists" with the first of them. A folder
/// at a target is left to publishing, which refuses it.
[[nodiscard]] base::Result<void, std::string> check_unnamed_replacements(std::span<const std::filesystem::path> targets,
                                                                         const CancelFlag* cancel,
                                                                         const ReplaceConsent* may_replace);

/// "export cancelled" when a flag is given and set.
[[nodiscard]] base::Result<void, std::string> check_cancelled(const CancelFlag* cancel);

/// The target's file name with ".part" appended, in the same folder ("export.part" for a target without a usable
/// file name).
[[nodiscard]] std::filesystem::path staging_path(const std::filesystem::path& target);

/// Writes `bytes` under the staging name, checking the cancel flag between pieces, then publishes it. On failure the
/// staging file is gone and the target untouched.
[[nodiscard]] base::Result<void, std::string> write_atomic_inner(const std::filesystem::path& target,
                                                                 std::span<const std::uint8_t> bytes,
                                                                 const CancelFlag* cancel);

/// Takes the next bytes of a staged file in order; false once they could not be written or the export was cancelled.
using StagedSink = std::function<bool(std::span<const std::uint8_t> bytes)>;

/// The same for a file made while it is written, so that it is never held whole: `produce` hands its bytes to the
/// sink front to back and answers its own failure, which stops the export unless the sink had stopped it first.
[[nodiscard]] base::Result<void, std::string> write_atomic_streamed(
    const std::filesystem::path& target,
    const std::function<base::Result<void, std::string>(const StagedSink& sink)>& produce, const CancelFlag* cancel);

/// Renames a finished staging file onto its target; a failed rename deletes the staging file.
[[nodiscard]] base::Result<void, std::string> publish(const std::filesystem::path& staged,
                                                      const std::filesystem::path& target);

/// Publishes staged file i onto target i for every i, or none of them: on any failure every target is as it was
/// and no staging or rollback file is left (unless putting a target back failed, which the text says). A folder
/// standing at a target's name is refused, never moved away.
[[nodiscard]] base::Result<std::vector<std::filesystem::path>, std::string> publish_staged_set(
    std::span<const std::filesystem::path> targets, std::span<const std::filesystem::path> staged);

/// Moves the rollback files back onto their targets, last first; the texts of the moves that failed.
[[nodiscard]] std::vector<std::string> restore_publish_backups(
    std::span<const std::filesystem::path> targets, std::span<const std::optional<std::filesystem::path>> backups);

/// "{file name}: {error}", with "; rollback failed: …" when putting targets back failed too.
[[nodiscard]] std::string publish_failure(const std::filesystem::path& target, const std::string& error,
                                          std::span<const std::string> restore_failures);

/// The file name shown in failure texts: "export" when there is none or it is not valid UTF-8.
[[nodiscard]] std::string display_file_name(const std::filesystem::path& target);

/// The system's own text for an error.
[[nodiscard]] std::string system_text(const std::error_code& error);

/// A file being written under its staging name through an 8 KiB buffer. Unless `keep` is called, the destructor
/// closes and deletes it.
class StagingFile {
  public:
    /// Opens for writing only, or also for reading back when the writer seeks and reads what it wrote (TIFF
    /// directories are linked that way).
    [[nodiscard]] static base::Result<StagingFile, std::string> create(std::filesystem::path path,
                                                                       bool read_back = false);
    StagingFile(StagingFile&&) noexcept;
    StagingFile& operator=(StagingFile&&) = delete;
    ~StagingFile();

    [[nodiscard]] base::Result<void, std::string> write(std::span<const std::uint8_t> bytes);
    /// Writes out the buffer and closes the file; it stays on disk until published or dropped.
    [[nodiscard]] base::Result<void, std::string> finish();
    /// Hands the open descriptor to another writer, which then owns it; the file is still deleted when dropped.
    [[nodiscard]] int release_descriptor();
    /// The file is published or handed on: the destructor leaves it alone.
    void keep() { keep_ = true; }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

  private:
    StagingFile(std::filesystem::path path, int fd);
    [[nodiscard]] base::Result<void, std::string> drain();

    std::filesystem::path path_;
    int fd_ = -1;
    std::vector<std::uint8_t> buffer_;
    bool keep_ = false;
};

/// Removes a file, ignoring failure.
void remove_quietly(const std::filesystem::path& path);

}  // namespace quova_app_export
