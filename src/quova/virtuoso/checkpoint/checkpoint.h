// Reads the model's PyTorch checkpoint (a zip archive around a pickled dictionary) without running anything from
// it: the state dictionary's 32-bit float tensors as slices of their storages, and the normalisation statistics.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "base/zip_reader.h"
#include "quova/virtuoso/checkpoint/pickle.h"
#include "quova/virtuoso/pianist/pianist_error.h"
#include "quova/virtuoso/weights/safetensors_writer.h"
#include "quova/virtuoso/weights/stats.h"

namespace quova_virtuoso::checkpoint {

enum class CheckpointErrorKind : std::uint8_t {
    Io,
    Entry,
    NotArchive,
    Pickle,
    Layout,
    Dtype,
    NotContiguous,
    EntryTooLarge,
    StorageSize,
    Stats,
    Load,
};

struct CheckpointError {
    CheckpointErrorKind kind = CheckpointErrorKind::Layout;
    std::string subject;  // the path, entry, tensor or storage named, or the layout's text
    std::string detail;   // the system or archive error, or the storage type
    std::uint64_t found = 0;
    std::uint64_t limit = 0;  // the limit, or the bytes expected
    pickle::PickleError pickle;
    stats::StatsError stats;
    PianistError load;  // for Load: why the converted model did not load
    [[nodiscard]] std::string message() const;
};

/// The Layout error with that text.
[[nodiscard]] CheckpointError layout(std::string text);

struct StateTensor {
    std::string name;
    std::vector<std::uint64_t> shape;
    std::string storage;      // the storage's key
    std::uint64_t begin = 0;  // bytes into the storage
    std::uint64_t end = 0;
};

struct Checkpoint {
    /// The largest pickle entry that is read.
    static constexpr std::uint64_t max_pickle_bytes = 16'777'216;
    /// The largest storage that is read.
    static constexpr std::uint64_t max_storage_bytes = 1'073'741'824;

    std::vector<StateTensor> tensors;  // in state-dictionary order
    base::JsonValue stats;
    std::map<std::string, std::vector<std::uint8_t>> storages;

    [[nodiscard]] static base::Result<Checkpoint, CheckpointError> read(base::ZipReader& archive);
    /// The statistics as stats.json text (keys in byte order, two spaces an indent), proven to read back.
    [[nodiscard]] base::Result<std::string, stats::StatsError> stats_json() const;
    /// The state dictionary's tensors, in its order, each the bytes of its slice of its storage.
    [[nodiscard]] base::Result<void, std::string> write_safetensors(safetensors::ByteWriter& writer) const;
    /// Opens the file as an archive and reads it.
    [[nodiscard]] static base::Result<Checkpoint, CheckpointError> read_file(const std::filesystem::path& path);
};

/// The entry's bytes, refused when its declared size passes `limit`; at most limit + 1 bytes are read.
[[nodiscard]] base::Result<std::vector<std::uint8_t>, CheckpointError> read_entry(base::ZipReader& archive,
                                                                                  std::string_view name,
                                                                                  std::uint64_t limit);

/// A text, or the text an "omegaconf.nodes.AnyNode" object holds under "_val".
[[nodiscard]] std::optional<std::string> string_item(const pickle::Pickle& graph, const pickle::Value& value);
/// Every value through `string_item`; nothing as soon as one gives no text.
[[nodiscard]] std::optional<std::vector<std::string>> string_list(const pickle::Pickle& graph,
                                                                  std::span<const pickle::Value> values);
/// {group: {feature: (first, end)}} as a JSON object of unsigned pairs.
[[nodiscard]] base::Result<base::JsonValue, CheckpointError> key_to_dim(const pickle::Pickle& graph,
                                                                        const pickle::Value& value);
/// The pickled statistics as the JSON value that stats.json holds.
[[nodiscard]] base::Result<base::JsonValue, CheckpointError> stats_to_json(const pickle::Pickle& graph,
                                                                           const pickle::Value& stats);

}  // namespace quova_virtuoso::checkpoint
