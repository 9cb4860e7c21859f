// JSON as a plain value tree: parsing a whole text, and writing compact or indented text.
//
// Parsing is strict: one value and only white space after it, no comments, a key given twice in one object is an
// error, integers keep all 64 bits (signed and unsigned, never rounded through a float), a number too large for
// a float is an error, and nesting is bounded. For reading settings and stored rows field by field, with the
// position of every fault, see json_record.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"

namespace base {

/// Why a JSON text could not be read: "missing field `gain` at line 3 column 5".
struct JsonError {
    std::string message;
    std::uint32_t line = 0;    // from 1; 0 when the error has no place in a text
    std::uint32_t column = 0;  // from 1, counted in characters

    [[nodiscard]] std::string display() const;
};

struct JsonLimits {
    /// Arrays and objects may nest this deep; one level more is an error. At most 1024.
    std::uint32_t max_depth = 128;
};

class JsonValue;

/// One member of an object. Declared before `JsonValue` is complete; defined below it.
struct JsonMember;

using JsonArray = std::vector<JsonValue>;

/// An object's members in the order they were added or read; a key occurs once.
class JsonObject {
  public:
    JsonObject() = default;
    JsonObject(std::initializer_list<JsonMember> members);
    // The special members are defined once `JsonMember` is complete: some compilers instantiate the vector's
    // constexpr members where they are first named.
    JsonObject(const JsonObject& other);
    JsonObject(JsonObject&& other) noexcept;
    JsonObject& operator=(const JsonObject& other);
    JsonObject& operator=(JsonObject&& other) noexcept;
    ~JsonObject();

    [[nodiscard]] const JsonValue* find(std::string_view key) const;
    [[nodiscard]] JsonValue* find(std::string_view key);
    /// Sets the value of a key: replaces it in place when present, appends it otherwise.
    void set(std::string key, JsonValue value);
    /// Removes a key; true when it was there.
    bool erase(std::string_view key);

    [[nodiscard]] std::size_t size() const;
    [[nodiscard]] bool empty() const;
    [[nodiscard]] std::vector<JsonMember>::const_iterator begin() const;
    [[nodiscard]] std::vector<JsonMember>::const_iterator end() const;

    friend bool operator==(const JsonObject&, const JsonObject&);

  private:
    std::vector<JsonMember> members_;
};

/// A JSON value. Integers are kept exactly: a negative one as `std::int64_t`, any other as `std::uint64_t`, so
/// that equal integers are equal values. Floats are 64-bit or, when made from a 32-bit float, that float, so that
/// writing gives its own shortest text ("0.8", not "0.800000011920929").
class JsonValue {
  public:
    using Storage = std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double, float, std::string,
                                 JsonArray, JsonObject>;

    JsonValue() : storage_(nullptr) {}
    JsonValue(std::nullptr_t) : storage_(nullptr) {}
    JsonValue(bool value) : storage_(value) {}
    JsonValue(int value) : JsonValue(static_cast<long long>(value)) {}
    JsonValue(long value) : JsonValue(static_cast<long long>(value)) {}
    JsonValue(long long value) {
        if (value < 0) {
            storage_ = static_cast<std::int64_t>(value);
        } else {
            storage_ = static_cast<std::uint64_t>(value);
        }
    }
    JsonValue(unsigned value) : storage_(static_cast<std::uint64_t>(value)) {}
    JsonValue(unsigned long value) : storage_(static_cast<std::uint64_t>(value)) {}
    JsonValue(unsigned long long value) : storage_(static_cast<std::uint64_t>(value)) {}
    JsonValue(double value) : storage_(value) {}
    JsonValue(float value) : storage_(value) {}
    JsonValue(const char* value) : storage_(std::string(value)) {}
    JsonValue(std::string_view value) : storage_(std::string(value)) {}
    JsonValue(std::string value) : storage_(std::move(value)) {}
    JsonValue(JsonArray value) : storage_(std::move(value)) {}
    JsonValue(JsonObject value) : storage_(std::move(value)) {}

    [[nodiscard]] const Storage& storage() const { return storage_; }
    [[nodiscard]] Storage& storage() { return storage_; }

    [[nodiscard]] bool is_null() const { return std::holds_alternative<std::nullptr_t>(storage_); }
    [[nodiscard]] const bool* if_bool() const { return std::get_if<bool>(&storage_); }
    [[nodiscard]] const std::string* if_string() const { return std::get_if<std::string>(&storage_); }
    [[nodiscard]] const JsonArray* if_array() const { return std::get_if<JsonArray>(&storage_); }
    [[nodiscard]] JsonArray* if_array() { return std::get_if<JsonArray>(&storage_); }
    [[nodiscard]] const JsonObject* if_object() const { return std::get_if<JsonObject>(&storage_); }
    [[nodiscard]] JsonObject* if_object() { return std::get_if<JsonObject>(&storage_); }
    /// Any number as a 64-bit float (large integers round); false when the value is not a number.
    [[nodiscard]] bool is_number() const;
    [[nodiscard]] double number_or(double fallback) const;

    /// A member of an object value; null when the value is no object or lacks the key.
    [[nodiscard]] const JsonValue* member(std::string_view key) const;

    friend bool operator==(const JsonValue&, const JsonValue&);

  private:
    Storage storage_;
};

struct JsonMember {
    std::string key;
    JsonValue value;

    friend bool operator==(const JsonMember&, const JsonMember&) = default;
};

inline std::size_t JsonObject::size() const {
    return members_.size();
}
inline bool JsonObject::empty() const {
    return members_.empty();
}
inline std::vector<JsonMember>::const_iterator JsonObject::begin() const {
    return members_.begin();
}
inline std::vector<JsonMember>::const_iterator JsonObject::end() const {
    return members_.end();
}

/// Parses one whole JSON text (UTF-8; a leading byte-order mark is skipped).
[[nodiscard]] Result<JsonValue, JsonError> parse_json(std::string_view text, const JsonLimits& limits = {});

/// Compact text: no spaces or line breaks, members in their order, strings with the standard escapes (quote,
/// backslash, control characters) and other characters as UTF-8 (invalid bytes become U+FFFD). Numbers in the
/// shortest form that reads back as the same value: integers as digits, floats with a point or an exponent
/// (2.0, 0.1, 1e21, 1e-7); a float that is infinite or not a number is written as null.
[[nodiscard]] std::string write_json(const JsonValue& value);

/// The same values with every member and element on its own line, indented by two spaces per level, ": " after
/// keys, [] and {} for empty containers, and no line break after the last character.
[[nodiscard]] std::string write_json_pretty(const JsonValue& value);

/// The text a single JSON string value takes, quotes included.
[[nodiscard]] std::string json_string_text(std::string_view text);
/// The text a float takes in JSON (see `write_json`).
[[nodiscard]] std::string json_float_text(double value);
[[nodiscard]] std::string json_float_text(float value);

}  // namespace base
