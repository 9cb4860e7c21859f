/*
 * Parses JSON text into one flat array of nodes and serves typed, strict reads from it. The
 * nlohmann parser sends events to the builder, which appends nodes in document order, links them
 * by index through `first_child` and `next_sibling`, and copies decoded strings into one shared
 * buffer. Offsets recorded during the parse become a line and column when an error is made. A
 * `JsonNode` is a document pointer and an index, so it must not outlive the document or be used
 * after the document is moved elsewhere. Records and tagged variants are built on these handles
 * and look fields up by name.
 */
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <unordered_set>

#include "base/debug_text.h"
#include "base/invariant.h"
#include "base/json_bounded.h"
#include "base/json_record.h"
#include "base/number_text.h"
#include "base/utf8.h"

namespace base {

namespace {

// Hard ceiling on the nesting a caller may allow: turning a document into a value tree recurses once per level.
constexpr std::uint32_t deepest_allowed_nesting = 1024;

// The parser reads through this iterator so that each event can be placed in the text: the shared counter holds
// how many bytes the parser has taken so far.
class CountingIterator {
  public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CountingIterator() = default;
    // The parser works on its own copies of the iterator. The counter is passed by pointer so that
    // all copies report to the same builder.
    CountingIterator(const char* begin, const char* at, std::size_t* consumed)
        : begin_(begin), at_(at), consumed_(consumed) {}

    const char& operator*() const { return *at_; }
    CountingIterator& operator++() {
        // The position moves before the count is taken, so the counter includes the character just
        // stepped over. An event handler therefore sees the offset just after the last character
        // read.
        ++at_;
        *consumed_ = static_cast<std::size_t>(at_ - begin_);
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator before = *this;
        ++*this;
        return before;
    }
    // Comparing positions is enough to find the end of input; the counter plays no part.
    friend bool operator==(const CountingIterator& a, const CountingIterator& b) { return a.at_ == b.at_; }

  private:
    const char* begin_ = nullptr;
    const char* at_ = nullptr;
    std::size_t* consumed_ = nullptr;
};

bool is_number_character(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// The parser's own message without its numbered prefix and position: "syntax error while parsing value -
// invalid literal; last read: 'tru'". A number too large for a float comes as a range error of its own.
std::string parser_message(const std::exception& error) {
    // This case must come before the text handling below, because a range error has no "parse
    // error" part to cut at.
    if (const auto* range = dynamic_cast<const nlohmann::json::out_of_range*>(&error); range != nullptr) {
        return "number out of range";
    }
    // The view points into the exception's own message, so it is good only while `error` lives.
    // The copy is made in the return.
    std::string_view text = error.what();
    if (text.starts_with("[json.exception.")) {
        text.remove_prefix(std::min(text.size(), text.find("] ") + 2));
    }
    if (text.starts_with("parse error")) {
        std::size_t column = text.find(", column ");
        std::size_t colon = column == std::string_view::npos ? text.find(": ") : text.find(": ", column);
        if (colon != std::string_view::npos) {
            text.remove_prefix(colon + 2);
        }
    }
    // The message can quote raw bytes of the input, which need not be valid UTF-8.
    return utf8_lossy(text);
}

}  // namespace

// Builds the document from the parser's events. Containers stay open on a stack of node indices, so nesting
// costs heap, not stack.
class JsonDocumentBuilder {
  public:
    using Node = JsonDocument::Node;

    // Both limits are clamped here. An index equal to `no_node` means "no link", so the value
    // count stops short of it and no real node can get that index.
    JsonDocumentBuilder(JsonDocument& document, std::string_view text, const JsonLimits& limits,
                        std::uint32_t max_values = JsonDocument::no_node - 1)
        : document_(document),
          text_(text),
          max_depth_(std::min(limits.max_depth, deepest_allowed_nesting)),
          max_values_(std::min(max_values, JsonDocument::no_node - 1)) {}

    Result<void, JsonError> run();

    // The parser's event interface.
    bool null() { return add_scalar(Node{.kind = JsonKind::Null}); }
    bool boolean(bool value) { return add_scalar(Node{.kind = JsonKind::Bool, .boolean = value}); }
    // The parser sends numbers with a minus sign here and the others to `number_unsigned`. The
    // flag tells readers to take `bits` as signed: all 64 bits set mean -1 with the flag and
    // 18446744073709551615 without it.
    bool number_integer(std::int64_t value) {
        return add_number(Node{.kind = JsonKind::Integer, .negative = true, .bits = static_cast<std::uint64_t>(value)});
    }
    bool number_unsigned(std::uint64_t value) { return add_number(Node{.kind = JsonKind::Integer, .bits = value}); }
    // Besides numbers with a fraction or exponent, integers that do not fit 64 bits arrive here,
    // so 18446744073709551616 becomes a Float and is the wrong type for an integer read.
    bool number_float(double value, const std::string& /*text*/) {
        if (!std::isfinite(value)) {
            return stop(number_end(), "number out of range");
        }
        return add_number(Node{.kind = JsonKind::Float, .number = value});
    }
    // The characters are stored before the node is attached, since the node carries their offset
    // and size. `value` already has its escapes resolved, so its size can differ from the length
    // in the text.
    bool string(std::string& value) {
        Node node{.kind = JsonKind::String};
        if (!store(value, node.text_offset, node.text_size)) {
            return false;
        }
        return add_scalar(node);
    }
    bool binary(std::vector<std::uint8_t>& /*value*/) { return stop(consumed(), "binary values are not JSON"); }
    bool start_object(std::size_t /*elements*/) { return open(JsonKind::Object); }
    bool start_array(std::size_t /*elements*/) { return open(JsonKind::Array); }
    // A key comes before its value, so it waits in the pending fields until `attach` copies it
    // into the value's node. For a container that happens when it opens, before inner keys
    // overwrite the pending ones.
    bool key(std::string& value) {
        if (!store(value, pending_key_offset_, pending_key_size_)) {
            return false;
        }
        pending_key_end_ = consumed();
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t position, const std::string& /*last_token*/, const std::exception& error) {
        // The first error is kept. Line and column stay 0 until `run` works them out from the
        // offset. The position is clamped because the parser may count the end of input as one
        // more character.
        if (!error_) {
            error_ = JsonError{parser_message(error), 0, 0};
            error_offset_ = static_cast<std::uint32_t>(std::min<std::size_t>(position, text_.size()));
        }
        return false;
    }

  private:
    std::uint32_t consumed() const { return static_cast<std::uint32_t>(consumed_); }

    // The parser reads one character past a number to see where it ends.
    std::uint32_t number_end() const {
        // Example: in "[12,3]" the parser has taken four characters when it reports 12; the fourth
        // is a comma, so the end is 3. When the text is just "12", nothing follows, the last
        // character is a digit and the end stays 2.
        std::size_t end = consumed_;
        if (end > 0 && !is_number_character(text_[end - 1])) {
            --end;
        }
        return static_cast<std::uint32_t>(end);
    }

    bool store(const std::string& value, std::uint32_t& offset, std::uint32_t& size) {
        auto& strings = document_.strings_;
        // Offsets and sizes are 32 bits wide. Subtracting from the maximum avoids an overflow that
        // adding the two sizes could cause, and the buffer never passes that maximum because of
        // this very check.
        if (value.size() > std::numeric_limits<std::uint32_t>::max() - strings.size()) {
            return stop(consumed(), "the text holds more than 4 GiB of strings");
        }
        offset = static_cast<std::uint32_t>(strings.size());
        size = static_cast<std::uint32_t>(value.size());
        strings.append(value);
        return true;
    }

    // Numbers have no closing character of their own, so their end comes from `number_end`;
    // `add_scalar` can use the count as it is.
    bool add_number(Node node) {
        node.end = number_end();
        return attach(node);
    }

    bool add_scalar(Node node) {
        node.end = consumed();
        return attach(node);
    }

    // Appends the node and links it to the innermost open container. Example: `{"a":1,"b":[2]}`
    // gives the object index 0, the 1 index 1, the array index 2 and the 2 index 3. Node 0 has
    // first child 1 and a count of 2, node 1 has next sibling 2, and node 2 has first child 3.
    bool attach(Node& node) {
        auto& nodes = document_.nodes_;
        // Checked before the append, so the document never holds more than the limit. With a limit
        // of 3, "[1,2,3]" stops at the 3, because the array itself is one value.
        if (nodes.size() >= max_values_) {
            return stop(consumed(), "the text holds too many values");
        }
        // The index is taken before the append. Links are indices rather than pointers because
        // growing the vector moves the nodes.
        auto index = static_cast<std::uint32_t>(nodes.size());
        if (!open_.empty()) {
            Open& parent = open_.back();
            // Array elements keep empty key fields; a pending key left over from an earlier object
            // must not be copied to them.
            if (nodes[parent.index].kind == JsonKind::Object) {
                node.key_offset = pending_key_offset_;
                node.key_size = pending_key_size_;
                node.key_end = pending_key_end_;
            }
            // `no_node` here means the container has no child yet, so the link goes into the
            // parent; later children are linked from the one before.
            if (parent.last_child == JsonDocument::no_node) {
                nodes[parent.index].first_child = index;
            } else {
                nodes[parent.last_child].next_sibling = index;
            }
            parent.last_child = index;
            ++nodes[parent.index].text_size;  // a container counts its children here
        }
        nodes.push_back(node);
        return true;
    }

    bool open(JsonKind kind) {
        // The stack size is the current depth. With a limit of 2, the third "[" of "[[[" is
        // refused; with a limit of 0 no container may open.
        if (open_.size() >= max_depth_) {
            return stop(consumed(), "recursion limit exceeded");
        }
        Node node{.kind = kind};
        // Provisional: this is just past the opening bracket, and `close` replaces it with the end
        // of the whole container.
        node.end = consumed();
        if (!attach(node)) {
            return false;
        }
        // Pushed after `attach`, which must see the enclosing container on top of the stack. The
        // new node is the last one, hence size minus one.
        open_.push_back({static_cast<std::uint32_t>(document_.nodes_.size() - 1), JsonDocument::no_node});
        return true;
    }

    bool close() {
        // The parser reports an end only for a container it has started, so the stack is not empty
        // here.
        document_.nodes_[open_.back().index].end = consumed();
        open_.pop_back();
        return true;
    }

    // Records the fault and returns false, which tells the parser to stop. Handlers pass that
    // false straight on.
    bool stop(std::uint32_t offset, std::string message) {
        if (!error_) {
            error_ = JsonError{std::move(message), 0, 0};
            error_offset_ = offset;
        }
        return false;
    }

    struct Open {
        std::uint32_t index;
        // Remembering the last child lets a sibling be linked without walking the chain.
        std::uint32_t last_child;
    };

    JsonDocument& document_;
    // A view of the caller's text, needed during `run`; the finished document keeps no reference
    // to it.
    std::string_view text_;
    std::uint32_t max_depth_;
    std::uint32_t max_values_;
    // Written by the iterators through the pointer they get in `run`, so the builder must stay in
    // place while parsing.
    std::size_t consumed_ = 0;
    std::vector<Open> open_;
    std::uint32_t pending_key_offset_ = 0;
    std::uint32_t pending_key_size_ = 0;
    std::uint32_t pending_key_end_ = 0;
    // Set by the first failure, whether the parser found it or a handler stopped the parse.
    std::optional<JsonError> error_;
    std::uint32_t error_offset_ = 0;
};

Result<void, JsonError> JsonDocumentBuilder::run() {
    // Keeps all offsets, including the one just after the last character, within 32 bits.
    if (text_.size() >= std::numeric_limits<std::uint32_t>::max()) {
        return fail(JsonError{"the text is larger than 4 GiB", 0, 0});
    }
    // Done before parsing so that an error at any offset can be placed. The offsets come out in
    // ascending order, which the binary search in `line_and_column` relies on. For "a\nbc" the
    // list is just 2.
    for (std::size_t at = 0; (at = text_.find('\n', at)) != std::string_view::npos; ++at) {
        document_.line_starts_.push_back(static_cast<std::uint32_t>(at + 1));
    }
    CountingIterator first(text_.data(), text_.data(), &consumed_);
    CountingIterator last(text_.data(), text_.data() + text_.size(), &consumed_);
    // The `true` asks for the whole text to be one value, so anything but white space after it is
    // an error. The `false` means comments are not skipped but refused.
    bool parsed = nlohmann::json::sax_parse(first, last, this, nlohmann::json::input_format_t::json, true, false);
    if (!parsed || error_) {
        JsonError error = error_ ? *error_ : JsonError{"the text is not JSON", 0, 0};
        auto [line, column] = document_.line_and_column(error_offset_);
        error.line = line;
        error.column = column;
        return fail(std::move(error));
    }
    return {};
}

Result<JsonDocument, JsonError> JsonDocument::parse(std::string_view text, const JsonLimits& limits) {
    JsonDocument document;
    JsonDocumentBuilder builder(document, text, limits);
    TRY(builder.run());
    // No `JsonNode` exists yet, so moving the document out leaves no handle pointing at the old
    // object.
    return document;
}

// A limit of 0 refuses every text, since even a lone `null` is one value.
Result<JsonDocument, JsonError> parse_json_document_bounded(std::string_view text, std::uint32_t max_values,
                                                            const JsonLimits& limits) {
    JsonDocument document;
    JsonDocumentBuilder builder(document, text, limits, max_values);
    TRY(builder.run());
    return document;
}

// Lines from 1; the column is the count of bytes from the line's start up to the offset, so an error placed
// after a character names that character's column.
std::pair<std::uint32_t, std::uint32_t> JsonDocument::line_and_column(std::uint32_t offset) const {
    auto after = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
    auto line = static_cast<std::uint32_t>(after - line_starts_.begin()) + 1;
    std::uint32_t start = after == line_starts_.begin() ? 0 : *(after - 1);
    // An offset right at a line's start would give column 0, so it is raised to 1.
    return {line, std::max<std::uint32_t>(offset - start, 1)};
}

// ---- nodes ----

JsonKind JsonNode::kind() const {
    // The handle must not be empty: a default `JsonNode` has no document to look in. The same
    // holds for the reads below.
    return document_->nodes_[index_].kind;
}

std::string JsonNode::unexpected() const {
    const auto& node = document_->nodes_[index_];
    switch (node.kind) {
        case JsonKind::Null:
            return "null";
        case JsonKind::Bool:
            return node.boolean ? "boolean `true`" : "boolean `false`";
        case JsonKind::Integer:
            return "integer `" + number_text() + "`";
        case JsonKind::Float: {
            std::string text = float_text(node.number);
            // Adds ".0" to a whole number such as 2, so that the message does not show a float as
            // if it were an integer.
            if (text.find('.') == std::string::npos) {
                text += ".0";
            }
            return "floating point `" + text + "`";
        }
        case JsonKind::String:
            return "string " + quoted(document_->string(node.text_offset, node.text_size));
        case JsonKind::Array:
            return "sequence";
        case JsonKind::Object:
            return "map";
    }
    return "value";
}

JsonError JsonNode::error_at(std::uint32_t offset, std::string message) const {
    auto [line, column] = document_->line_and_column(offset);
    return JsonError{std::move(message), line, column};
}

JsonError JsonNode::error(std::string message) const {
    // For an array or object the end is just after its closing bracket, so a missing field is
    // reported there and not where the object begins.
    return error_at(document_->nodes_[index_].end, std::move(message));
}

// For a value of the wrong kind; `invalid_value` is for the right kind with a value the target
// cannot hold.
JsonError JsonNode::invalid_type(std::string_view expected) const {
    return error("invalid type: " + unexpected() + ", expected " + std::string(expected));
}

JsonError JsonNode::invalid_value(std::string_view expected) const {
    return error("invalid value: " + unexpected() + ", expected " + std::string(expected));
}

JsonError JsonNode::invalid_length(std::size_t length, std::string_view expected) const {
    return error("invalid length " + std::to_string(length) + ", expected " + std::string(expected));
}

Result<bool, JsonError> JsonNode::boolean(std::string_view expected) const {
    const auto& node = document_->nodes_[index_];
    if (node.kind != JsonKind::Bool) {
        return fail(invalid_type(expected));
    }
    return node.boolean;
}

Result<std::string_view, JsonError> JsonNode::string(std::string_view expected) const {
    const auto& node = document_->nodes_[index_];
    if (node.kind != JsonKind::String) {
        return fail(invalid_type(expected));
    }
    // The view points into the document's string buffer, not into the parsed text, so the caller
    // may drop the text.
    return document_->string(node.text_offset, node.text_size);
}

Result<double, JsonError> JsonNode::f64(std::string_view expected) const {
    const auto& node = document_->nodes_[index_];
    switch (node.kind) {
        case JsonKind::Float:
            return node.number;
        case JsonKind::Integer:
            // The flag decides how the bits are read. Integers beyond 2^53 may be rounded, since a
            // double cannot hold all of them.
            return node.negative ? static_cast<double>(static_cast<std::int64_t>(node.bits))
                                 : static_cast<double>(node.bits);
        default:
            return fail(invalid_type(expected));
    }
}

// A finite number beyond the 32-bit range would silently become infinite; it is refused instead.
Result<float, JsonError> JsonNode::f32(std::string_view expected) const {
    double value = TRY(f64(expected));
    auto narrowed = static_cast<float>(value);
    // 1e39 is refused here, while 0.1 passes and is merely rounded to the nearest 32-bit value.
    // The message shows the number as it was before narrowing.
    if (std::isinf(narrowed)) {
        return fail(invalid_value(expected));
    }
    return narrowed;
}

JsonNode::Elements::Iterator& JsonNode::Elements::Iterator::operator++() {
    // The last element's link is `no_node`, which equals `end()`. An iterator at the end must not
    // be advanced, as that would index the nodes with `no_node`.
    index_ = document_->nodes_[index_].next_sibling;
    return *this;
}

JsonNode::Elements::Iterator JsonNode::Elements::end() const {
    // An empty array has `no_node` as its first child too, so `begin()` equals `end()` without a
    // special case.
    return {document_, JsonDocument::no_node};
}

Result<JsonNode::Elements, JsonError> JsonNode::array(std::string_view expected) const {
    const auto& node = document_->nodes_[index_];
    if (node.kind != JsonKind::Array) {
        return fail(invalid_type(expected));
    }
    // For containers `text_size` is the number of children, counted in `attach`.
    return Elements(document_, node.first_child, node.text_size);
}

JsonError JsonNodeMember::key_error(std::string message) const {
    // Placed after the key rather than after the value, so that a bad or repeated key is itself
    // pointed at.
    auto [line, column] = document_->line_and_column(key_end_);
    return JsonError{std::move(message), line, column};
}

Result<JsonNode::Members, JsonError> JsonNode::object(std::string_view expected) const {
    const auto& node = document_->nodes_[index_];
    if (node.kind != JsonKind::Object) {
        return fail(invalid_type(expected));
    }
    // Unlike `array`, which walks the links lazily, this collects the members into a vector. Keys
    // stay views into the document.
    Members members;
    members.members_.reserve(node.text_size);
    for (std::uint32_t child = node.first_child; child != JsonDocument::no_node;
         child = document_->nodes_[child].next_sibling) {
        const auto& data = document_->nodes_[child];
        JsonNodeMember member;
        member.key = document_->string(data.key_offset, data.key_size);
        member.value = JsonNode(document_, child);
        member.document_ = document_;
        member.key_end_ = data.key_end;
        members.members_.push_back(member);
    }
    return members;
}

namespace {

// "1 element", "3 elements": the length a positional record expects.
std::string element_count(std::size_t n) {
    return std::to_string(n) + (n == 1 ? " element" : " elements");
}

std::string variant_list(std::span<const std::string_view> variants) {
    auto ticked = [](std::string_view name) { return "`" + std::string(name) + "`"; };
    // The result is appended to "unknown variant `x`, ", so each case is a full clause. Three
    // names give "expected one of `a`, `b`, `c`".
    if (variants.empty()) {
        return "there are no variants";
    }
    if (variants.size() == 1) {
        return "expected " + ticked(variants[0]);
    }
    if (variants.size() == 2) {
        return "expected " + ticked(variants[0]) + " or " + ticked(variants[1]);
    }
    std::string text = "expected one of ";
    for (std::size_t i = 0; i < variants.size(); ++i) {
        text += (i == 0 ? "" : ", ") + ticked(variants[i]);
    }
    return text;
}

std::optional<std::size_t> variant_index(std::span<const std::string_view> variants, std::string_view name) {
    // An exact, case-sensitive search in list order. Records use it for field names as well.
    auto found = std::find(variants.begin(), variants.end(), name);
    if (found == variants.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(found - variants.begin());
}

}  // namespace

Result<std::size_t, JsonError> JsonNode::unit_variant(std::string_view expected,
                                                      std::span<const std::string_view> variants) const {
    if (kind() == JsonKind::String) {
        std::string_view name = TRY(string());
        if (auto index = variant_index(variants, name)) {
            return *index;
        }
        return fail(error("unknown variant `" + std::string(name) + "`, " + variant_list(variants)));
    }
    if (kind() == JsonKind::Object) {
        auto members = TRY(object(expected));
        // An object with no key or with several falls through to the type error at the end.
        if (members.size() == 1) {
            const JsonNodeMember& member = *members.begin();
            auto index = variant_index(variants, member.key);
            if (!index) {
                return fail(
                    member.key_error("unknown variant `" + std::string(member.key) + "`, " + variant_list(variants)));
            }
            // `{"bus":null}` names the variant `bus`; `{"bus":1}` is an error placed at the 1.
            if (!member.value.is_null()) {
                return fail(member.value.invalid_type("unit variant"));
            }
            return *index;
        }
    }
    return fail(invalid_type(expected));
}

Result<JsonRecord, JsonError> JsonNode::record(std::string_view expected,
                                               std::span<const std::string_view> fields) const {
    JsonRecord record;
    record.node_ = *this;
    // `expected` and the field names are kept as views; the copied list holds the views, not the
    // characters. Their text must outlive the record.
    record.expected_ = expected;
    record.fields_.assign(fields.begin(), fields.end());
    // The new handles are empty, which is how an absent field is told apart from one given as
    // null.
    record.values_.resize(fields.size());
    const auto& node = document_->nodes_[index_];
    if (node.kind == JsonKind::Object) {
        for (const JsonNodeMember& member : TRY(object(expected))) {
            auto index = variant_index(fields, member.key);
            if (!index) {
                continue;  // unknown keys are skipped
            }
            // A null value still has a non-empty handle, so a key given first as null and then
            // again counts as a duplicate.
            if (record.values_[*index]) {
                return fail(member.key_error("duplicate field `" + std::string(member.key) + "`"));
            }
            record.values_[*index] = member.value;
        }
        return record;
    }
    if (node.kind == JsonKind::Array) {
        auto elements = TRY(array(expected));
        // Checked before the copy below, which would otherwise write past the end of `values_`.
        if (elements.size() > fields.size()) {
            return fail(
                invalid_length(elements.size(), std::string(expected) + " with " + element_count(fields.size())));
        }
        std::size_t i = 0;
        for (JsonNode element : elements) {
            record.values_[i++] = element;
        }
        record.positional_ = true;
        // Kept for `required`, which reports the length when a trailing value is missing.
        record.given_ = elements.size();
        return record;
    }
    return fail(invalid_type(expected));
}

Result<JsonTagged, JsonError> JsonNode::tagged(std::string_view expected, std::string_view tag_key,
                                               std::span<const std::string_view> variants) const {
    JsonTagged tagged;
    tagged.node_ = *this;
    // Kept as a view, so the key's text must outlive the `JsonTagged`.
    tagged.tag_key_ = tag_key;
    JsonNode tag;
    if (kind() == JsonKind::Object) {
        // The loop goes on after finding the tag, because a second one must be reported. Its
        // position among the keys does not matter.
        for (const JsonNodeMember& member : TRY(object(expected))) {
            if (member.key != tag_key) {
                continue;
            }
            if (tag) {
                return fail(member.key_error("duplicate field `" + std::string(tag_key) + "`"));
            }
            tag = member.value;
        }
        if (!tag) {
            return fail(error("missing field `" + std::string(tag_key) + "`"));
        }
    } else if (kind() == JsonKind::Array) {
        auto elements = TRY(array(expected));
        // This check also guarantees `fields` at least one element, so its size minus one cannot
        // wrap around.
        if (elements.empty()) {
            return fail(invalid_length(0, expected));
        }
        tag = *elements.begin();
    } else {
        return fail(invalid_type(expected));
    }
    std::string_view name = TRY(tag.string("variant identifier"));
    auto index = variant_index(variants, name);
    if (!index) {
        return fail(tag.error("unknown variant `" + std::string(name) + "`, " + variant_list(variants)));
    }
    tagged.variant_ = *index;
    return tagged;
}

Result<JsonRecord, JsonError> JsonTagged::fields(std::string_view expected,
                                                 std::span<const std::string_view> fields) const {
    JsonRecord record;
    record.node_ = node_;
    record.expected_ = expected;
    record.fields_.assign(fields.begin(), fields.end());
    record.values_.resize(fields.size());
    if (node_.kind() == JsonKind::Object) {
        for (const JsonNodeMember& member : TRY(node_.object(expected))) {
            // The tag is left out before the lookup, so a field declared under the same name would
            // stay absent in the object form.
            if (member.key == tag_key_) {
                continue;
            }
            auto index = variant_index(fields, member.key);
            if (!index) {
                continue;
            }
            if (record.values_[*index]) {
                return fail(member.key_error("duplicate field `" + std::string(member.key) + "`"));
            }
            record.values_[*index] = member.value;
        }
        return record;
    }
    auto elements = TRY(node_.array(expected));
    // The tag does not count as a field: an array of 4 elements carries 3 values and fits a
    // variant with 3 or more fields.
    if (elements.size() - 1 > fields.size()) {
        // The variant's body is the sequence after its tag, and it is the sequence that is too long.
        return fail(node_.invalid_length(elements.size() - 1, element_count(fields.size()) + " in sequence"));
    }
    std::size_t i = 0;
    // Skips the tag, so in `["x",5,6]` the 5 goes to field 0 and the 6 to field 1.
    bool first = true;
    for (JsonNode element : elements) {
        if (first) {
            first = false;
            continue;
        }
        record.values_[i++] = element;
    }
    record.positional_ = true;
    record.given_ = elements.size() - 1;
    return record;
}

std::string JsonNode::number_text() const {
    const auto& node = document_->nodes_[index_];
    if (node.kind == JsonKind::Integer) {
        return node.negative ? std::to_string(static_cast<std::int64_t>(node.bits)) : std::to_string(node.bits);
    }
    if (node.kind == JsonKind::Float) {
        return json_float_text(node.number);
    }
    // Values that are not numbers give an empty text.
    return {};
}

// Recurses once per nesting level; the depth limit applied during the parse keeps this within the
// stack. The result owns its strings and does not depend on the document.
JsonValue JsonNode::to_value() const {
    const auto& node = document_->nodes_[index_];
    switch (node.kind) {
        case JsonKind::Null:
            return nullptr;
        case JsonKind::Bool:
            return node.boolean;
        case JsonKind::Integer:
            // Signed and unsigned integers go through different constructors, so that values above
            // the signed 64-bit range keep their value.
            if (node.negative) {
                return JsonValue(static_cast<long long>(static_cast<std::int64_t>(node.bits)));
            }
            return JsonValue(static_cast<unsigned long long>(node.bits));
        case JsonKind::Float:
            return node.number;
        case JsonKind::String:
            return std::string(document_->string(node.text_offset, node.text_size));
        case JsonKind::Array: {
            JsonArray array;
            array.reserve(node.text_size);
            for (std::uint32_t child = node.first_child; child != JsonDocument::no_node;
                 child = document_->nodes_[child].next_sibling) {
                array.push_back(JsonNode(document_, child).to_value());
            }
            return array;
        }
        case JsonKind::Object: {
            JsonObject object;
            for (std::uint32_t child = node.first_child; child != JsonDocument::no_node;
                 child = document_->nodes_[child].next_sibling) {
                const auto& data = document_->nodes_[child];
                object.set(std::string(document_->string(data.key_offset, data.key_size)),
                           JsonNode(document_, child).to_value());
            }
            return object;
        }
    }
    return nullptr;
}

// ---- records ----

std::size_t JsonRecord::field_index(std::string_view field) const {
    auto found = std::find(fields_.begin(), fields_.end(), field);
    // Asking for a name outside the declared list is a programming error, not a fault in the JSON,
    // so it is not returned as a `JsonError`.
    invariant(found != fields_.end(), "a record field is read by a name it was declared with");
    return static_cast<std::size_t>(found - fields_.begin());
}

std::optional<JsonNode> JsonRecord::get(std::string_view field) const {
    JsonNode value = values_[field_index(field)];
    // An empty handle means absent. A field given as null is returned as a node, unlike in
    // `optional`.
    if (!value) {
        return std::nullopt;
    }
    return value;
}

std::optional<JsonNode> JsonRecord::optional(std::string_view field) const {
    auto value = get(field);
    if (!value || value->is_null()) {
        return std::nullopt;
    }
    return value;
}

Result<JsonNode, JsonError> JsonRecord::required(std::string_view field) const {
    if (auto value = get(field)) {
        return *value;
    }
    // A field missing from an array has no key to name, so the error gives the number of values
    // found and the number expected. For a tagged variant that number leaves out the tag.
    if (positional_) {
        return fail(node_.invalid_length(given_, std::string(expected_) + " with " + element_count(fields_.size())));
    }
    return fail(node_.error("missing field `" + std::string(field) + "`"));
}

}  // namespace base
