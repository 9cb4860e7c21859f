/*
 * Reads and writes the chunked container that holds a plug-in's saved states. Reading goes from
 * the fixed header to the chunk list at the end of the file, and from the list's entries back to
 * the data between the two; the first check that fails decides the error. Writing puts header,
 * component data, controller data and list one after the other. Both sides share the size
 * constants and the little-endian helpers.
 */
#include "kavlo/vst3/user_preset.h"

#include <cstring>

#include "base/hex.h"
#include "base/utf8.h"

namespace kavlo::user_preset {
namespace {

// 4 bytes of ID, 4 of version, 32 of class ID text and 8 of list offset.
constexpr std::size_t kHeaderBytes = 48;
constexpr std::size_t kListHeaderBytes = 8;
// A 4-byte chunk ID, then offset and size as 64-bit numbers.
constexpr std::size_t kEntryBytes = 20;
// 48 + 8 + 20 = 76 bytes: a header and a list with one entry, whose chunk may be empty.
constexpr std::size_t kSmallestFile = kHeaderBytes + kListHeaderBytes + kEntryBytes;
constexpr std::int32_t kMaxChunks = 128;

Vst3UserPresetError malformed(const char* reason) {
    return {Vst3UserPresetError::Kind::Malformed, reason};
}

// Assembles the number byte by byte, lowest first, so neither the host's byte order nor the
// alignment of the data matters. The caller must have checked that sizeof(T) bytes exist at the
// position. The final cast restores the sign: eight 0xFF bytes read as a 64-bit integer give -1.
template <class T>
T read_le(std::span<const std::uint8_t> bytes, std::size_t at) {
    std::make_unsigned_t<T> value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        value |= static_cast<std::make_unsigned_t<T>>(bytes[at + i]) << (8 * i);
    }
    return static_cast<T>(value);
}

template <class T>
void write_le(std::vector<std::uint8_t>& out, T value) {
    auto bits = static_cast<std::make_unsigned_t<T>>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
}

// Compares exactly 4 bytes and checks no bounds, so the caller must know that they lie within the
// data.
bool tag_is(std::span<const std::uint8_t> bytes, std::size_t at, const char* tag) {
    return std::memcmp(bytes.data() + at, tag, 4) == 0;
}

}  // namespace

std::string message(const Vst3UserPresetError& error) {
    if (error.kind == Vst3UserPresetError::Kind::TooLarge) {
        return "the preset file is larger than 256 MiB";
    }
    return std::string("the preset file is malformed: ") + error.reason;
}

base::Result<Vst3UserPreset, Vst3UserPresetError> Vst3UserPreset::from_bytes(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > kMaxPresetBytes) {
        return base::fail(Vst3UserPresetError{Vst3UserPresetError::Kind::TooLarge});
    }
    // Once this holds, the header can be read without more bounds checks, and subtracting
    // kListHeaderBytes from the size further down cannot wrap around.
    if (bytes.size() < kSmallestFile) {
        return base::fail(malformed("file is shorter than the minimum whole-state container"));
    }
    if (!tag_is(bytes, 0, "VST3")) {
        return base::fail(malformed("header ID is not VST3"));
    }
    if (read_le<std::uint32_t>(bytes, 4) != 1) {
        return base::fail(malformed("format version is not 1"));
    }
    std::string_view digits(reinterpret_cast<const char*>(bytes.data() + 8), 32);
    if (!base::is_valid_utf8(digits)) {
        return base::fail(malformed("class ID is not ASCII hexadecimal"));
    }
    char tuid[16];
    for (std::size_t pair = 0; pair < 16; ++pair) {
        const auto high = base::hex_digit_value(static_cast<char>(bytes[8 + 2 * pair]));
        const auto low = base::hex_digit_value(static_cast<char>(bytes[9 + 2 * pair]));
        if (!high || !low) {
            return base::fail(malformed("class ID is not 32 hexadecimal digits"));
        }
        tuid[pair] = static_cast<char>(*high * 16 + *low);
    }
    auto list_offset = read_le<std::int64_t>(bytes, 40);
    if (list_offset < 0) {
        return base::fail(malformed("chunk-list offset is negative"));
    }
    // The list header has to fit whole: in a file of 76 bytes this allows offsets from 48 to 68,
    // and the check against the chunk count then leaves only 48.
    if (static_cast<std::uint64_t>(list_offset) < kHeaderBytes ||
        bytes.size() - kListHeaderBytes < static_cast<std::uint64_t>(list_offset)) {
        return base::fail(malformed("chunk-list offset is outside the file"));
    }
    auto list = static_cast<std::size_t>(list_offset);
    if (!tag_is(bytes, list, "List")) {
        return base::fail(malformed("chunk-list ID is not List"));
    }
    auto count = read_le<std::int32_t>(bytes, list + 4);
    if (count < 1 || count > kMaxChunks) {
        return base::fail(malformed("chunk count is outside 1..=128"));
    }
    // No byte may follow the list. The equality also keeps the entry reads in the loop below
    // within bounds.
    if (bytes.size() != list + kListHeaderBytes + kEntryBytes * static_cast<std::size_t>(count)) {
        return base::fail(malformed("chunk list does not end at EOF"));
    }
    struct Range {
        std::uint64_t start, end;
        std::size_t entry;
    };
    std::vector<Range> seen;
    Vst3UserPreset preset;
    preset.class_id = id::ClassId::from_tuid(tuid);
    bool has_component = false;
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
        std::size_t entry = list + kListHeaderBytes + kEntryBytes * i;
        auto offset = read_le<std::int64_t>(bytes, entry + 4);
        auto size = read_le<std::int64_t>(bytes, entry + 12);
        if (offset < 0) {
            return base::fail(malformed("chunk offset is negative"));
        }
        if (size < 0) {
            return base::fail(malformed("chunk size is negative"));
        }
        auto start = static_cast<std::uint64_t>(offset);
        auto length = static_cast<std::uint64_t>(size);
        // The test start > list has to come before the subtraction, which would otherwise wrap
        // around and let a huge length pass.
        if (start < kHeaderBytes || start > list || length > list - start) {
            return base::fail(malformed("chunk range is outside the data area"));
        }
        std::uint64_t end = start + length;
        for (const Range& other : seen) {
            // Ranges are half-open, so 48..100 and 100..120 may touch, and an empty chunk at 48
            // may stand beside 48..100. An empty chunk at 60 counts as overlapping it.
            if (start < other.end && other.start < end) {
                return base::fail(malformed("chunk ranges overlap"));
            }
        }
        for (const Range& other : seen) {
            if (std::memcmp(bytes.data() + entry, bytes.data() + other.entry, 4) == 0) {
                return base::fail(malformed("chunk ID is duplicated"));
            }
        }
        seen.push_back({start, end, entry});
        auto chunk = bytes.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(length));
        // A chunk with another ID has to pass the same checks but is then ignored.
        if (tag_is(bytes, entry, "Comp")) {
            preset.component_state = chunk;
            has_component = true;
        } else if (tag_is(bytes, entry, "Cont")) {
            preset.controller_state = chunk;
        }
    }
    if (!has_component) {
        return base::fail(malformed("component-state chunk is missing"));
    }
    return preset;
}

base::Result<std::vector<std::uint8_t>, Vst3UserPresetError> encode_vst3_user_preset(
    const id::ClassId& class_id, std::span<const std::uint8_t> component_state,
    std::optional<std::span<const std::uint8_t>> controller_state) {
    std::size_t chunks = controller_state ? 2 : 1;
    std::size_t data = component_state.size();
    std::size_t total = 0;
    // Both additions are checked, because a sum that wrapped around would slip under the size
    // limit.
    if (controller_state && __builtin_add_overflow(data, controller_state->size(), &data)) {
        return base::fail(Vst3UserPresetError{Vst3UserPresetError::Kind::TooLarge});
    }
    if (__builtin_add_overflow(kHeaderBytes + kListHeaderBytes + kEntryBytes * chunks, data, &total) ||
        total > kMaxPresetBytes) {
        return base::fail(Vst3UserPresetError{Vst3UserPresetError::Kind::TooLarge});
    }
    std::vector<std::uint8_t> out;
    out.reserve(total);
    out.insert(out.end(), {'V', 'S', 'T', '3'});
    write_le<std::uint32_t>(out, 1);
    // The offsets written below count on 32 characters here, which together with the list offset
    // complete the 48-byte header.
    std::string digits = class_id.text();
    out.insert(out.end(), digits.begin(), digits.end());
    // The list follows the data: with 100 bytes of component state and 20 of controller state it
    // starts at 48 + 120 = 168, and the file has 168 + 8 + 40 = 216 bytes.
    write_le<std::int64_t>(out, static_cast<std::int64_t>(kHeaderBytes + data));
    out.insert(out.end(), component_state.begin(), component_state.end());
    if (controller_state) {
        out.insert(out.end(), controller_state->begin(), controller_state->end());
    }
    out.insert(out.end(), {'L', 'i', 's', 't'});
    write_le<std::int32_t>(out, static_cast<std::int32_t>(chunks));
    out.insert(out.end(), {'C', 'o', 'm', 'p'});
    write_le<std::int64_t>(out, static_cast<std::int64_t>(kHeaderBytes));
    write_le<std::int64_t>(out, static_cast<std::int64_t>(component_state.size()));
    if (controller_state) {
        out.insert(out.end(), {'C', 'o', 'n', 't'});
        write_le<std::int64_t>(out, static_cast<std::int64_t>(kHeaderBytes + component_state.size()));
        write_le<std::int64_t>(out, static_cast<std::int64_t>(controller_state->size()));
    }
    return out;
}

}  // namespace kavlo::user_preset
