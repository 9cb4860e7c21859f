/*
 * Reads presets in two formats and extracts the state a plug-in loads. `preset_component_state`
 * opens and measures the file, then goes by the kind of target: an Audio Unit file is read whole
 * and parsed to compare its component, while for a VST3 container only the header, the chunk list
 * and one chunk are read. Offsets, sizes and counts taken from a file are checked before they are
 * used to read or allocate. Failures come back as a `PresetError`, and no state is kept between
 * calls.
 */
#include "quova/app/presets/preset_readers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <map>
#include <span>

#include "base/text_case.h"
#include "base/unicode.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "base/xml.h"

namespace quova_app_presets {

namespace {

constexpr std::uint64_t header_size = 48;
constexpr std::uint64_t list_header_size = 8;
constexpr std::uint64_t list_entry_size = 20;
constexpr std::uint32_t most_chunks = 64;
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

[[nodiscard]] PresetError damaged(std::string_view detail) {
    return {PresetErrorKind::Damaged, std::string(detail)};
}
[[nodiscard]] PresetError unreadable(int error) {
    return {PresetErrorKind::Unreadable, std::strerror(error)};
}
[[nodiscard]] PresetError other_plugin() {
    return {PresetErrorKind::OtherPlugin, {}};
}

/// Fills `out` from `offset`; false when the file ends first or the read fails.
[[nodiscard]] bool read_exactly(int fd, std::uint64_t offset, std::span<std::uint8_t> out) {
    // `pread` takes a signed offset, so a larger value would turn negative in the cast below.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        return false;
    }
    std::size_t done = 0;
    while (done < out.size()) {
        // One `pread` may return fewer bytes than asked, so the loop continues from `done`. It
        // leaves the descriptor's own position alone, so reads can come in any order. An empty
        // `out` succeeds without a read.
        const ssize_t got = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// Little-endian whatever the host's byte order: the bytes 01 02 00 00 give 0x0201 = 513. The
// caller makes sure that four bytes follow `at`.
[[nodiscard]] std::uint32_t u32_at(std::span<const std::uint8_t> bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value |= static_cast<std::uint32_t>(bytes[at + i]) << (8 * i);
    }
    return value;
}
// Assembled unsigned because shifting into a sign bit is best avoided. A set top bit gives a
// negative result, which callers reject before using it as an offset or size.
[[nodiscard]] std::int64_t i64_at(std::span<const std::uint8_t> bytes, std::size_t at) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        value |= static_cast<std::uint64_t>(bytes[at + i]) << (8 * i);
    }
    return static_cast<std::int64_t>(value);
}
[[nodiscard]] ChunkId id_at(std::span<const std::uint8_t> bytes, std::size_t at) {
    return {static_cast<char>(bytes[at]), static_cast<char>(bytes[at + 1]), static_cast<char>(bytes[at + 2]),
            static_cast<char>(bytes[at + 3])};
}

// An entry is 20 bytes: the id at 0, the offset at 4 and the size at 12. `length` is the size of
// the whole file, and offsets count from its start.
[[nodiscard]] base::Result<Vst3Chunk, PresetError> check_chunk(std::span<const std::uint8_t> entry,
                                                               std::uint64_t length) {
    const std::int64_t offset = i64_at(entry, 4);
    const std::int64_t size = i64_at(entry, 12);
    if (offset < 0) {
        return base::fail(damaged("negative chunk offset"));
    }
    if (size < 0) {
        return base::fail(damaged("negative chunk size"));
    }
    const auto start = static_cast<std::uint64_t>(offset);
    const auto bytes = static_cast<std::uint64_t>(size);
    // Written as a subtraction because `start + bytes` could exceed `length` unnoticed if it
    // wrapped. In a file of 1000 bytes, a chunk at 900 may hold 100 bytes but not 101. An empty
    // chunk exactly at the end passes.
    if (start > length || bytes > length - start) {
        return base::fail(damaged("chunk outside the file"));
    }
    return Vst3Chunk{start, bytes, id_at(entry, 0)};
}

/// A decimal integer from -2^31 to 2^32 - 1 with an optional sign, kept as its low 32 bits.
[[nodiscard]] std::optional<std::uint32_t> component_code(std::string_view text) {
    text = base::trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    constexpr std::uint64_t largest = std::numeric_limits<std::uint32_t>::max();
    constexpr std::uint64_t most_negative = 2'147'483'648ULL;
    std::uint64_t magnitude = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so `magnitude` is at most 2^32 - 1 before the next
        // multiplication by ten and cannot overflow 64 bits, however long the text is.
        if (magnitude > largest) {
            return std::nullopt;
        }
    }
    if (negative) {
        if (magnitude > most_negative) {
            return std::nullopt;
        }
        // Unsigned subtraction wraps, which gives the two's complement bits: "-1" becomes
        // 0xFFFFFFFF, the same code as "4294967295".
        return static_cast<std::uint32_t>(0 - magnitude);
    }
    return static_cast<std::uint32_t>(magnitude);
}

/// The values of a property list dictionary by key; the first occurrence of a key wins.
class PlistDictionary {
  public:
    // Pairs each key with the element right after it. A key followed by another key is dropped,
    // and a value with no key before it is ignored.
    explicit PlistDictionary(base::XmlNode dict) {
        std::optional<std::string_view> pending;
        for (base::XmlNode child : dict.elements()) {
            if (child.name() == "key") {
                pending = child.text();
                continue;
            }
            if (pending) {
                // `try_emplace` leaves an existing entry alone, which is what makes the first
                // occurrence win.
                values_.try_emplace(std::string(*pending), child);
                pending.reset();
            }
        }
    }

    // An absent key gives an empty node, which callers test as false.
    [[nodiscard]] base::XmlNode value(std::string_view key) const {
        const auto found = values_.find(key);
        return found == values_.end() ? base::XmlNode{} : found->second;
    }

  private:
    std::map<std::string, base::XmlNode, std::less<>> values_;
};

// An absent key and a value that is not an integer element give the same error. An integer element
// without text is read as "", which `component_code` refuses.
[[nodiscard]] base::Result<std::uint32_t, PresetError> read_code(const PlistDictionary& dict, std::string_view key) {
    const base::XmlNode value = dict.value(key);
    if (!value || value.name() != "integer") {
        return base::fail(damaged("missing component code"));
    }
    const auto code = component_code(value.text().value_or(""));
    if (!code) {
        return base::fail(damaged("invalid component code"));
    }
    return *code;
}

// The dictionary may be the root itself or lie below it, as in a plist element. The loop returns
// on its first pass, so later dictionaries are not looked at. An empty node means there is none.
[[nodiscard]] base::XmlNode top_level_dictionary(const base::XmlDocument& document) {
    const base::XmlNode root = document.root();
    if (!root) {
        return {};
    }
    if (root.name() == "dict") {
        return root;
    }
    for (base::XmlNode dict : root.descendant_elements("dict")) {
        return dict;
    }
    return {};
}

/// The bytes of an open file measured at `length`; a file that shrank meanwhile gives what is left.
[[nodiscard]] base::Result<std::vector<std::uint8_t>, PresetError> read_to_end(int fd, std::uint64_t length) {
    // Allocates `length` bytes up front, so the caller must have limited it first. Bytes added to
    // the file after it was measured are not read.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return base::fail(unreadable(errno));
        }
        if (got == 0) {
            bytes.resize(done);  // the file shrank while it was read
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return bytes;
}

[[nodiscard]] bool has_extension(const std::filesystem::path& path, std::string_view wanted) {
    const std::string extension = path.extension().string();
    // The extension includes its dot, so a size below two means none, or a bare dot as in "name.".
    if (extension.size() < 2 || !base::is_valid_utf8(extension)) {
        return false;
    }
    return base::equal_ignoring_ascii_case(std::string_view(extension).substr(1), wanted);
}

}  // namespace

std::string PresetError::display() const {
    switch (kind) {
        case PresetErrorKind::Unreadable:
            return "could not read the preset: " + detail;
        case PresetErrorKind::Damaged:
            return "the preset is damaged (" + detail + ")";
        case PresetErrorKind::Unsupported:
            return "unsupported preset (" + detail + ")";
        case PresetErrorKind::TooLarge:
            return "the preset is too large";
        case PresetErrorKind::OtherPlugin:
            return "the preset belongs to another plug-in";
    }
    return {};
}

// The 48-byte header holds the signature at 0, the version at 4, 32 characters of class id at 8
// and the chunk list's offset at 40. Each step relies on the one before, and a single bad entry
// rejects the whole container.
base::Result<Vst3PresetLayout, PresetError> read_vst3_layout(int fd, std::uint64_t length) {
    std::array<std::uint8_t, header_size> header{};
    if (length < header_size || !read_exactly(fd, 0, header)) {
        return base::fail(damaged("truncated header"));
    }
    if (id_at(header, 0) != ChunkId{'V', 'S', 'T', '3'}) {
        return base::fail(damaged("missing VST3 signature"));
    }
    // Compared as signed, so zero and values with the top bit set are refused: 0xFFFFFFFF counts
    // as -1.
    if (static_cast<std::int32_t>(u32_at(header, 4)) < 1) {
        return base::fail(damaged("invalid format version"));
    }
    const std::string_view class_text(reinterpret_cast<const char*>(header.data() + 8), 32);
    const auto target = base::is_valid_utf8(class_text) ? PresetTarget::vst3(class_text) : std::nullopt;
    if (!target) {
        return base::fail(damaged("invalid class id"));
    }
    const std::int64_t list_offset = i64_at(header, 40);
    if (list_offset < 0) {
        return base::fail(damaged("negative chunk-list offset"));
    }
    const auto list_at = static_cast<std::uint64_t>(list_offset);
    // The middle test keeps the subtraction from wrapping. In a file of 100 bytes the list may
    // start at 92, leaving just its 8-byte header, but not at 93.
    if (list_at < header_size || list_at > length || length - list_at < list_header_size) {
        return base::fail(damaged("chunk list outside the file"));
    }
    std::array<std::uint8_t, list_header_size> list_header{};
    if (!read_exactly(fd, list_at, list_header)) {
        return base::fail(damaged("truncated chunk list"));
    }
    if (id_at(list_header, 0) != ChunkId{'L', 'i', 's', 't'}) {
        return base::fail(damaged("missing chunk list"));
    }
    const std::uint32_t count = u32_at(list_header, 4);
    if (count > most_chunks) {
        return base::fail(damaged("implausible chunk count"));
    }
    // The count limit above keeps this to 64 * 20 = 1280 bytes. Whether the entries fit in the
    // file is left to the read, which fails at the end of the file. A count of zero gives a layout
    // without chunks.
    std::vector<std::uint8_t> entries(count * list_entry_size);
    if (!read_exactly(fd, list_at + list_header_size, entries)) {
        return base::fail(damaged("truncated chunk list"));
    }
    Vst3PresetLayout layout{*target, {}};
    layout.chunks.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::span<const std::uint8_t> entry(entries.data() + i * list_entry_size, list_entry_size);
        layout.chunks.push_back(TRY(check_chunk(entry, length)));
    }
    return layout;
}

base::Result<std::vector<std::uint8_t>, PresetError> read_chunk(int fd, std::uint64_t offset, std::uint64_t size,
                                                                std::uint64_t limit) {
    // Tested before the buffer is allocated, so an oversized claim costs no memory.
    if (size > limit) {
        return base::fail(PresetError{PresetErrorKind::TooLarge, {}});
    }
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        return base::fail(unreadable(EINVAL));
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (!read_exactly(fd, offset, bytes)) {
        return base::fail(damaged("truncated chunk"));
    }
    return bytes;
}

// The binary form is recognised first so that it is reported as unsupported rather than as damaged
// text. All three component codes are required, but a missing, blank or non-string name just
// leaves `name` empty.
base::Result<AudioUnitPresetInfo, PresetError> parse_aupreset(std::string_view bytes) {
    if (bytes.starts_with("bplist")) {
        return base::fail(PresetError{PresetErrorKind::Unsupported, "binary property list"});
    }
    if (!base::is_valid_utf8(bytes)) {
        return base::fail(damaged("not UTF-8"));
    }
    // The mark is valid UTF-8 and passes the check above, so it is removed here before parsing.
    // The loop also takes off repeated marks.
    while (bytes.starts_with(byte_order_mark)) {
        bytes.remove_prefix(byte_order_mark.size());
    }
    const auto document = base::XmlDocument::parse(bytes);
    if (!document) {
        return base::fail(damaged("not a property list"));
    }
    const base::XmlNode dict_node = top_level_dictionary(*document);
    if (!dict_node) {
        return base::fail(damaged("no top-level dictionary"));
    }
    const PlistDictionary dict(dict_node);
    const std::uint32_t type = TRY(read_code(dict, "type"));
    const std::uint32_t subtype = TRY(read_code(dict, "subtype"));
    const std::uint32_t manufacturer = TRY(read_code(dict, "manufacturer"));
    AudioUnitPresetInfo info{PresetTarget::audio_unit(type, subtype, manufacturer), std::nullopt};
    if (const base::XmlNode name = dict.value("name"); name && name.name() == "string") {
        const std::string_view text = base::trim(name.text().value_or(""));
        if (!text.empty()) {
            info.name = std::string(text);
        }
    }
    return info;
}

base::Result<std::vector<std::uint8_t>, PresetError> preset_component_state(const std::filesystem::path& path,
                                                                            const PresetTarget& target) {
    // Measuring and reading go through this one descriptor, so both concern the same file even if
    // `path` is replaced meanwhile.
    const base::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) {
        return base::fail(unreadable(errno));
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        return base::fail(unreadable(errno));
    }
    const auto length = static_cast<std::uint64_t>(status.st_size);
    // Covers both formats, and limits what `read_to_end` allocates below.
    if (length > preset_file_limit) {
        return base::fail(PresetError{PresetErrorKind::TooLarge, {}});
    }
    if (const auto* component = std::get_if<AudioUnitPresetComponent>(&target.plugin)) {
        if (!has_extension(path, "aupreset")) {
            return base::fail(other_plugin());
        }
        std::vector<std::uint8_t> bytes = TRY(read_to_end(file.get(), length));
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        const AudioUnitPresetInfo info = TRY(parse_aupreset(text));
        // The extension only tells the format. The codes inside the file decide which component it
        // belongs to.
        if (info.target != PresetTarget{*component}) {
            return base::fail(other_plugin());
        }
        return bytes;
    }
    // `std::get` throws if the target holds anything but a VST3 class here.
    const auto& wanted = std::get<Vst3PresetClass>(target.plugin);
    if (!has_extension(path, "vstpreset")) {
        return base::fail(other_plugin());
    }
    const Vst3PresetLayout layout = TRY(read_vst3_layout(file.get(), length));
    // Class ids are hexadecimal text, so the same id may differ in letter case.
    if (!base::equal_ignoring_ascii_case(std::get<Vst3PresetClass>(layout.target.plugin).class_id, wanted.class_id)) {
        return base::fail(other_plugin());
    }
    for (const Vst3Chunk& chunk : layout.chunks) {
        // The first matching chunk is used. Its size was checked against the file's length, which
        // is already within the limit passed here.
        if (chunk.id == component_chunk_id) {
            return read_chunk(file.get(), chunk.offset, chunk.size, preset_file_limit);
        }
    }
    return base::fail(damaged("no component state"));
}

}  // namespace quova_app_presets
