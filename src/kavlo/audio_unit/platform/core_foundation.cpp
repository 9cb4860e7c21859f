/*
 * Keeps property-list values as reference-counted objects and converts them to and from binary or
 * XML bytes through libplist. Creating functions hand out one reference that the caller owns,
 * while getters lend pointers and views that last only as long as the object behind them. Writing
 * builds a libplist tree from the value, serialises it and frees the tree. Reading first measures
 * nesting on the raw bytes, then lets libplist parse them, then copies the tree into objects of
 * its own. Both conversions share one depth limit, and a part that cannot be converted fails the
 * whole conversion.
 */
#include "kavlo/audio_unit/platform/core_foundation.h"

#include <plist/plist.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>

// One struct serves every kind of value, and type decides which of the other fields means
// anything. The count starts at 1 for the creator and is mutable because values are passed around
// as pointers to const.
struct QuovaCfObject {
    mutable std::atomic<std::uint32_t> references{1};
    QuovaCfType type = kQuovaCfNone;
    std::string text;  // strings and URLs
    bool is_integer = true;
    std::int64_t integer = 0;
    double real = 0.0;
    bool boolean = false;
    std::vector<std::uint8_t> bytes;
    std::vector<CFTypeRef> items;
    std::vector<std::pair<std::string, CFTypeRef>> entries;  // in insertion order

    // A container owns one reference to each of its values and gives them back here, so nested
    // containers go the same way once their last reference is gone. Null array items need no test
    // because release ignores null.
    ~QuovaCfObject() {
        for (CFTypeRef item : items) {
            kavlo::audio_unit::cf::release(item);
        }
        for (auto& [key, value] : entries) {
            kavlo::audio_unit::cf::release(value);
        }
    }
};

namespace kavlo::audio_unit::cf {
namespace {

/// Property lists nest; deeper documents are refused rather than followed.
constexpr int kMaxDepth = 64;

// The count of 1 belongs to the caller, who must release the object, return it or place it in a
// container that takes the reference over.
QuovaCfObject* make(QuovaCfType type) {
    auto* object = new QuovaCfObject();
    object->type = type;
    return object;
}

// The cast is valid because make creates its objects non-const. Only the count is atomic, so
// changing a dictionary while another thread reads it needs a lock outside this code.
QuovaCfObject* mutable_of(CFTypeRef value) {
    return const_cast<QuovaCfObject*>(value);  // NOLINT: values are shared but their owners mutate them
}

// Returns a tree the caller must free, or null when some part has no property-list form: a null
// item, a URL or nesting past the limit. The root is at depth 0, so a value 64 levels below it
// still converts and one at 65 does not. The bound also ends the walk on a value that contains
// itself.
plist_t to_plist(CFTypeRef value, int depth) {
    if (value == nullptr || depth > kMaxDepth) {
        return nullptr;
    }
    switch (value->type) {
        case kQuovaCfString:
            return plist_new_string(value->text.c_str());
        case kQuovaCfNumber:
            return value->is_integer ? plist_new_uint(static_cast<std::uint64_t>(value->integer))
                                     : plist_new_real(value->real);
        case kQuovaCfData:
            return plist_new_data(reinterpret_cast<const char*>(value->bytes.data()), value->bytes.size());
        case kQuovaCfBoolean:
            return plist_new_bool(value->boolean ? 1 : 0);
        case kQuovaCfArray: {
            plist_t array = plist_new_array();
            for (CFTypeRef item : value->items) {
                plist_t converted = to_plist(item, depth + 1);
                // Appended nodes belong to the array, so freeing it also frees the items converted
                // so far. Skipping the bad item instead would shift the index of those after it.
                if (converted == nullptr) {
                    plist_free(array);
                    return nullptr;
                }
                plist_array_append_item(array, converted);
            }
            return array;
        }
        case kQuovaCfDictionary: {
            plist_t dict = plist_new_dict();
            for (const auto& [key, item] : value->entries) {
                plist_t converted = to_plist(item, depth + 1);
                if (converted == nullptr) {
                    plist_free(dict);
                    return nullptr;
                }
                plist_dict_set_item(dict, key.c_str(), converted);
            }
            return dict;
        }
        case kQuovaCfNone:
        case kQuovaCfUrl:
            break;
    }
    return nullptr;
}

// Reads width bytes, most significant first: 01 02 gives 1, then 256 + 2 = 258. Nothing is
// bounds-checked here, so callers must have shown that at + width fits, and a width above 8 would
// shift the leading bytes out.
std::uint64_t big_endian(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value = (value << 8) | bytes[at + i];
    }
    return value;
}

/// Whether the containers of an XML property list nest at most kMaxDepth deep. The parser frees what it built
/// recursively, so deeper documents are refused before it sees them; counting too much only refuses more.
bool xml_nesting_bounded(std::string_view text) {
    int depth = 0;
    std::size_t at = 0;
    while ((at = text.find('<', at)) != std::string_view::npos) {
        std::string_view rest = text.substr(at);
        // Comments and CDATA sections are skipped whole because markup inside them is only text;
        // an array tag within a comment must not add a level.
        if (rest.starts_with("<!--")) {
            std::size_t end = text.find("-->", at + 4);
            if (end == std::string_view::npos) {
                return true;  // the parser refuses the document
            }
            at = end + 3;
            continue;
        }
        if (rest.starts_with("<![CDATA[")) {
            std::size_t end = text.find("]]>", at + 9);
            if (end == std::string_view::npos) {
                return true;
            }
            at = end + 3;
            continue;
        }
        std::size_t close = text.find('>', at);
        if (close == std::string_view::npos) {
            return true;
        }
        std::string_view tag = text.substr(at + 1, close - at - 1);
        bool container = tag.starts_with("array") || tag.starts_with("dict");
        // A self-closing container has no closing tag to bring the count back down, so counting it
        // would make 65 empty siblings look like 65 levels.
        if (container && !tag.ends_with("/")) {
            if (++depth > kMaxDepth) {
                return false;
            }
        } else if (tag.starts_with("/array") || tag.starts_with("/dict")) {
            --depth;
        }
        at = close + 1;
    }
    return true;
}

/// The trailer of a binary property list: how wide its offsets and references are, how many objects it holds,
/// the top object and where the offset table starts.
struct BinaryPlistTrailer {
    std::size_t offset_size = 0;
    std::size_t ref_size = 0;
    std::uint64_t objects = 0;
    std::uint64_t top = 0;
    std::uint64_t table = 0;
};

constexpr std::size_t kBinaryPlistHeader = 8;
constexpr std::size_t kBinaryPlistTrailer = 32;

/// The trailer when its fields fit the bytes; none when they do not.
std::optional<BinaryPlistTrailer> read_binary_trailer(std::span<const std::uint8_t> bytes) {
    // Needs at least 32 bytes, or the subtraction wraps; binary_nesting_bounded has already asked
    // for 40, header and trailer together.
    const std::size_t trailer = bytes.size() - kBinaryPlistTrailer;
    BinaryPlistTrailer t;
    t.offset_size = bytes[trailer + 6];
    t.ref_size = bytes[trailer + 7];
    t.objects = big_endian(bytes, trailer + 8, 8);
    t.top = big_endian(bytes, trailer + 16, 8);
    t.table = big_endian(bytes, trailer + 24, 8);
    // Later code indexes with these fields without testing them again. Holding the object count to
    // the number of bytes also limits the vectors sized by it, and requiring top to be below it
    // refuses a count of zero. The room test divides because a product could overflow: with the
    // table at 60, the trailer at 68 and two-byte offsets, at most 4 objects pass. The offset size
    // is tested first, as zero would break that division.
    if (t.offset_size < 1 || t.offset_size > 8 || t.ref_size < 1 || t.ref_size > 8 || t.objects > bytes.size() ||
        t.top >= t.objects || t.table > trailer || (trailer - t.table) / t.offset_size < t.objects) {
        return std::nullopt;
    }
    return t;
}

/// The objects a container refers to, into `out` (none for any other object); false where the object's bytes
/// do not fit before the offset table or a reference names no object.
bool container_children(std::span<const std::uint8_t> bytes, const BinaryPlistTrailer& t, std::uint64_t object,
                        std::vector<std::uint64_t>& out) {
    // The high nibble of an object's marker: its type. The low nibble is a count, or says one follows.
    constexpr std::uint8_t kIntegerType = 0x1;
    constexpr std::uint8_t kArrayType = 0xA;
    constexpr std::uint8_t kSetType = 0xC;
    constexpr std::uint8_t kDictionaryType = 0xD;  // a reference for each key and each value
    constexpr std::uint8_t kCountFollows = 0x0F;
    out.clear();
    // The object number must be below t.objects to stay inside the offset table. That holds for
    // the top object through the trailer check, and for each reference this function hands out
    // through the test in its last loop.
    std::uint64_t at = big_endian(bytes, static_cast<std::size_t>(t.table + object * t.offset_size), t.offset_size);
    if (at >= t.table) {
        return false;
    }
    std::uint8_t marker = bytes[at];
    std::uint8_t type = marker >> 4;
    if (type != kArrayType && type != kSetType && type != kDictionaryType) {
        return true;
    }
    std::uint64_t count = marker & 0x0F;
    std::uint64_t pos = at + 1;
    // A low nibble of 15 means the count is in an integer object right after the marker, whose own
    // low nibble gives the width as a power of two. The hex bytes AF 10 14 mean an array, a
    // one-byte count and 20 items. Widths can come out as large as 32768, hence the limit of 8
    // before anything is read.
    if (count == kCountFollows) {
        if (pos >= t.table || (bytes[pos] >> 4) != kIntegerType) {
            return false;
        }
        std::size_t width = std::size_t{1} << (bytes[pos] & 0x0F);
        if (width > 8 || pos + 1 + width > t.table) {
            return false;
        }
        count = big_endian(bytes, static_cast<std::size_t>(pos + 1), width);
        pos += 1 + width;
    }
    // Doubling can wrap: a dictionary count of 2^63 would give 0 references and pass the room
    // test, so the count itself is also held to t.table. At this point pos is at most t.table,
    // which keeps the subtraction from wrapping.
    std::uint64_t refs = type == kDictionaryType ? 2 * count : count;
    if (count > t.table || refs > (t.table - pos) / t.ref_size) {
        return false;
    }
    for (std::uint64_t i = 0; i < refs; ++i) {
        std::uint64_t ref = big_endian(bytes, static_cast<std::size_t>(pos + i * t.ref_size), t.ref_size);
        if (ref >= t.objects) {
            return false;
        }
        out.push_back(ref);
    }
    return true;
}

/// Whether the containers of a binary property list nest at most kMaxDepth deep and refer to no container that
/// holds them; the longest chain of references is found once per object.
bool binary_nesting_bounded(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kBinaryPlistHeader + kBinaryPlistTrailer) {
        return true;  // the parser refuses it
    }
    const std::optional<BinaryPlistTrailer> trailer = read_binary_trailer(bytes);
    if (!trailer) {
        return false;
    }
    const BinaryPlistTrailer& t = *trailer;
    // Post-order walk with an explicit stack.
    enum class Visit : std::uint8_t { Unvisited, OnPath, Measured };
    // An object is OnPath while its frame is on the stack and Measured once its depth is known.
    // Meeting an OnPath object again means a loop, while a Measured one is reused, so an object
    // shared by many containers is walked once instead of once per path.
    std::vector<Visit> state(static_cast<std::size_t>(t.objects), Visit::Unvisited);
    std::vector<int> depth(static_cast<std::size_t>(t.objects), 0);
    struct Frame {
        std::uint64_t object;
        std::vector<std::uint64_t> children;
        std::size_t next = 0;
    };
    std::vector<Frame> stack;
    stack.push_back({t.top, {}});
    if (!container_children(bytes, t, t.top, stack.back().children)) {
        return false;
    }
    state[t.top] = Visit::OnPath;
    while (!stack.empty()) {
        // Fetched anew on each turn, since the push_back at the end of the loop may move the
        // frames.
        Frame& frame = stack.back();
        if (frame.next == frame.children.size()) {
            // An object without children gets depth 1 and a container one more than its deepest
            // child, so an array holding a string measures 2.
            int deepest = 0;
            for (std::uint64_t child : frame.children) {
                deepest = std::max(deepest, depth[child]);
            }
            depth[frame.object] = deepest + 1;
            state[frame.object] = Visit::Measured;
            stack.pop_back();
            continue;
        }
        std::uint64_t child = frame.children[frame.next++];
        if (state[child] == Visit::OnPath) {
            return false;  // a container inside itself
        }
        if (state[child] == Visit::Measured) {
            continue;
        }
        // Leaves get a frame too, so the limit applies to objects on the path: a leaf can sit
        // inside at most 63 containers.
        if (stack.size() >= static_cast<std::size_t>(kMaxDepth)) {
            return false;
        }
        Frame next{child, {}};
        if (!container_children(bytes, t, child, next.children)) {
            return false;
        }
        state[child] = Visit::OnPath;
        stack.push_back(std::move(next));
    }
    // The stack limit alone is not enough, because Measured children are not walked again. If a
    // child of depth 40 is measured near the top and then found again under the 50th object of a
    // path, the stack never passes 64, yet the top measures 90.
    return depth[t.top] <= kMaxDepth;
}

// Copies the tree and leaves the node with the caller, who also gets the one reference to the
// result. A node of an unsupported type or beyond the depth limit yields null, which each
// enclosing container passes up.
CFTypeRef from_plist(plist_t node, int depth) {
    if (node == nullptr || depth > kMaxDepth) {
        return nullptr;
    }
    switch (plist_get_node_type(node)) {
        case PLIST_STRING: {
            char* text = nullptr;
            plist_get_string_val(node, &text);
            CFTypeRef s = string_create(text == nullptr ? "" : text);
            // The libplist getters for strings and data return a fresh allocation, which can go
            // once the new object has its copy.
            std::free(text);
            return s;
        }
        case PLIST_UINT: {
            std::uint64_t v = 0;
            plist_get_uint_val(node, &v);
            // The cast keeps the bit pattern, so 2^64 - 1 comes out as -1.
            return number_create(static_cast<std::int64_t>(v));
        }
        case PLIST_REAL: {
            double v = 0;
            plist_get_real_val(node, &v);
            return number_create_real(v);
        }
        case PLIST_BOOLEAN: {
            std::uint8_t v = 0;
            plist_get_bool_val(node, &v);
            return boolean_create(v != 0);
        }
        case PLIST_DATA: {
            char* bytes = nullptr;
            std::uint64_t length = 0;
            plist_get_data_val(node, &bytes, &length);
            CFTypeRef d = data_create({reinterpret_cast<const std::uint8_t*>(bytes), static_cast<std::size_t>(length)});
            std::free(bytes);
            return d;
        }
        case PLIST_ARRAY: {
            QuovaCfObject* array = make(kQuovaCfArray);
            std::uint32_t count = plist_array_get_size(node);
            for (std::uint32_t i = 0; i < count; ++i) {
                CFTypeRef item = from_plist(plist_array_get_item(node, i), depth + 1);
                if (item == nullptr) {
                    release(array);
                    return nullptr;
                }
                // The converted item arrives with a count of 1 and the array takes that reference
                // over. Going through array_create or dictionary_set would retain it a second time
                // and leak it.
                array->items.push_back(item);
            }
            return array;
        }
        case PLIST_DICT: {
            QuovaCfObject* dict = make(kQuovaCfDictionary);
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            for (;;) {
                char* key = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(node, it, &key, &item);
                // A null key marks the end of the dictionary. Keys and the iterator are
                // allocations to free on both ways out of the loop, while item still belongs to
                // the node.
                if (key == nullptr) {
                    break;
                }
                CFTypeRef converted = from_plist(item, depth + 1);
                if (converted == nullptr) {
                    std::free(key);
                    std::free(it);
                    release(dict);
                    return nullptr;
                }
                dict->entries.emplace_back(key, converted);
                std::free(key);
            }
            std::free(it);
            return dict;
        }
        // Dates and other node types have no counterpart among these values, so a single one
        // refuses the whole document.
        default:
            return nullptr;
    }
}

}  // namespace

// Null is not accepted here, unlike in release. Relaxed order is enough because the caller already
// holds a reference that keeps the object alive.
void retain(CFTypeRef value) {
    value->references.fetch_add(1, std::memory_order_relaxed);
}

// Whoever takes the count from 1 to 0 deletes the object. The acquire-release order makes what
// other threads wrote before their own release visible to the one that deletes.
void release(CFTypeRef value) {
    if (value != nullptr && value->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete value;
    }
}

// Null counts as kQuovaCfNone, which lets the getters test for null and for the wrong kind in one
// comparison.
QuovaCfType type_of(CFTypeRef value) {
    return value == nullptr ? kQuovaCfNone : value->type;
}

CFStringRef string_create(std::string_view utf8) {
    QuovaCfObject* s = make(kQuovaCfString);
    s->text.assign(utf8);
    return s;
}

std::optional<std::string_view> string_view(CFTypeRef value) {
    if (type_of(value) != kQuovaCfString) {
        return std::nullopt;
    }
    return std::string_view(value->text);
}

CFNumberRef number_create(std::int64_t value) {
    QuovaCfObject* n = make(kQuovaCfNumber);
    n->integer = value;
    return n;
}

CFNumberRef number_create_real(double value) {
    QuovaCfObject* n = make(kQuovaCfNumber);
    n->is_integer = false;
    n->real = value;
    return n;
}

std::optional<std::int64_t> number_as_int64(CFTypeRef value) {
    if (type_of(value) != kQuovaCfNumber) {
        return std::nullopt;
    }
    if (value->is_integer) {
        return value->integer;
    }
    // A real 3.0 gives 3, while 3.5 and NaN give none.
    double r = value->real;
    // 2^63 itself is out of range; every double below it converts exactly when it is whole.
    if (!std::isfinite(r) || std::trunc(r) != r || r < -9223372036854775808.0 || r >= 9223372036854775808.0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(r);
}

CFDataRef data_create(std::span<const std::uint8_t> bytes) {
    QuovaCfObject* d = make(kQuovaCfData);
    d->bytes.assign(bytes.begin(), bytes.end());
    return d;
}

std::optional<std::span<const std::uint8_t>> data_bytes(CFTypeRef value) {
    if (type_of(value) != kQuovaCfData) {
        return std::nullopt;
    }
    return std::span<const std::uint8_t>(value->bytes);
}

CFTypeRef boolean_create(bool value) {
    QuovaCfObject* b = make(kQuovaCfBoolean);
    b->boolean = value;
    return b;
}

// Null values keep their place so that indices match the input, though property_list_data then
// refuses the array.
CFArrayRef array_create(std::span<const CFTypeRef> values) {
    QuovaCfObject* a = make(kQuovaCfArray);
    for (CFTypeRef v : values) {
        if (v != nullptr) {
            retain(v);
        }
        a->items.push_back(v);
    }
    return a;
}

// Anything but an array counts as empty, which puts every index out of range for array_get.
std::size_t array_count(CFTypeRef value) {
    return type_of(value) == kQuovaCfArray ? value->items.size() : 0;
}

CFTypeRef array_get(CFTypeRef value, std::size_t index) {
    return index < array_count(value) ? value->items[index] : nullptr;
}

CFDictionaryRef dictionary_create() {
    return make(kQuovaCfDictionary);
}

// A null value leaves the dictionary as it is and does not remove the key. Replacing a value keeps
// the entry's place in the order.
void dictionary_set(CFDictionaryRef dictionary, std::string_view key, CFTypeRef value) {
    if (type_of(dictionary) != kQuovaCfDictionary || value == nullptr) {
        return;
    }
    // The new value is retained before the old one is released, because they can be the same
    // object. If the dictionary held its last reference, releasing first would delete it.
    retain(value);
    QuovaCfObject* d = mutable_of(dictionary);
    for (auto& [k, v] : d->entries) {
        if (k == key) {
            release(v);
            v = value;
            return;
        }
    }
    d->entries.emplace_back(std::string(key), value);
}

CFTypeRef dictionary_get(CFTypeRef dictionary, std::string_view key) {
    if (type_of(dictionary) != kQuovaCfDictionary) {
        return nullptr;
    }
    for (const auto& [k, v] : dictionary->entries) {
        if (k == key) {
            return v;
        }
    }
    return nullptr;
}

std::optional<std::vector<std::uint8_t>> property_list_data(CFTypeRef value, PropertyListFormat format) {
    plist_t node = to_plist(value, 0);
    if (node == nullptr) {
        return std::nullopt;
    }
    char* bytes = nullptr;
    std::uint32_t length = 0;
    if (format == PropertyListFormat::Binary) {
        plist_to_bin(node, &bytes, &length);
    } else {
        plist_to_xml(node, &bytes, &length);
    }
    // The serialised bytes are an allocation of their own, so the tree can go whether or not
    // serialising worked.
    plist_free(node);
    if (bytes == nullptr) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> out(bytes, bytes + length);
    std::free(bytes);
    return out;
}

CFPropertyListRef property_list_from_data(std::span<const std::uint8_t> bytes) {
    // libplist takes the length as 32 bits; without this bound, 2^32 + 10 bytes would be parsed as
    // 10.
    if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
        return nullptr;
    }
    constexpr std::string_view kBinaryMagic = "bplist00";
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // A true result does not mean the document is well formed, since both checks leave some broken
    // input for the parser to refuse.
    bool bounded = text.starts_with(kBinaryMagic) ? binary_nesting_bounded(bytes) : xml_nesting_bounded(text);
    if (!bounded) {
        return nullptr;
    }
    plist_t node = nullptr;
    plist_from_memory(reinterpret_cast<const char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()), &node);
    if (node == nullptr) {
        return nullptr;
    }
    CFTypeRef value = from_plist(node, 0);
    plist_free(node);
    return value;
}

}  // namespace kavlo::audio_unit::cf
