/*
 * Converts a checkpoint in steps: read it whole, write weights and statistics into a staging
 * folder, load that folder as a model, then rename the two files into the model folder. The first
 * step that fails ends the conversion with its error, and the staging folder's owner cleans up on
 * the way out.
 */
#include "quova/virtuoso/checkpoint/convert.h"

#include <system_error>

#include "quova/virtuoso/checkpoint/model_files.h"
#include "quova/virtuoso/pianist/pianist.h"

namespace quova_virtuoso::checkpoint {

namespace {

base::Result<void, CheckpointError> write_weights(const Checkpoint& checkpoint, const std::filesystem::path& path) {
    return write_buffered(path, [&](BufferedFile& file) { return checkpoint.write_safetensors(file); });
}

// The text is made before the file is opened, so statistics that cannot be written leave no stats
// file behind, and the inner error travels on under the kind Stats.
base::Result<void, CheckpointError> write_stats(const Checkpoint& checkpoint, const std::filesystem::path& path) {
    auto text = checkpoint.stats_json();
    if (!text) {
        CheckpointError error;
        error.kind = CheckpointErrorKind::Stats;
        error.stats = std::move(text).error();
        return base::fail(std::move(error));
    }
    return write_file(path, std::as_bytes(std::span(*text)));
}

// The model must build and its statistics must read exactly as the player will read them.
base::Result<void, CheckpointError> check_loads(const std::filesystem::path& folder) {
    auto pianist = Pianist::load(folder);
    if (!pianist) {
        CheckpointError error;
        error.kind = CheckpointErrorKind::Load;
        error.load = std::move(pianist).error();
        return base::fail(std::move(error));
    }
    return {};
}

base::Result<void, CheckpointError> move_into(const std::filesystem::path& from, const std::filesystem::path& to) {
    // The staging folder lies inside the model folder, so this is normally a rename within one
    // file system, which replaces an existing file in one step without copying its bytes.
    std::error_code error;
    std::filesystem::rename(from, to, error);
    if (error) {
        return base::fail(io_error(to, error.message()));
    }
    return {};
}

}  // namespace

base::Result<void, CheckpointError> convert_checkpoint(const std::filesystem::path& checkpoint,
                                                       const std::filesystem::path& model_folder) {
    // Reading comes first, so an unreadable checkpoint is reported before any folder is created.
    const Checkpoint read = TRY(Checkpoint::read_file(checkpoint));
    std::error_code error;
    std::filesystem::create_directories(model_folder, error);
    if (error) {
        return base::fail(io_error(model_folder, error.message()));
    }
    // Lives until the function returns, so early returns remove the folder too; after both moves
    // it goes away empty.
    const Staging staging = TRY(Staging::create(model_folder));
    const auto weights_name = std::filesystem::path(std::string(weights_file_name));
    const auto stats_name = std::filesystem::path(std::string(stats_file_name));
    TRY(write_weights(read, staging.path() / weights_name));
    TRY(write_stats(read, staging.path() / stats_name));
    TRY(check_loads(staging.path()));
    TRY(move_into(staging.path() / weights_name, model_folder / weights_name));
    TRY(move_into(staging.path() / stats_name, model_folder / stats_name));
    return {};
}

}  // namespace quova_virtuoso::checkpoint
