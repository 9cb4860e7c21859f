// Reading a whole file into memory, no more of it than the caller is prepared to hold.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "base/result.h"

namespace base {

struct FileReadError {
    std::filesystem::path path;
    std::string detail;  // the system's reason, or the limit that was passed
    /// "could not read {path}: {detail}"
    [[nodiscard]] std::string message() const;
    friend bool operator==(const FileReadError&, const FileReadError&) = default;
};

/// The bytes of the file at `path`; a file longer than `max_bytes` is refused before its contents are read, and
/// one that grows past the limit while it is read is refused too.
[[nodiscard]] Result<std::string, FileReadError> read_file(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace base
