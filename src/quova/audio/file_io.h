// Whole writes, reads and seeks on a file descriptor, with the system's reason on failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "base/result.h"

namespace quova_audio::file_io {

/// Writes every byte, retrying short writes and interruptions.
[[nodiscard]] base::Result<void, std::string> write_all(int fd, std::span<const std::uint8_t> bytes);
/// The current offset of the descriptor.
[[nodiscard]] base::Result<std::uint64_t, std::string> position(int fd);
/// Moves the descriptor to an absolute offset.
[[nodiscard]] base::Result<void, std::string> seek_to(int fd, std::uint64_t offset);
/// Reads up to `bytes.size()` bytes; 0 means the end of the file.
[[nodiscard]] base::Result<std::size_t, std::string> read_some(int fd, std::span<std::uint8_t> bytes);

}  // namespace quova_audio::file_io
