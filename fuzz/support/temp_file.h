// Where a fuzz target puts an input that its reader takes only as a file: one private folder a process, made on
// first use and emptied when the process ends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace quova_fuzz {

/// Writes the bytes to the file `name` in the process's folder, replacing what was there, and gives its path.
[[nodiscard]] std::filesystem::path write_temp_file(const char* name, std::span<const std::uint8_t> bytes);

/// An anonymous in-memory file holding the bytes, its offset at 0; the caller closes it.
[[nodiscard]] int memory_file(std::span<const std::uint8_t> bytes);

}  // namespace quova_fuzz
