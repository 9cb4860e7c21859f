// A restricted reader of Python pickles (protocols 0 to 2) that builds an inert graph of values and runs nothing:
// names in the pickle are kept as data, and only a few well-known constructors (dictionaries, lists, byte
// encodings and tensor rebuilds) are turned into the values they describe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"

namespace quova_virtuoso::checkpoint::pickle {

struct Global {
    std::string module;
    std::string name;
    friend bool operator==(const Global&, const Global&) = default;
};

/// A tensor storage named by a persistent id; its bytes live in an archive entry of its own.
struct StorageRef {
    Global type;
    std::string key;
    std::string location;
    std::uint64_t size = 0;  // elements
};

struct None {
    friend auto operator<=>(None, None) = default;
};
struct Text {
    std::shared_ptr<const std::string> text;
};
struct ByteString {
    std::shared_ptr<const std::string> bytes;
};
struct GlobalValue {
    std::shared_ptr<const Global> global;
};
struct StorageValue {
    std::shared_ptr<const StorageRef> storage;
};
/// A container, by its index in the node arena.
struct NodeRef {
    std::size_t index = 0;
};

using Value = std::variant<None, bool, std::int64_t, double, Text, ByteString, GlobalValue, StorageValue, NodeRef>;

/// The hashable form of a dictionary key; a boolean key is the integer 0 or 1.
struct BytesKey {
    std::string bytes;
    auto operator<=>(const BytesKey&) const = default;
};
using DictKey = std::variant<None, std::int64_t, std::string, BytesKey>;

class Dict {
  public:
    /// The value under a text key.
    [[nodiscard]] const Value* get(std::string_view key) const;
    /// A key already present keeps its place and its first key; an unhashable key is appended unindexed.
    void insert(Value key, Value value);

    [[nodiscard]] const std::vector<std::pair<Value, Value>>& entries() const { return entries_; }
    std::optional<Value> state;

  private:
    std::vector<std::pair<Value, Value>> entries_;
    std::map<DictKey, std::size_t> index_;
};

struct List {
    std::vector<Value> items;
};
struct Tuple {
    std::vector<Value> items;
};
struct Object {
    Global type;
    std::vector<Value> arguments;
    std::optional<Value> state;
};
struct TensorRef {
    std::vector<std::uint64_t> size;
    std::vector<std::uint64_t> stride;
    std::shared_ptr<const StorageRef> storage;
    std::uint64_t offset = 0;  // elements
    bool requires_grad = false;
    [[nodiscard]] bool is_contiguous() const;
};

using Node = std::variant<List, Tuple, Dict, Object, TensorRef>;

enum class PickleErrorKind : std::uint8_t {
    TooLarge,
    TooManyValues,
    UnexpectedEnd,
    NoStop,
    UnsupportedProtocol,
    UnsupportedOpcode,
    StackUnderflow,
    MarkMissing,
    MemoEmpty,
    Invalid,
};

struct PickleError {
    PickleErrorKind kind = PickleErrorKind::Invalid;
    std::uint64_t at = 0;      // the offset of the opcode being executed
    std::uint64_t number = 0;  // the data length, protocol, opcode byte or memo slot
    std::string detail;        // the message of an invalid pickle
    [[nodiscard]] std::string message() const;
    friend bool operator==(const PickleError&, const PickleError&) = default;
};

struct Pickle {
    /// The largest pickle that is parsed.
    static constexpr std::size_t max_bytes = 16'777'216;
    /// The most values on the stack, slots in the memo, nodes in the arena and values copied between containers.
    static constexpr std::size_t max_values = 2'000'000;

    [[nodiscard]] static base::Result<Pickle, PickleError> parse(std::span<const std::uint8_t> data);

    [[nodiscard]] const Node* node(const Value& value) const;
    template <class T>
    [[nodiscard]] const T* node_as(const Value& value) const {
        const Node* found = node(value);
        return found == nullptr ? nullptr : std::get_if<T>(found);
    }

    std::vector<Node> nodes;
    Value root;
};

/// The text of a value, if it is one.
[[nodiscard]] const std::string* text_of(const Value& value);

}  // namespace quova_virtuoso::checkpoint::pickle
