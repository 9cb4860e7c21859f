// A whole model as the add-on would install it, drawn from a seed: a full-size checkpoint with statistics for every
// input and output the pianist reads, and a model folder converted from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quova_virtuoso_tests {

/// Every catalogued feature but the section tempo: the network's 84 input columns.
[[nodiscard]] std::vector<std::string> input_keys();

/// The network's eleven outputs, in its column order.
[[nodiscard]] std::vector<std::string> output_keys();

/// The checkpoint's bytes; with `padded_to` an unread entry fills the archive to exactly that many bytes.
[[nodiscard]] std::vector<std::uint8_t> full_checkpoint(std::uint64_t seed, std::size_t padded_to = 0);

/// Converts that checkpoint into the folder; a failure is a test failure.
void write_model_folder(const std::filesystem::path& folder, std::uint64_t seed);

}  // namespace quova_virtuoso_tests
