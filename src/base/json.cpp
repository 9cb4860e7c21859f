/*
 * Holds the value tree's operations, the strict parsing entry points and the text writer. Parsing
 * builds a JsonDocument, walks its nodes to refuse repeated keys and only then converts the root
 * into a JsonValue. Writing goes the other way: a Writer visits the tree recursively, passing the
 * depth down and appending to one string. Strings and floats have their own helpers, which the
 * single-value functions at the end use too, so both routes give the same text.
 */
#include "base/json.h"

#include "base/number_text.h"

#include <charconv>
#include <cmath>
#include <unordered_set>

#include "base/json_bounded.h"
#include "base/json_record.h"
#include "base/utf8.h"

namespace base {

std::string JsonError::display() const {
    if (line == 0) {
        return message;
    }
    return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// ---- values ----

// Out of line: a member's value is a JsonValue, which is complete only below the class.
JsonObject::JsonObject(const JsonObject& other) = default;
JsonObject::JsonObject(JsonObject&& other) noexcept = default;
JsonObject& JsonObject::operator=(const JsonObject& other) = default;
JsonObject& JsonObject::operator=(JsonObject&& other) noexcept = default;
JsonObject::~JsonObject() = default;

JsonObject::JsonObject(std::initializer_list<JsonMember> members) {
    // Goes through `set`, so a repeated key keeps its first place and takes the last value: a:1,
    // b:2, a:3 becomes a:3, b:2.
    for (const JsonMember& member : members) {
        set(member.key, member.value);
    }
}

// A linear scan in member order. The pointer leads into the member vector, so adding or erasing
// members can leave it dangling.
const JsonValue* JsonObject::find(std::string_view key) const {
    for (const JsonMember& member : members_) {
        if (member.key == key) {
            return &member.value;
        }
    }
    return nullptr;
}

JsonValue* JsonObject::find(std::string_view key) {
    for (JsonMember& member : members_) {
        if (member.key == key) {
            return &member.value;
        }
    }
    return nullptr;
}

void JsonObject::set(std::string key, JsonValue value) {
    if (JsonValue* existing = find(key)) {
        *existing = std::move(value);
        return;
    }
    members_.push_back({std::move(key), std::move(value)});
}

bool JsonObject::erase(std::string_view key) {
    for (auto it = members_.begin(); it != members_.end(); ++it) {
        if (it->key == key) {
            // Later members move up and keep their order. The iterator is invalid after this, so
            // the loop must not go on.
            members_.erase(it);
            return true;
        }
    }
    return false;
}

bool operator==(const JsonObject& a, const JsonObject& b) {
    // Compares the vectors element by element, so the same members in a different order are not
    // equal.
    return a.members_ == b.members_;
}

bool operator==(const JsonValue& a, const JsonValue& b) {
    // The held types must match as well as the values: the integer 1 and the float 1.0 differ, and
    // so do a 32-bit and a 64-bit 0.5.
    return a.storage_ == b.storage_;
}

bool JsonValue::is_number() const {
    return std::holds_alternative<std::int64_t>(storage_) || std::holds_alternative<std::uint64_t>(storage_) ||
           std::holds_alternative<double>(storage_) || std::holds_alternative<float>(storage_);
}

double JsonValue::number_or(double fallback) const {
    if (const auto* value = std::get_if<std::int64_t>(&storage_)) {
        return static_cast<double>(*value);
    }
    if (const auto* value = std::get_if<std::uint64_t>(&storage_)) {
        return static_cast<double>(*value);
    }
    if (const auto* value = std::get_if<double>(&storage_)) {
        return *value;
    }
    if (const auto* value = std::get_if<float>(&storage_)) {
        return *value;
    }
    return fallback;
}

// A member that holds JSON null still gives a non-null pointer, so callers can tell it from a
// missing key.
const JsonValue* JsonValue::member(std::string_view key) const {
    const JsonObject* object = if_object();
    return object != nullptr ? object->find(key) : nullptr;
}

// ---- parsing ----

namespace {

// The document keeps every member so that strict readers can place a duplicate; a plain tree refuses it.
Result<void, JsonError> refuse_duplicate_keys(JsonNode node) {
    if (node.kind() == JsonKind::Array) {
        for (JsonNode element : TRY(node.array())) {
            TRY(refuse_duplicate_keys(element));
        }
    } else if (node.kind() == JsonKind::Object) {
        // Each object gets its own set, so a nested object may reuse a key of the object around
        // it.
        std::unordered_set<std::string_view> seen;
        for (const JsonNodeMember& member : TRY(node.object())) {
            // The insertion fails on the second occurrence, and the error is made from that
            // member, not from the first.
            if (!seen.insert(member.key).second) {
                return fail(member.key_error("duplicate key `" + std::string(member.key) + "`"));
            }
            TRY(refuse_duplicate_keys(member.value));
        }
    }
    return {};
}

}  // namespace

Result<JsonValue, JsonError> parse_json(std::string_view text, const JsonLimits& limits) {
    JsonDocument document = TRY(JsonDocument::parse(text, limits));
    // Must come before `to_value`: a JsonObject holds a key once, so a repetition could no longer
    // be seen in the finished tree.
    TRY(refuse_duplicate_keys(document.root()));
    return document.root().to_value();
}

Result<JsonValue, JsonError> parse_json_bounded(std::string_view text, std::uint32_t max_values,
                                                const JsonLimits& limits) {
    // Only the parser differs from `parse_json`: it also receives `max_values`. Repeated keys are
    // refused in the same way.
    JsonDocument document = TRY(parse_json_document_bounded(text, max_values, limits));
    TRY(refuse_duplicate_keys(document.root()));
    return document.root().to_value();
}

// ---- writing ----

namespace {

// Shortest digits of the value, then laid out as a plain decimal with a point from 1e-5 up to 1e16 and with an
// exponent outside that range.
template <class Float>
std::string float_text_for_json(Float value) {
    if (!std::isfinite(value)) {
        return "null";
    }
    // Negative zero also compares equal to 0, so its sign has to be read from the sign bit.
    if (value == 0) {
        return std::signbit(value) ? "-0.0" : "0.0";
    }
    auto [negative, digits, exponent] = shortest_digits(value);
    std::string out = negative ? "-" : "";
    // The exponent belongs to the first digit: 12.5 has digits "125" and exponent 1, so two digits
    // stand before the point.
    const int point = exponent + 1;  // digits before the decimal point
    const int count = static_cast<int>(digits.size());
    if (point > 0 && point <= 16) {
        // All digits lie before the point, and zeros fill the gap: "15" with exponent 2 has point
        // 3 and gives 150.0. The added ".0" keeps the text recognisable as a float.
        if (count <= point) {
            out += digits;
            out.append(static_cast<std::size_t>(point - count), '0');
            out += ".0";
        } else {
            out += digits.substr(0, static_cast<std::size_t>(point));
            out += '.';
            out += digits.substr(static_cast<std::size_t>(point));
        }
    } else if (point > -5 && point <= 0) {
        // Here `point` is zero or negative and counts the zeros after the decimal point: 0.005 has
        // exponent -3, so point is -2 and two zeros precede the 5.
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else {
        // One digit goes before the point, and a lone digit takes no point at all: "15" with
        // exponent 20 gives 1.5e20, "1" with exponent 16 gives 1e16.
        out += digits.front();
        if (count > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += std::to_string(exponent);
    }
    return out;
}

void append_string(std::string& out, std::string_view text) {
    out += '"';
    std::size_t at = 0;
    while (at < text.size()) {
        // Steps by whole code points, not bytes, so a multi-byte character is copied or replaced
        // as a unit.
        Utf8Step step = decode_utf8(text, at);
        char32_t c = step.code_point;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    constexpr std::string_view hex = "0123456789abcdef";
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 0xF];
                } else if (step.valid) {
                    // Copies the original bytes instead of encoding the code point again.
                    out.append(text.substr(at, step.length));
                } else {
                    append_utf8(out, replacement_character);
                }
        }
        at += step.length;
    }
    out += '"';
}

// Serves one text: call `value` on the root at depth 0, then `take` once, since that moves the
// buffer out.
class Writer {
  public:
    explicit Writer(bool pretty) : pretty_(pretty) {}

    void value(const JsonValue& value, int depth) {
        // The overload is chosen by the type held. Containers call back into `value` for their
        // children, so recursion follows the nesting of the tree.
        std::visit([&](const auto& held) { write(held, depth); }, value.storage());
    }

    std::string take() { return std::move(out_); }

  private:
    void write(std::nullptr_t, int) { out_ += "null"; }
    void write(bool value, int) { out_ += value ? "true" : "false"; }
    void write(std::int64_t value, int) { out_ += std::to_string(value); }
    void write(std::uint64_t value, int) { out_ += std::to_string(value); }
    void write(double value, int) { out_ += float_text_for_json(value); }
    // Needs its own overload: a float widened to double would be written with the digits of the
    // double.
    void write(float value, int) { out_ += float_text_for_json(value); }
    void write(const std::string& value, int) { append_string(out_, value); }

    void write(const JsonArray& array, int depth) {
        // Returns early so that the indented form puts no line break between the brackets.
        if (array.empty()) {
            out_ += "[]";
            return;
        }
        out_ += '[';
        bool first = true;
        for (const JsonValue& element : array) {
            separate(first, depth + 1);
            value(element, depth + 1);
        }
        // Uses the container's own depth, one less than its elements, so the closing bracket lines
        // up with the line that opened it.
        line_break(depth);
        out_ += ']';
    }

    void write(const JsonObject& object, int depth) {
        if (object.empty()) {
            out_ += "{}";
            return;
        }
        out_ += '{';
        bool first = true;
        for (const JsonMember& member : object) {
            separate(first, depth + 1);
            append_string(out_, member.key);
            out_ += pretty_ ? ": " : ":";
            value(member.value, depth + 1);
        }
        line_break(depth);
        out_ += '}';
    }

    // Writes the comma before every item but the first, so none trails the last. It clears the
    // caller's flag itself.
    void separate(bool& first, int depth) {
        if (!first) {
            out_ += ',';
        }
        first = false;
        line_break(depth);
    }

    // Does nothing in compact form, which lets both forms share the same container code.
    void line_break(int depth) {
        if (pretty_) {
            out_ += '\n';
            out_.append(static_cast<std::size_t>(depth) * 2, ' ');
        }
    }

    bool pretty_;
    std::string out_;
};

}  // namespace

std::string write_json(const JsonValue& value) {
    Writer writer(false);
    writer.value(value, 0);
    return writer.take();
}

std::string write_json_pretty(const JsonValue& value) {
    Writer writer(true);
    writer.value(value, 0);
    return writer.take();
}

std::string json_string_text(std::string_view text) {
    std::string out;
    append_string(out, text);
    return out;
}

std::string json_float_text(double value) {
    return float_text_for_json(value);
}

std::string json_float_text(float value) {
    return float_text_for_json(value);
}

}  // namespace base
