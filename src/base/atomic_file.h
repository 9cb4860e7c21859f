// Writing a file so that a crash leaves either the old or the new contents under its name, never a mixture: the
// bytes go to a temporary sibling, which is flushed to the disk and renamed over the target, and then the folder
// is flushed so that the rename itself survives.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace base {

struct FileError {
    std::filesystem::path path;
    std::string detail;  // the system's reason
    /// "could not write {path}: {detail}"
    [[nodiscard]] std::string message() const;
    friend bool operator==(const FileError&, const FileError&) = default;
};

struct AtomicWriteOptions {
    /// The sibling written first. By default the target's name with ".{process id}-{counter}.tmp" appended, which
    /// no other writer in any process uses at the same time.
    std::optional<std::filesystem::path> temporary;
    /// Creates missing folders above the target first.
    bool create_folders = false;
};

/// Writes `bytes` to `target` through a flushed temporary sibling and a rename. On failure the temporary file is
/// removed and the target keeps its previous contents. Failing to flush the folder after the rename is not
/// reported: the new contents are in place by then.
Result<void, FileError> write_file_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                                              const AtomicWriteOptions& options = {});
Result<void, FileError> write_file_atomically(const std::filesystem::path& target, std::string_view text,
                                              const AtomicWriteOptions& options = {});

/// Takes the next bytes of a file in order; false when they could not be written.
using FileSink = std::function<bool(std::span<const std::uint8_t> bytes)>;

/// Makes a file's bytes front to back through the sink it is given, for a file too large to hold in memory; false
/// when it gave up, for a reason its caller keeps.
using FileProducer = std::function<bool(const FileSink& sink)>;

/// The same, with the bytes made while they are written. When the producer gives up, the temporary file is removed,
/// the target keeps its previous contents and the detail is "the contents were not finished".
Result<void, FileError> write_file_atomically_from(const std::filesystem::path& target, const FileProducer& produce,
                                                   const AtomicWriteOptions& options = {});

}  // namespace base
