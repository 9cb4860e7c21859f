// Turns the downloaded checkpoint into a model folder: the weights and the statistics are written into a staging
// folder inside it, proven to load as a working model, and only then moved into place.
#pragma once

#include <filesystem>

#include "base/result.h"
#include "quova/virtuoso/checkpoint/checkpoint.h"

namespace quova_virtuoso::checkpoint {

/// After success the model folder holds virtuosonet.safetensors and stats.json; on failure no file of it has
/// been touched and no staging folder is left behind.
[[nodiscard]] base::Result<void, CheckpointError> convert_checkpoint(const std::filesystem::path& checkpoint,
                                                                     const std::filesystem::path& model_folder);

}  // namespace quova_virtuoso::checkpoint
