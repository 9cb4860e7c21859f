/*
 * Loads a PyTorch checkpoint, a zip archive holding a pickled object graph and raw tensor
 * storages. Checkpoint::read finds and parses the pickle, turns each state_dict entry into a
 * StateTensor, reading the storages it needs on the way, and converts stats to JSON. Tensors hold
 * a storage key and a byte range rather than data, so several can share one entry of
 * checkpoint.storages. The first failure ends the load with a CheckpointError, whose message
 * depends on its kind.
 */
#include "quova/virtuoso/checkpoint/checkpoint.h"

#include <fmt/format.h>

#include <limits>

namespace quova_virtuoso::checkpoint {

namespace {

constexpr std::string_view pickle_name = "data.pkl";
/// The most bytes set aside for an entry before any of it is read.
constexpr std::uint64_t first_read_bytes = 1U << 20;

// Which fields matter depends on the kind: found and limit are used for EntryTooLarge and
// StorageSize, where limit holds the expected size for the latter.
CheckpointError make(CheckpointErrorKind kind, std::string subject, std::string detail = {}, std::uint64_t found = 0,
                     std::uint64_t limit = 0) {
    CheckpointError error;
    error.kind = kind;
    error.subject = std::move(subject);
    error.detail = std::move(detail);
    error.found = found;
    error.limit = limit;
    return error;
}

// The shortest entry named data.pkl or ending in /data.pkl; of equally short names the first.
std::optional<std::string> find_pickle(const base::ZipReader& archive) {
    std::optional<std::string> chosen;
    for (const auto& entry : archive.entries()) {
        if (!entry.name) {
            continue;
        }
        const std::string& name = *entry.name;
        // The character before the name must be a slash, so "model/data.pkl" qualifies and
        // "mydata.pkl" does not. The length test comes first because it keeps the index of that
        // character in range.
        const bool qualifies =
            name == pickle_name || (name.size() > pickle_name.size() && name.ends_with(pickle_name) &&
                                    name[name.size() - pickle_name.size() - 1] == '/');
        // A strict comparison keeps the earlier entry when lengths are equal.
        if (qualifies && (!chosen || name.size() < chosen->size())) {
            chosen = name;
        }
    }
    return chosen;
}

// Multiplies the dimensions and gives nullopt if the product would overflow. No dimensions give 1,
// the count of a scalar; {2, 3} gives 6, and {0, 3} gives 0.
std::optional<std::uint64_t> element_count(std::span<const std::uint64_t> size) {
    std::uint64_t count = 1;
    for (const std::uint64_t dimension : size) {
        if (dimension != 0 && count > std::numeric_limits<std::uint64_t>::max() / dimension) {
            return std::nullopt;
        }
        count *= dimension;
    }
    return count;
}

// Checks one state_dict entry and describes it as a slice of its storage. The storage is read into
// the checkpoint the first time a tensor refers to it and reused afterwards, so entries must be
// handled with the same Checkpoint.
base::Result<StateTensor, CheckpointError> state_tensor(const pickle::Pickle& graph, const pickle::Value& key,
                                                        const pickle::Value& value, Checkpoint& checkpoint,
                                                        base::ZipReader& archive, const std::string& prefix) {
    const std::string* name = pickle::text_of(key);
    if (name == nullptr) {
        return base::fail(layout("a state_dict key is not a string"));
    }
    const auto* tensor = graph.node_as<pickle::TensorRef>(value);
    if (tensor == nullptr) {
        return base::fail(layout(fmt::format("state_dict[{}] is not a tensor", *name)));
    }
    const auto& storage = *tensor->storage;
    if (storage.type.module != "torch" || storage.type.name != "FloatStorage") {
        return base::fail(
            make(CheckpointErrorKind::Dtype, *name, fmt::format("{}.{}", storage.type.module, storage.type.name)));
    }
    const auto elements = element_count(tensor->size);
    // Offset and counts are in elements, not bytes. The first comparison rules out wraparound in
    // the sum that the second one uses; both depend on elements having a value.
    const bool fits = elements && tensor->offset <= std::numeric_limits<std::uint64_t>::max() - *elements &&
                      tensor->offset + *elements <= storage.size;
    if (!fits || !tensor->is_contiguous()) {
        return base::fail(make(CheckpointErrorKind::NotContiguous, *name));
    }
    if (!checkpoint.storages.contains(storage.key)) {
        // Comes before the multiplication: a size within this bound cannot overflow when turned
        // into bytes at 4 per float.
        if (storage.size > Checkpoint::max_storage_bytes / 4) {
            return base::fail(layout(fmt::format("storage {} is implausibly large", storage.key)));
        }
        const std::uint64_t expected = storage.size * 4;
        auto bytes = TRY(read_entry(archive, prefix + "data/" + storage.key, expected));
        // read_entry rejects an entry declared too long, but a short one comes back without an
        // error, so the exact size is checked here.
        if (bytes.size() != expected) {
            return base::fail(make(CheckpointErrorKind::StorageSize, storage.key, {}, bytes.size(), expected));
        }
        checkpoint.storages.emplace(storage.key, std::move(bytes));
    }
    // Another reference to a storage that was already read may claim a larger size than the one it was read
    // with: the slice must lie inside the bytes really held.
    const std::uint64_t end = (tensor->offset + *elements) * 4;
    if (end > checkpoint.storages.at(storage.key).size()) {
        return base::fail(make(CheckpointErrorKind::NotContiguous, *name));
    }
    // The range is in bytes with an exclusive end: offset 10 with 6 elements gives 40 to 64.
    return StateTensor{*name, tensor->size, storage.key, tensor->offset * 4, end};
}

// A copy whose object members are in ascending byte order of their keys, at every level.
base::JsonValue sorted(const base::JsonValue& value) {
    if (const auto* object = value.if_object()) {
        // The map does the ordering and holds pointers, so members are copied only once they are
        // in order. If a key occurs twice, emplace keeps the first.
        std::map<std::string, const base::JsonValue*> members;
        for (const auto& member : *object) {
            members.emplace(member.key, &member.value);
        }
        base::JsonObject out;
        for (const auto& [key, member] : members) {
            out.set(key, sorted(*member));
        }
        return out;
    }
    if (const auto* array = value.if_array()) {
        base::JsonArray out;
        for (const auto& item : *array) {
            out.push_back(sorted(item));
        }
        return out;
    }
    return value;
}

}  // namespace

// Parses the text it has just written and discards the result, so that statistics which Stats
// cannot load come back as an error rather than as text. Sorting makes the output independent of
// the order of keys in the checkpoint.
base::Result<std::string, stats::StatsError> Checkpoint::stats_json() const {
    std::string text = base::write_json_pretty(sorted(stats));
    TRY(stats::Stats::from_json(text));
    return text;
}

// The text goes into subject, because message prints subject for this kind.
CheckpointError layout(std::string text) {
    return make(CheckpointErrorKind::Layout, std::move(text));
}

// The Pickle, Stats and Load kinds take their text from the nested error of the same name; the
// others use subject, with detail or the two sizes where the kind needs them.
std::string CheckpointError::message() const {
    switch (kind) {
        case CheckpointErrorKind::Io:
            return fmt::format("cannot access {}: {}", subject, detail);
        case CheckpointErrorKind::Entry:
            return fmt::format("checkpoint archive entry {}: {}", subject, detail);
        case CheckpointErrorKind::NotArchive:
            return fmt::format("checkpoint is not a PyTorch archive: {}", subject);
        case CheckpointErrorKind::Pickle:
            return fmt::format("checkpoint pickle: {}", pickle.message());
        case CheckpointErrorKind::Layout:
            return fmt::format("unexpected checkpoint layout: {}", subject);
        case CheckpointErrorKind::Dtype:
            return fmt::format("tensor {} uses {}; only torch.FloatStorage is supported", subject, detail);
        case CheckpointErrorKind::NotContiguous:
            return fmt::format("tensor {} is not contiguous or lies outside its storage", subject);
        case CheckpointErrorKind::EntryTooLarge:
            return fmt::format("checkpoint archive entry {} is too large ({} bytes, limit {})", subject, found, limit);
        case CheckpointErrorKind::StorageSize:
            return fmt::format("storage {} holds {} bytes, expected {}", subject, found, limit);
        case CheckpointErrorKind::Stats:
            return fmt::format("converted statistics are invalid: {}", stats.message());
        case CheckpointErrorKind::Load:
            return fmt::format("converted model does not load: {}", load.message());
    }
    return subject;
}

// Reads a whole entry into memory. A missing entry, one declared larger than limit and a failed
// read each give an error that names the entry.
base::Result<std::vector<std::uint8_t>, CheckpointError> read_entry(base::ZipReader& archive, std::string_view name,
                                                                    std::uint64_t limit) {
    const auto index = archive.find(name);
    if (!index) {
        return base::fail(make(CheckpointErrorKind::Entry, std::string(name), "the archive has no such entry"));
    }
    const std::uint64_t declared = archive.entries()[*index].size;
    if (declared > limit) {
        return base::fail(make(CheckpointErrorKind::EntryTooLarge, std::string(name), {}, declared, limit));
    }
    auto reader = archive.open(*index);
    if (!reader) {
        return base::fail(make(CheckpointErrorKind::Entry, std::string(name), reader.error().message()));
    }
    // The declared size is a claim of the file: it sizes at most the first piece, and the buffer grows with what
    // really comes out.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min(declared, first_read_bytes)));
    std::size_t filled = 0;
    // One byte more than the limit lets a caller notice an entry that runs over: state_tensor
    // expecting 4096 bytes can get 4097 and refuse them.
    const std::size_t cap = static_cast<std::size_t>(limit) + 1;
    while (filled < cap) {
        // A full buffer doubles, with 4096 as the least step so that an entry declared empty still
        // gets room. There must be free space before each read, since a result of 0 is taken as
        // the end.
        if (filled == bytes.size()) {
            bytes.resize(std::min(cap, std::max<std::size_t>(bytes.size() * 2, 4096)));
        }
        auto got = reader->read(std::span<std::uint8_t>(bytes).subspan(filled));
        if (!got) {
            return base::fail(make(CheckpointErrorKind::Entry, std::string(name), got.error().message()));
        }
        if (*got == 0) {
            break;
        }
        filled += *got;
    }
    // Drops the unused tail, so the size of the result is the number of bytes really read.
    bytes.resize(filled);
    return bytes;
}

base::Result<Checkpoint, CheckpointError> Checkpoint::read_file(const std::filesystem::path& path) {
    auto archive = base::ZipReader::open_file(path);
    if (!archive) {
        // Separates a file that could not be accessed from one that was opened but is not a usable
        // archive.
        if (archive.error().kind == base::ZipErrorKind::Io) {
            return base::fail(make(CheckpointErrorKind::Io, path.string(), archive.error().message()));
        }
        return base::fail(make(CheckpointErrorKind::NotArchive, archive.error().message()));
    }
    return read(*archive);
}

base::Result<Checkpoint, CheckpointError> Checkpoint::read(base::ZipReader& archive) {
    const auto pickle_entry = find_pickle(archive);
    if (!pickle_entry) {
        return base::fail(make(CheckpointErrorKind::NotArchive, "no data.pkl entry"));
    }
    // What precedes data.pkl is the folder shared by the storages: "model/data.pkl" gives
    // "model/", and storage 0 is then looked up as "model/data/0". It is empty when the pickle
    // lies at the top level.
    const std::string prefix = pickle_entry->substr(0, pickle_entry->size() - pickle_name.size());
    const auto data = TRY(read_entry(archive, *pickle_entry, max_pickle_bytes));
    auto graph = pickle::Pickle::parse(data);
    if (!graph) {
        auto error = make(CheckpointErrorKind::Pickle, {});
        error.pickle = graph.error();
        return base::fail(std::move(error));
    }
    const auto* root = graph->node_as<pickle::Dict>(graph->root);
    if (root == nullptr) {
        return base::fail(layout("the checkpoint is not a dict"));
    }
    const auto* state_value = root->get("state_dict");
    // A missing state_dict and one that is not a dict both end as null and give the same error.
    const auto* state = state_value == nullptr ? nullptr : graph->node_as<pickle::Dict>(*state_value);
    if (state == nullptr) {
        return base::fail(layout("no state_dict"));
    }
    Checkpoint checkpoint;
    for (const auto& [key, value] : state->entries()) {
        // state_tensor also adds to checkpoint.storages, so after the loop the storages named by
        // the tensors are present.
        checkpoint.tensors.push_back(TRY(state_tensor(*graph, key, value, checkpoint, archive, prefix)));
    }
    const auto* stats = root->get("stats");
    if (stats == nullptr) {
        return base::fail(layout("no stats"));
    }
    checkpoint.stats = TRY(stats_to_json(*graph, *stats));
    return checkpoint;
}

}  // namespace quova_virtuoso::checkpoint
