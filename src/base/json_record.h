// Strict reading of JSON records (settings files, stored rows, font metadata), field by field.
//
// A text is parsed once into a read-only document that remembers where every value ends. Readers then walk it
// through `JsonNode`: each typed read either gives the value or an error that names the fault and its line and
// column, in the words of these examples:
//   invalid type: string "loud", expected u8 at line 1 column 13
//   invalid value: integer `300`, expected u8 at line 1 column 16
//   missing field `gain` at line 4 column 1
//   duplicate field `theme` at line 3 column 10
//   invalid length 2, expected struct RackReturnRow with 7 elements at line 1 column 9
//   unknown variant `Bus`, expected `all_buses_downmix` or `bus` at line 1 column 12
// A record is an object whose keys may come in any order (unknown keys are skipped, a known key given twice is
// an error) or an array of its values in field order (missing trailing values count as absent; more values
// than fields is an error).
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace base {

enum class JsonKind : std::uint8_t { Null, Bool, Integer, Float, String, Array, Object };

class JsonDocument;
class JsonRecord;
class JsonTagged;

/// The expectation text of a typed read, as it appears in "expected {}": u8, i64, f32, a boolean, a string.
template <class T>
constexpr std::string_view json_expectation() {
    if constexpr (std::same_as<T, bool>) {
        return "a boolean";
    } else if constexpr (std::same_as<T, std::uint8_t>) {
        return "u8";
    } else if constexpr (std::same_as<T, std::uint16_t>) {
        return "u16";
    } else if constexpr (std::same_as<T, std::uint32_t>) {
        return "u32";
    } else if constexpr (std::same_as<T, std::uint64_t>) {
        return "u64";
    } else if constexpr (std::same_as<T, std::int8_t>) {
        return "i8";
    } else if constexpr (std::same_as<T, std::int16_t>) {
        return "i16";
    } else if constexpr (std::same_as<T, std::int32_t>) {
        return "i32";
    } else if constexpr (std::same_as<T, std::int64_t>) {
        return "i64";
    } else if constexpr (std::same_as<T, float>) {
        return "f32";
    } else if constexpr (std::same_as<T, double>) {
        return "f64";
    } else {
        return "a string";
    }
}

/// One value of a parsed document; cheap to copy, valid while the document lives.
class JsonNode {
  public:
    class Elements;
    class Members;

    JsonNode() = default;
    explicit operator bool() const { return document_ != nullptr; }

    [[nodiscard]] JsonKind kind() const;
    [[nodiscard]] bool is_null() const { return kind() == JsonKind::Null; }

    /// What the value is, for messages: null, boolean `true`, integer `5`, floating point `1.5`,
    /// string "x", sequence, map.
    [[nodiscard]] std::string unexpected() const;

    /// An error placed where this value ends.
    [[nodiscard]] JsonError error(std::string message) const;
    /// "invalid type: {unexpected}, expected {expected}".
    [[nodiscard]] JsonError invalid_type(std::string_view expected) const;
    /// "invalid value: {unexpected}, expected {expected}".
    [[nodiscard]] JsonError invalid_value(std::string_view expected) const;
    /// "invalid length {length}, expected {expected}".
    [[nodiscard]] JsonError invalid_length(std::size_t length, std::string_view expected) const;

    [[nodiscard]] Result<bool, JsonError> boolean(std::string_view expected = "a boolean") const;
    /// A string's characters, escapes resolved; valid while the document lives.
    [[nodiscard]] Result<std::string_view, JsonError> string(std::string_view expected = "a string") const;
    /// An integer of exactly type T. A float (also 1.0) is the wrong type; an integer outside T is an invalid value.
    template <std::integral T>
    [[nodiscard]] Result<T, JsonError> integer(std::string_view expected = json_expectation<T>()) const;
    /// A number as a 64-bit or 32-bit float; integers are accepted.
    [[nodiscard]] Result<double, JsonError> f64(std::string_view expected = "f64") const;
    [[nodiscard]] Result<float, JsonError> f32(std::string_view expected = "f32") const;
    /// The typed read for bool, the integer types, float, double and std::string.
    template <class T>
    [[nodiscard]] Result<T, JsonError> as() const;

    [[nodiscard]] Result<Elements, JsonError> array(std::string_view expected = "a sequence") const;
    /// An object's members in document order; a key given twice appears twice (the caller decides).
    [[nodiscard]] Result<Members, JsonError> object(std::string_view expected = "a map") const;

    /// The value as a record with these fields, as an object or as an array in field order. `expected` names
    /// the record in messages ("struct RackReturnRow"). The field names must outlive the record.
    [[nodiscard]] Result<JsonRecord, JsonError> record(std::string_view expected,
                                                       std::span<const std::string_view> fields) const;

    /// A value naming one of a few variants: a string, or an object with that single key and a null value.
    /// Gives the variant's index; another string is "unknown variant `x`, expected `a` or `b`".
    [[nodiscard]] Result<std::size_t, JsonError> unit_variant(std::string_view expected,
                                                              std::span<const std::string_view> variants) const;
    /// An enumeration tagged inside the object by `tag_key` (anywhere among the keys), or an array whose first
    /// element is the tag; see `JsonTagged` for the variant's own fields.
    [[nodiscard]] Result<JsonTagged, JsonError> tagged(std::string_view expected, std::string_view tag_key,
                                                       std::span<const std::string_view> variants) const;

    /// A number in the form the writer gives it: integers as digits, floats as `json_float_text`.
    [[nodiscard]] std::string number_text() const;
    /// The value as a plain tree.
    [[nodiscard]] JsonValue to_value() const;

  private:
    friend class JsonDocument;
    friend class JsonRecord;
    friend class JsonTagged;
    JsonNode(const JsonDocument* document, std::uint32_t index) : document_(document), index_(index) {}
    [[nodiscard]] JsonError error_at(std::uint32_t offset, std::string message) const;

    const JsonDocument* document_ = nullptr;
    std::uint32_t index_ = 0;
};

/// The elements of an array, in order.
class JsonNode::Elements {
  public:
    class Iterator {
      public:
        using value_type = JsonNode;
        using difference_type = std::ptrdiff_t;
        Iterator() = default;
        JsonNode operator*() const { return JsonNode(document_, index_); }
        Iterator& operator++();
        Iterator operator++(int) {
            Iterator before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.index_ == b.index_; }

      private:
        friend class Elements;
        Iterator(const JsonDocument* document, std::uint32_t index) : document_(document), index_(index) {}
        const JsonDocument* document_ = nullptr;
        std::uint32_t index_ = 0;
    };

    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] bool empty() const { return size_ == 0; }
    [[nodiscard]] Iterator begin() const { return {document_, first_}; }
    [[nodiscard]] Iterator end() const;

  private:
    friend class JsonNode;
    Elements(const JsonDocument* document, std::uint32_t first, std::size_t size)
        : document_(document), first_(first), size_(size) {}
    const JsonDocument* document_;
    std::uint32_t first_;
    std::size_t size_;
};

/// One member of an object: its key, the value, and where the key ends (for errors about the key).
struct JsonNodeMember {
    std::string_view key;
    JsonNode value;
    [[nodiscard]] JsonError key_error(std::string message) const;

  private:
    friend class JsonNode;
    const JsonDocument* document_ = nullptr;
    std::uint32_t key_end_ = 0;
};

class JsonNode::Members {
  public:
    [[nodiscard]] std::size_t size() const { return members_.size(); }
    [[nodiscard]] bool empty() const { return members_.empty(); }
    [[nodiscard]] auto begin() const { return members_.begin(); }
    [[nodiscard]] auto end() const { return members_.end(); }

  private:
    friend class JsonNode;
    std::vector<JsonNodeMember> members_;
};

/// The fields of one record, looked up by name.
class JsonRecord {
  public:
    /// The field's value; none when it is absent.
    [[nodiscard]] std::optional<JsonNode> get(std::string_view field) const;
    /// The field's value; none when it is absent or null.
    [[nodiscard]] std::optional<JsonNode> optional(std::string_view field) const;
    /// The field's value, or "missing field `x`" (for the array form, "invalid length ...").
    [[nodiscard]] Result<JsonNode, JsonError> required(std::string_view field) const;

    /// Typed forms for bool, integers, floats and std::string.
    template <class T>
    [[nodiscard]] Result<T, JsonError> required_as(std::string_view field) const {
        JsonNode node = TRY(required(field));
        return node.as<T>();
    }
    /// Absent or null gives none.
    template <class T>
    [[nodiscard]] Result<std::optional<T>, JsonError> optional_as(std::string_view field) const {
        auto node = optional(field);
        if (!node) {
            return std::optional<T>{};
        }
        return std::optional<T>(TRY(node->as<T>()));
    }
    /// Absent gives the fallback; a present value must have the type (null included).
    template <class T>
    [[nodiscard]] Result<T, JsonError> value_or(std::string_view field, T fallback) const {
        auto node = get(field);
        if (!node) {
            return fallback;
        }
        return node->as<T>();
    }

    /// The record's own value (for errors about the record as a whole).
    [[nodiscard]] JsonNode node() const { return node_; }

  private:
    friend class JsonNode;
    friend class JsonTagged;
    [[nodiscard]] std::size_t field_index(std::string_view field) const;

    JsonNode node_;
    std::string_view expected_;
    std::vector<std::string_view> fields_;
    std::vector<JsonNode> values_;  // one per field; empty handle when absent
    std::size_t given_ = 0;         // array form: how many values were given
    bool positional_ = false;
};

/// The variant of a tagged enumeration and access to its own fields.
class JsonTagged {
  public:
    [[nodiscard]] std::size_t variant() const { return variant_; }
    /// The variant's fields as a record ("struct variant RackMidiRouteRow::Explicit"); the tag key is skipped.
    [[nodiscard]] Result<JsonRecord, JsonError> fields(std::string_view expected,
                                                       std::span<const std::string_view> fields) const;

  private:
    friend class JsonNode;
    JsonNode node_;
    std::string_view tag_key_;
    std::size_t variant_ = 0;
};

/// A parsed JSON text kept for strict reading. Parsing and the limits are those of `parse_json`.
class JsonDocument {
  public:
    [[nodiscard]] static Result<JsonDocument, JsonError> parse(std::string_view text, const JsonLimits& limits = {});

    [[nodiscard]] JsonNode root() const { return {this, 0}; }

  private:
    friend class JsonNode;
    friend class JsonNode::Elements;
    friend class JsonNode::Elements::Iterator;
    friend struct JsonNodeMember;
    friend class JsonRecord;
    friend class JsonTagged;
    friend class JsonDocumentBuilder;

    static constexpr std::uint32_t no_node = 0xFFFF'FFFFU;

    struct Node {
        JsonKind kind = JsonKind::Null;
        bool negative = false;  // an Integer read as signed
        bool boolean = false;
        std::uint64_t bits = 0;         // Integer: the value's two's complement bits
        double number = 0;              // Float
        std::uint32_t text_offset = 0;  // String: characters in `strings_`; Array/Object: child count in text_size
        std::uint32_t text_size = 0;
        std::uint32_t key_offset = 0;  // member of an object: its key in `strings_`
        std::uint32_t key_size = 0;
        std::uint32_t key_end = 0;  // where the key ends in the text
        std::uint32_t end = 0;      // where the value ends in the text (after its last character)
        std::uint32_t first_child = no_node;
        std::uint32_t next_sibling = no_node;
    };

    [[nodiscard]] std::string_view string(std::uint32_t offset, std::uint32_t size) const {
        return {strings_.data() + offset, size};
    }
    [[nodiscard]] std::pair<std::uint32_t, std::uint32_t> line_and_column(std::uint32_t offset) const;

    std::vector<std::uint32_t> line_starts_;  // offsets just after each line feed
    std::string strings_;
    std::vector<Node> nodes_;
};

/// Reads an array element by element with `read` (JsonNode -> Result<T, JsonError>), refusing it when it holds
/// more than `limit` elements: the first `limit` elements are read (their faults come first), then the error
/// `over_limit` is placed at the first element too many.
template <class T, class Read>
[[nodiscard]] Result<std::vector<T>, JsonError> read_json_array(JsonNode node, std::string_view expected, Read read,
                                                                std::size_t limit, std::string_view over_limit) {
    auto elements = TRY(node.array(expected));
    std::vector<T> result;
    std::size_t count = 0;
    for (JsonNode element : elements) {
        if (count == limit) {
            return fail(element.error(std::string(over_limit)));
        }
        result.push_back(TRY(read(element)));
        ++count;
    }
    return result;
}

/// The same without a limit of its own (the text's size bounds it).
template <class T, class Read>
[[nodiscard]] Result<std::vector<T>, JsonError> read_json_array(JsonNode node, std::string_view expected, Read read) {
    return read_json_array<T>(node, expected, read, std::numeric_limits<std::size_t>::max(), {});
}

// ---- typed reads ----

template <std::integral T>
Result<T, JsonError> JsonNode::integer(std::string_view expected) const {
    const auto& node = document_->nodes_[index_];
    if (node.kind != JsonKind::Integer) {
        return fail(invalid_type(expected));
    }
    if (node.negative) {
        auto value = static_cast<std::int64_t>(node.bits);
        if (!std::in_range<T>(value)) {
            return fail(invalid_value(expected));
        }
        return static_cast<T>(value);
    }
    if (!std::in_range<T>(node.bits)) {
        return fail(invalid_value(expected));
    }
    return static_cast<T>(node.bits);
}

template <class T>
Result<T, JsonError> JsonNode::as() const {
    if constexpr (std::same_as<T, bool>) {
        return boolean();
    } else if constexpr (std::integral<T>) {
        return integer<T>();
    } else if constexpr (std::same_as<T, double>) {
        return f64();
    } else if constexpr (std::same_as<T, float>) {
        return f32();
    } else {
        static_assert(std::same_as<T, std::string>, "JsonNode::as reads bool, integers, floats and std::string");
        auto text = TRY(string());
        return std::string(text);
    }
}

}  // namespace base
