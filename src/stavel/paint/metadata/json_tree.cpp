/*
 * Parses JSON by recursive descent in a single forward pass, filling a tree of values as it goes.
 * One cursor over the text is shared by all the parsing methods; each returns either nothing or an
 * error, and the first error is handed up unchanged until the entry point turns it into a failed
 * result. Strings without escapes stay views of the input, while the others are decoded into
 * storage that travels with the document. An optional key list makes the parser check unwanted
 * top-level members without adding them to the tree. The value methods at the end work on the
 * finished tree and help its readers word their errors.
 */
#include "stavel/paint/metadata/json_tree.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "base/utf8.h"

namespace stavel_paint::metadata {
namespace {

// Bounds the recursion, and with it the stack, for hostile or broken input: 128 nested arrays
// parse, and the 129th opening bracket fails.
constexpr int kMaxDepth = 128;

// Good for one parse, since the cursor is never reset. After success each parsing method leaves
// pos_ just past what it read; after failure it stays near the problem, where error_here() takes
// its position. Line breaks must be passed through advance(), or the reported lines go wrong; a
// bare ++pos_ is for bytes that are not line breaks.
class Parser {
  public:
    explicit Parser(std::string_view text, std::optional<std::span<const std::string_view>> keep = std::nullopt)
        : text_(text), keep_(keep) {}

    base::Result<JsonDocument, JsonError> document() {
        skip_whitespace();
        JsonDocument document;
        // The deque lives on the heap behind a unique_ptr, so its address, and the views into its
        // strings, survive the document being moved out to the caller.
        decoded_ = document.decoded.get();
        JsonValue& root = document.root;
        // Depth counts the enclosing containers. Starting at 0 makes a top-level object depth 1,
        // which the key filter in object() relies on.
        if (auto failed = value(root, 0)) {
            return base::fail(std::move(*failed));
        }
        skip_whitespace();
        if (pos_ != text_.size()) {
            return base::fail(error_here("trailing characters"));
        }
        return document;
    }

  private:
    using Failure = std::optional<JsonError>;

    JsonError error_at(std::size_t line, std::size_t column, std::string_view message) const {
        return {std::string(message) + " at line " + std::to_string(line) + " column " + std::to_string(column)};
    }
    JsonError error_here(std::string_view message) const { return error_at(line_, column(), message); }
    // Counts bytes from 1, not characters, so a two-byte UTF-8 letter moves the column by two.
    std::size_t column() const { return pos_ - line_start_ + 1; }

    void advance() {
        if (text_[pos_] == '\n') {
            ++line_;
            line_start_ = pos_ + 1;
        }
        ++pos_;
    }

    void skip_whitespace() {
        while (pos_ < text_.size() &&
               (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r')) {
            advance();
        }
    }

    // Leaves the cursor alone on a mismatch. A remainder shorter than the word simply compares
    // unequal, so no length check is needed. What follows the word is not examined: in "truex" the
    // caller trips over the x.
    bool literal(std::string_view word) {
        if (text_.substr(pos_, word.size()) != word) {
            return false;
        }
        pos_ += word.size();
        return true;
    }

    // Expects whitespace to be skipped already, so that the recorded line and column are those of
    // the value's first byte. The first byte alone picks the branch.
    Failure value(JsonValue& out, int depth) {
        if (pos_ >= text_.size()) {
            return error_here("EOF while parsing a value");
        }
        out.line = line_;
        out.column = column();
        const char c = text_[pos_];
        switch (c) {
            case '{':
                return object(out, depth + 1);
            case '[':
                return array(out, depth + 1);
            case '"':
                out.type = JsonValue::Type::String;
                return string(out.string);
            case 't':
            case 'f':
                out.type = JsonValue::Type::Bool;
                out.boolean = c == 't';
                if (!literal(c == 't' ? "true" : "false")) {
                    return error_here("expected value");
                }
                return std::nullopt;
            case 'n':
                out.type = JsonValue::Type::Null;
                if (!literal("null")) {
                    return error_here("expected value");
                }
                return std::nullopt;
            default:
                // Every other byte lands here, so number() also reports things that are no value
                // at all: the closing bracket in "[1,]" has no digits and gives "expected value".
                return number(out);
        }
    }

    Failure object(JsonValue& out, int depth) {
        if (depth > kMaxDepth) {
            return error_here("recursion limit exceeded");
        }
        out.type = JsonValue::Type::Object;
        advance();
        skip_whitespace();
        if (pos_ < text_.size() && text_[pos_] == '}') {
            advance();
            return std::nullopt;
        }
        while (true) {
            skip_whitespace();
            if (pos_ >= text_.size()) {
                return error_here("EOF while parsing an object");
            }
            // This also refuses a trailing comma: in {"a":1,} the loop comes back after the comma
            // and finds the brace instead of a quote.
            if (text_[pos_] != '"') {
                return error_here("key must be a string");
            }
            std::string_view key;
            if (auto failed = string(key)) {
                return failed;
            }
            skip_whitespace();
            if (pos_ >= text_.size() || text_[pos_] != ':') {
                return error_here("expected `:`");
            }
            advance();
            skip_whitespace();
            // Only the top-level object has depth 1, so nested objects keep all their members, as
            // do objects inside a top-level array, which start at depth 2. Keys are compared in
            // decoded form.
            if (depth == 1 && keep_ && std::ranges::find(*keep_, key) == keep_->end()) {
                if (auto failed = skip_value(depth)) {
                    return failed;
                }
            } else {
                out.members.emplace_back(std::move(key), JsonValue{});
                // The reference to the new member stays valid because nested values grow their own
                // vectors; this one is not appended to until the call returns.
                if (auto failed = value(out.members.back().second, depth)) {
                    return failed;
                }
            }
            skip_whitespace();
            if (pos_ >= text_.size()) {
                return error_here("EOF while parsing an object");
            }
            if (text_[pos_] == ',') {
                advance();
                continue;
            }
            if (text_[pos_] == '}') {
                advance();
                return std::nullopt;
            }
            return error_here("expected `,` or `}`");
        }
    }

    /// Checks one value's syntax without building it.
    Failure skip_value(int depth) {
        if (pos_ >= text_.size()) {
            return error_here("EOF while parsing a value");
        }
        const char c = text_[pos_];
        if (c == '"') {
            std::string_view ignored;
            return string(ignored);
        }
        if (c == '{' || c == '[') {
            // Here depth is that of the enclosing container, so one is added to reach this one's
            // level. The limit then falls at the same nesting as in object() and array(), whether
            // a member is kept or skipped.
            if (depth + 1 > kMaxDepth) {
                return error_here("recursion limit exceeded");
            }
            // One loop serves both container kinds: the closing byte is chosen here, and the key
            // and colon are read only for an object.
            const char close = c == '{' ? '}' : ']';
            advance();
            skip_whitespace();
            if (pos_ < text_.size() && text_[pos_] == close) {
                advance();
                return std::nullopt;
            }
            while (true) {
                skip_whitespace();
                if (c == '{') {
                    if (pos_ >= text_.size() || text_[pos_] != '"') {
                        return error_here("key must be a string");
                    }
                    std::string_view ignored;
                    if (auto failed = string(ignored)) {
                        return failed;
                    }
                    skip_whitespace();
                    if (pos_ >= text_.size() || text_[pos_] != ':') {
                        return error_here("expected `:`");
                    }
                    advance();
                    skip_whitespace();
                }
                if (auto failed = skip_value(depth + 1)) {
                    return failed;
                }
                skip_whitespace();
                if (pos_ >= text_.size()) {
                    return error_here("EOF while parsing a value");
                }
                if (text_[pos_] == ',') {
                    advance();
                    continue;
                }
                if (text_[pos_] == close) {
                    advance();
                    return std::nullopt;
                }
                return error_here(c == '{' ? "expected `,` or `}`" : "expected `,` or `]`");
            }
        }
        // Literals and numbers go through the normal path into a throwaway value, so a skipped
        // member meets the same checks as a kept one, the number range included.
        JsonValue scalar;
        return value(scalar, depth);
    }

    Failure array(JsonValue& out, int depth) {
        if (depth > kMaxDepth) {
            return error_here("recursion limit exceeded");
        }
        out.type = JsonValue::Type::Array;
        advance();
        skip_whitespace();
        if (pos_ < text_.size() && text_[pos_] == ']') {
            advance();
            return std::nullopt;
        }
        while (true) {
            skip_whitespace();
            // The element is added before it is parsed and filled in place. If parsing fails, the
            // half-built tree is dropped by document().
            out.items.emplace_back();
            if (auto failed = value(out.items.back(), depth)) {
                return failed;
            }
            skip_whitespace();
            if (pos_ >= text_.size()) {
                return error_here("EOF while parsing a list");
            }
            if (text_[pos_] == ',') {
                advance();
                continue;
            }
            if (text_[pos_] == ']') {
                advance();
                return std::nullopt;
            }
            return error_here("expected `,` or `]`");
        }
    }

    static int hex_digit(char c) {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    }

    // Reads exactly four hex digits and moves the cursor only when all are valid. "00e9" gives 14
    // * 16 + 9 = 233.
    std::optional<std::uint32_t> hex4() {
        if (pos_ + 4 > text_.size()) {
            return std::nullopt;
        }
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const int d = hex_digit(text_[pos_ + i]);
            if (d < 0) {
                return std::nullopt;
            }
            v = v * 16 + static_cast<std::uint32_t>(d);
        }
        pos_ += 4;
        return v;
    }

    // Expects the cursor on the opening quote. The common case copies nothing: the result is a
    // view of the input between the quotes.
    Failure string(std::string_view& out) {
        advance();  // opening quote
        const std::size_t start = pos_;
        bool ascii = true;
        while (true) {
            if (pos_ >= text_.size()) {
                return error_here("EOF while parsing a string");
            }
            const auto c = static_cast<unsigned char>(text_[pos_]);
            if (c == '"') {
                out = text_.substr(start, pos_ - start);
                advance();
                break;
            }
            ascii = ascii && c < 0x80;
            // A raw control character also takes the slow path, which sees the same byte again and
            // reports it.
            if (c == '\\' || c < 0x20) {
                // Seeds the buffer with the text read so far. A deque keeps its elements in place
                // as it grows, so views handed out for earlier strings stay valid; a vector would
                // break them.
                std::string& decoded = decoded_->emplace_back(text_.substr(start, pos_ - start));
                if (auto failed = escaped_string(decoded)) {
                    return failed;
                }
                // The view is taken only after decoding, since appending may move the string's
                // buffer.
                out = decoded;
                return std::nullopt;
            }
            ++pos_;
        }
        if (!ascii && !base::is_valid_utf8(out)) {
            return error_here("invalid unicode in string");
        }
        return std::nullopt;
    }

    Failure escaped_string(std::string& out) {
        while (true) {
            if (pos_ >= text_.size()) {
                return error_here("EOF while parsing a string");
            }
            const auto c = static_cast<unsigned char>(text_[pos_]);
            if (c == '"') {
                advance();
                break;
            }
            if (c < 0x20) {
                return error_here("control character found while parsing a string");
            }
            if (c != '\\') {
                out.push_back(static_cast<char>(c));
                ++pos_;
                continue;
            }
            ++pos_;
            if (pos_ >= text_.size()) {
                return error_here("EOF while parsing a string");
            }
            const char e = text_[pos_++];
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    out.push_back(e);
                    break;
                case 'b':
                    out.push_back('\b');
                    break;
                case 'f':
                    out.push_back('\f');
                    break;
                case 'n':
                    out.push_back('\n');
                    break;
                case 'r':
                    out.push_back('\r');
                    break;
                case 't':
                    out.push_back('\t');
                    break;
                case 'u': {
                    auto unit = hex4();
                    if (!unit) {
                        return error_here("invalid escape");
                    }
                    std::uint32_t cp = *unit;
                    if (cp >= 0xD800 && cp < 0xDC00) {
                        if (!literal("\\u")) {
                            return error_here("lone leading surrogate in hex escape");
                        }
                        const auto low = hex4();
                        if (!low || *low < 0xDC00 || *low > 0xDFFF) {
                            return error_here("lone leading surrogate in hex escape");
                        }
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
                    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                        return error_here("lone trailing surrogate in hex escape");
                    }
                    out += base::utf8_of(cp);
                    break;
                }
                default:
                    return error_here("invalid escape");
            }
        }
        // Raw bytes were copied unchecked, the seeded prefix included, so the whole result is
        // validated once here.
        if (!base::is_valid_utf8(out)) {
            return error_here("invalid unicode in string");
        }
        return std::nullopt;
    }

    // Checks the JSON grammar by hand before converting, because from_chars alone would also take
    // forms such as "inf" or "01".
    Failure number(JsonValue& out) {
        const std::size_t start = pos_;
        if (pos_ < text_.size() && text_[pos_] == '-') {
            ++pos_;
        }
        auto digits = [&] {
            const std::size_t from = pos_;
            while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
                ++pos_;
            }
            return pos_ - from;
        };
        const std::size_t integer_start = pos_;
        if (digits() == 0) {
            return error_here("expected value");
        }
        // The sign is not counted, so "0", "-0" and "0.5" pass while "01" and "-01" fail.
        if (text_[integer_start] == '0' && pos_ - integer_start > 1) {
            return error_here("invalid number");
        }
        if (pos_ < text_.size() && text_[pos_] == '.') {
            ++pos_;
            if (digits() == 0) {
                return error_here("invalid number");
            }
        }
        if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            ++pos_;
            if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) {
                ++pos_;
            }
            if (digits() == 0) {
                return error_here("invalid number");
            }
        }
        out.type = JsonValue::Type::Number;
        // The spelling is kept beside the double, so digits of a large integer that a double would
        // round are still available.
        out.number_text = text_.substr(start, pos_ - start);
        const auto [end, ec] =
            std::from_chars(out.number_text.data(), out.number_text.data() + out.number_text.size(), out.number);
        if (ec == std::errc::result_out_of_range || end != out.number_text.data() + out.number_text.size()) {
            // By now the cursor is past the number, so the error uses the start recorded by
            // value(). "1e400" ends up here.
            return error_at(out.line, out.column, "number out of range");
        }
        return std::nullopt;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t line_ = 1;
    std::size_t line_start_ = 0;
    // Not owned; document() sets it before any string is read, and string() relies on that.
    std::deque<std::string>* decoded_ = nullptr;
    // Without a list every member is kept; a list that is present but empty drops all top-level
    // members.
    std::optional<std::span<const std::string_view>> keep_;
};

}  // namespace

// Judges the spelling, not the value: "3" and "-3" count as integers, "3.0" and "3e0" do not.
bool JsonValue::is_integer_text() const {
    return type == Type::Number && number_text.find_first_of(".eE") == std::string_view::npos;
}

std::string JsonValue::describe() const {
    switch (type) {
        case Type::Null:
            return "null";
        case Type::Bool:
            return boolean ? "boolean `true`" : "boolean `false`";
        case Type::Number:
            return (is_integer_text() ? "integer `" : "floating point `") + std::string(number_text) + "`";
        case Type::String:
            return "string \"" + std::string(string) + "\"";
        case Type::Array:
            return "sequence";
        case Type::Object:
            return "map";
    }
    return "value";
}

// Points at the value's first byte, in the same wording as the parser's own errors, so a reader
// can complain about a value long after parsing.
JsonError JsonValue::error(std::string_view message) const {
    return {std::string(message) + " at line " + std::to_string(line) + " column " + std::to_string(column)};
}

base::Result<JsonDocument, JsonError> parse_json(std::string_view text) {
    return Parser(text).document();
}

// The list matters only when the root is an object; a top-level array or scalar is returned whole.
base::Result<JsonDocument, JsonError> parse_json_members(std::string_view text,
                                                         std::span<const std::string_view> keep) {
    return Parser(text, keep).document();
}

}  // namespace stavel_paint::metadata
