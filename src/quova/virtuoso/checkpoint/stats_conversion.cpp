// The pickled statistics of the checkpoint turned into the JSON value that stats.json holds.
#include <fmt/format.h>

#include <bit>
#include <cmath>
#include <cstring>

#include "quova/virtuoso/checkpoint/checkpoint.h"

namespace quova_virtuoso::checkpoint {

namespace {

using pickle::Pickle;
using pickle::Value;

// Configuration lists may wrap one another; a list that holds itself must not recurse for ever.
constexpr int max_list_nesting = 32;

// Gives the object only when both module and name match exactly, and null for every other value.
// Callers therefore test kind and type with one null check before reading arguments or state.
const pickle::Object* object_of(const Pickle& graph, const Value& value, std::string_view module,
                                std::string_view name) {
    const auto* object = graph.node_as<pickle::Object>(value);
    if (object == nullptr || object->type.module != module || object->type.name != name) {
        return nullptr;
    }
    return object;
}

// Lists and tuples are read alike. An empty one gives a pointer to an empty vector, so null means
// "not a sequence" and not "no items".
const std::vector<Value>* sequence(const Pickle& graph, const Value& value) {
    if (const auto* list = graph.node_as<pickle::List>(value)) {
        return &list->items;
    }
    if (const auto* tuple = graph.node_as<pickle::Tuple>(value)) {
        return &tuple->items;
    }
    return nullptr;
}

// A NumPy scalar of 32 or 64 bits: the dtype object names the width, its state the byte order.
std::optional<double> numpy_scalar(const Pickle& graph, const Value& value) {
    // NumPy 2 renamed numpy.core to numpy._core, so a pickle names the same constructor by either
    // path depending on which release wrote it.
    const auto* scalar = object_of(graph, value, "numpy.core.multiarray", "scalar");
    if (scalar == nullptr) {
        scalar = object_of(graph, value, "numpy._core.multiarray", "scalar");
    }
    // The arguments are the dtype and the raw bytes. The count is checked first because both are
    // read by index below.
    if (scalar == nullptr || scalar->arguments.size() != 2) {
        return std::nullopt;
    }
    const auto* dtype = object_of(graph, scalar->arguments[0], "numpy", "dtype");
    const auto* payload = std::get_if<pickle::ByteString>(&scalar->arguments[1]);
    if (dtype == nullptr || dtype->arguments.empty() || payload == nullptr) {
        return std::nullopt;
    }
    const std::string* kind = pickle::text_of(dtype->arguments[0]);
    if (kind == nullptr) {
        return std::nullopt;
    }
    // Width stays 0 for a dtype other than these two floats, and the check below then refuses the
    // scalar.
    std::size_t width = 0;
    if (*kind == "f4" || *kind == "float32") {
        width = 4;
    } else if (*kind == "f8" || *kind == "float64") {
        width = 8;
    }
    // The payload must be exactly as long as the type, which keeps the index in the byte loop
    // within range for either byte order.
    const std::string& bytes = *payload->bytes;
    if (width == 0 || bytes.size() != width) {
        return std::nullopt;
    }
    // The order mark is the second item of the dtype state. Only ">" selects big endian; a missing
    // or short state, or another mark, reads as little endian.
    bool big_endian = false;
    if (dtype->state) {
        if (const auto* state = sequence(graph, *dtype->state); state != nullptr && state->size() >= 2) {
            const std::string* order = pickle::text_of((*state)[1]);
            big_endian = order != nullptr && *order == ">";
        }
    }
    // Bytes are gathered most significant first, whichever end that is in the payload, so the
    // result does not depend on the byte order of the host. The little-endian f4 bytes 00 00 80 3F
    // are read from the back into 0x3F800000, which is 1.0.
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < width; ++i) {
        const auto byte = static_cast<std::uint8_t>(bytes[big_endian ? i : width - 1 - i]);
        bits = (bits << 8) | byte;
    }
    // A float needs its own 32-bit pattern, so the bits are narrowed before the cast; widening the
    // float to double afterwards is exact.
    if (width == 4) {
        return static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(bits)));
    }
    return std::bit_cast<double>(bits);
}

// Reads one required number of a statistics entry, held as a Python float, an integer or a NumPy
// scalar. The key and field are used in the error text, so a failure names the entry at fault.
base::Result<double, CheckpointError> stat_number(const Pickle& graph, const pickle::Dict& entry, std::string_view key,
                                                  std::string_view field) {
    const Value* value = entry.get(field);
    if (value == nullptr) {
        return base::fail(layout(fmt::format("stats[{}] has no {}", key, field)));
    }
    std::optional<double> number;
    if (const auto* f = std::get_if<double>(value)) {
        number = *f;
    } else if (const auto* i = std::get_if<std::int64_t>(value)) {
        number = static_cast<double>(*i);
    } else {
        number = numpy_scalar(graph, *value);
    }
    // JSON has no form for NaN or infinity, so they are refused here together with values that are
    // no number at all.
    if (!number || !std::isfinite(*number)) {
        return base::fail(layout(fmt::format("stats[{}].{} is not a finite number", key, field)));
    }
    return *number;
}

// Turns one list of names into a JSON array. None counts as an empty list, a list or tuple is read
// directly, and a ListConfig is unwrapped by recursion until one of the first two is reached.
base::Result<base::JsonValue, CheckpointError> key_list(const Pickle& graph, const Value& value, std::string_view name,
                                                        int nesting) {
    const auto not_a_list = [&] { return layout(fmt::format("stats['{}'] is not a list of strings", name)); };
    if (std::holds_alternative<pickle::None>(value)) {
        return base::JsonValue(base::JsonArray{});
    }
    if (const auto* items = sequence(graph, value)) {
        // One item that is not a string fails the whole list; a shortened list is never returned.
        const auto texts = string_list(graph, *items);
        if (!texts) {
            return base::fail(not_a_list());
        }
        base::JsonArray array;
        for (const auto& text : *texts) {
            array.emplace_back(text);
        }
        return base::JsonValue(std::move(array));
    }
    // A ListConfig keeps its items under "_content" in its state, and that content may be None, a
    // sequence or a further ListConfig.
    if (const auto* config = object_of(graph, value, "omegaconf.listconfig", "ListConfig")) {
        const auto* state = config->state ? graph.node_as<pickle::Dict>(*config->state) : nullptr;
        const Value* content = state == nullptr ? nullptr : state->get("_content");
        // The first call has nesting 0, so at most 32 wrappers are opened: the call at nesting 32
        // can still read a plain list but opens no further ListConfig.
        if (content != nullptr && nesting < max_list_nesting) {
            return key_list(graph, *content, name, nesting + 1);
        }
    }
    // Reached by a value of another type, a ListConfig without usable content, and one nested too
    // deeply.
    return base::fail(not_a_list());
}

}  // namespace

// Accepts plain text or an AnyNode that wraps text. The string is copied out, so the result does
// not depend on the lifetime of the graph.
std::optional<std::string> string_item(const Pickle& graph, const Value& value) {
    if (const std::string* text = pickle::text_of(value)) {
        return *text;
    }
    if (const auto* node = object_of(graph, value, "omegaconf.nodes", "AnyNode")) {
        const auto* state = node->state ? graph.node_as<pickle::Dict>(*node->state) : nullptr;
        // The held value must itself be text; an AnyNode inside another is not opened.
        const Value* held = state == nullptr ? nullptr : state->get("_val");
        if (const std::string* text = held == nullptr ? nullptr : pickle::text_of(*held)) {
            return *text;
        }
    }
    return std::nullopt;
}

// All or nothing: the first item that is not a string gives nullopt, while an empty span gives an
// empty list. Order and duplicates are kept.
std::optional<std::vector<std::string>> string_list(const Pickle& graph, std::span<const Value> values) {
    std::vector<std::string> texts;
    for (const auto& value : values) {
        auto text = string_item(graph, value);
        if (!text) {
            return std::nullopt;
        }
        texts.push_back(std::move(*text));
    }
    return texts;
}

// Checks and copies a two-level dictionary of index pairs: {"a": {"b": (0, 3)}} becomes {"a":
// {"b": [0, 3]}}. Every mismatch, at whichever level, fails with the same message and no partial
// result.
base::Result<base::JsonValue, CheckpointError> key_to_dim(const Pickle& graph, const Value& value) {
    const auto wrong = [] { return layout("stats['key_to_dim'] is not {str: {str: (int, int)}}"); };
    const auto* outer = graph.node_as<pickle::Dict>(value);
    if (outer == nullptr) {
        return base::fail(wrong());
    }
    base::JsonObject result;
    for (const auto& [group_key, group_value] : outer->entries()) {
        const std::string* group = pickle::text_of(group_key);
        const auto* inner = graph.node_as<pickle::Dict>(group_value);
        if (group == nullptr || inner == nullptr) {
            return base::fail(wrong());
        }
        base::JsonObject dims;
        for (const auto& [feature_key, bounds] : inner->entries()) {
            const std::string* feature = pickle::text_of(feature_key);
            const auto* pair = sequence(graph, bounds);
            // The size test comes before the two items are indexed below.
            if (feature == nullptr || pair == nullptr || pair->size() != 2) {
                return base::fail(wrong());
            }
            // Both bounds must be pickled integers; a float such as 2.0 is refused. Refusing
            // negatives makes the casts to unsigned below keep the value.
            const auto* first = std::get_if<std::int64_t>(&(*pair)[0]);
            const auto* second = std::get_if<std::int64_t>(&(*pair)[1]);
            if (first == nullptr || second == nullptr || *first < 0 || *second < 0) {
                return base::fail(wrong());
            }
            dims.set(*feature, base::JsonArray{static_cast<unsigned long long>(*first),
                                               static_cast<unsigned long long>(*second)});
        }
        result.set(*group, std::move(dims));
    }
    return base::JsonValue(std::move(result));
}

// Builds the JSON from the outer dictionary, which holds a nested "stats" dictionary beside the
// key lists and key_to_dim. The first problem found ends the conversion with an error.
base::Result<base::JsonValue, CheckpointError> stats_to_json(const Pickle& graph, const Value& stats) {
    const auto* top = graph.node_as<pickle::Dict>(stats);
    if (top == nullptr) {
        return base::fail(layout("stats is not a dict"));
    }
    const Value* per_key_value = top->get("stats");
    const auto* per_key = per_key_value == nullptr ? nullptr : graph.node_as<pickle::Dict>(*per_key_value);
    if (per_key == nullptr) {
        return base::fail(layout("stats['stats'] is not a dict"));
    }
    base::JsonObject out_stats;
    // Only mean and stds are carried over; other fields of an entry are ignored. Both must be
    // present and finite, or the whole conversion fails.
    for (const auto& [key_value, entry_value] : per_key->entries()) {
        const std::string* key = pickle::text_of(key_value);
        if (key == nullptr) {
            return base::fail(layout("a stats key is not a string"));
        }
        const auto* entry = graph.node_as<pickle::Dict>(entry_value);
        if (entry == nullptr) {
            return base::fail(layout(fmt::format("stats[{}] is not a dict", *key)));
        }
        const double mean = TRY(stat_number(graph, *entry, *key, "mean"));
        const double stds = TRY(stat_number(graph, *entry, *key, "stds"));
        out_stats.set(*key, base::JsonObject{{"mean", mean}, {"stds", stds}});
    }
    base::JsonObject out;
    out.set("stats", std::move(out_stats));
    for (const std::string_view name : {"input_keys", "output_keys", "measure_keys", "graph_keys"}) {
        const Value* list = top->get(name);
        if (list == nullptr) {
            // The input and output lists must be present, while an absent measure or graph list is
            // written as an empty array. A list that is present but None becomes empty for all
            // four names.
            if (name == "input_keys" || name == "output_keys") {
                return base::fail(layout(fmt::format("stats has no {}", name)));
            }
            out.set(std::string(name), base::JsonArray{});
            continue;
        }
        out.set(std::string(name), TRY(key_list(graph, *list, name, 0)));
    }
    // Optional, and left out of the output when absent, unlike the measure and graph lists, which
    // are then written empty.
    if (const Value* dims = top->get("key_to_dim")) {
        out.set("key_to_dim", TRY(key_to_dim(graph, *dims)));
    }
    return base::JsonValue(std::move(out));
}

}  // namespace quova_virtuoso::checkpoint
