/*
 * Reads zip archives from memory or from a file through one random-access source. Opening finds
 * the end record, walks the central directory into two tables that share an index, and then checks
 * each local header and refuses overlapping entries. Entries are read by index as a stream of
 * pieces, stored or deflated, and the limits are charged as bytes come out, because the sizes an
 * archive declares need not be true. Readers of one archive share a running total of inflated
 * bytes. An entry's length and CRC-32 are checked only when a read reaches its end and returns 0.
 */
#include "base/zip_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <map>

#include "base/invariant.h"
#include "base/utf8.h"

namespace base {

namespace detail {

/// Random access to the archive's bytes.
class ZipSource {
  public:
    // Virtual because the archive deletes its source through this base type; the file source
    // closes its descriptor in its destructor.
    virtual ~ZipSource() = default;
    [[nodiscard]] virtual std::uint64_t size() const = 0;
    /// Fills `out` from `offset`; the caller has checked that the range lies inside the archive.
    virtual Result<void, ZipError> read_at(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
};

// What reading needs to know about an entry beyond its public description. Element i of the
// location table belongs to element i of the entry table, so both must grow together and keep the
// same order.
struct ZipEntryLocation {
    std::uint64_t header_offset = 0;
    std::optional<std::uint64_t> data_offset;  // none when the local header is broken
    std::uint16_t flags = 0;
};

}  // namespace detail

namespace {

using detail::ZipEntryLocation;
using detail::ZipSource;

// Signatures are compared as little-endian numbers, so 0x04034b50 matches the bytes 50 4B 03 04 in
// the archive.
constexpr std::uint32_t local_header_signature = 0x04034b50;
constexpr std::uint32_t central_header_signature = 0x02014b50;
constexpr std::uint32_t end_signature = 0x06054b50;
constexpr std::uint32_t zip64_end_signature = 0x06064b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
// The record sizes count only the fixed part; names, extra fields and comments follow it and have
// their lengths stored inside it.
constexpr std::size_t end_record_size = 22;
constexpr std::size_t zip64_locator_size = 20;
constexpr std::size_t zip64_end_record_size = 56;
constexpr std::size_t central_header_size = 46;
constexpr std::size_t local_header_size = 30;
constexpr std::uint16_t flag_encrypted = 0x0001;
constexpr std::uint16_t flag_utf8 = 0x0800;
// Serves both as the most compressed input held at once and as the step in which a whole entry is
// read into memory.
constexpr std::size_t piece_size = 65'536;

// Code page 437, the zip format's text encoding for names not marked as UTF-8: code points of bytes 0x80 to 0xFF.
constexpr std::array<char16_t, 128> code_page_437 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

ZipError error(ZipErrorKind kind, std::string detail) {
    return {kind, std::move(detail)};
}

ZipError damaged(std::string detail) {
    return error(ZipErrorKind::Damaged, std::move(detail));
}

std::string quoted(const ZipEntry& entry) {
    return "\"" + entry.name.value_or(utf8_lossy(entry.raw_name)) + "\"";
}

// Builds the number from its highest byte down: the bytes 34 12 with width 2 give 0x12, then
// 0x1200 | 0x34 = 0x1234. The caller must make sure that `at + width` lies inside `bytes` and that
// the width is at most 8, since nothing is checked here.
std::uint64_t little_endian(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;) {
        value = (value << 8) | bytes[at + i];
    }
    return value;
}

// Only a name marked as UTF-8 can fail to decode, and the result is then empty. A name without the
// mark always decodes, because every byte value has a character.
std::optional<std::string> decode_name(const std::string& raw, std::uint16_t flags) {
    if ((flags & flag_utf8) != 0) {
        if (!is_valid_utf8(raw)) {
            return std::nullopt;
        }
        return raw;
    }
    std::string text;
    text.reserve(raw.size());
    for (char c : raw) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            text.push_back(c);
        } else {
            // The table starts at byte 0x80, so byte 0x81 takes element 1, which is 0x00FC.
            append_utf8(text, code_page_437[byte - 0x80]);
        }
    }
    return text;
}

// Holds a view and no copy, so the caller's bytes must stay alive and unchanged for as long as the
// archive and its entry readers are used.
class MemorySource final : public ZipSource {
  public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    [[nodiscard]] std::uint64_t size() const override { return bytes_.size(); }
    Result<void, ZipError> read_at(std::uint64_t offset, std::span<std::uint8_t> out) override {
        // An empty read (an archive without entries has an empty directory) copies nothing: its span may be null.
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
        return {};
    }

  private:
    std::span<const std::uint8_t> bytes_;
};

// Owns the descriptor from construction on and closes it when destroyed. Copying is deleted
// because two owners would close the same descriptor twice. The size is the one taken at opening
// and is not refreshed.
class FileSource final : public ZipSource {
  public:
    FileSource(int fd, std::uint64_t size, std::string path) : fd_(fd), size_(size), path_(std::move(path)) {}
    ~FileSource() override { ::close(fd_); }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    [[nodiscard]] std::uint64_t size() const override { return size_; }
    Result<void, ZipError> read_at(std::uint64_t offset, std::span<std::uint8_t> out) override {
        std::size_t done = 0;
        while (done < out.size()) {
            // `pread` takes its own offset, so readers of different entries do not disturb each
            // other through a shared file position. It may return fewer bytes than asked for,
            // hence the loop.
            ssize_t got = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                return fail(error(ZipErrorKind::Io, "could not read " + path_ + ": " + std::strerror(errno)));
            }
            // End of file inside a range that was checked against the size at opening means the
            // file has shrunk; without this case the loop would never end.
            if (got == 0) {
                return fail(error(ZipErrorKind::Io, path_ + " became shorter while it was read"));
            }
            done += static_cast<std::size_t>(got);
        }
        return {};
    }

  private:
    int fd_;
    std::uint64_t size_;
    std::string path_;
};

// The checked way to read a part of the archive whose place comes from the archive itself. Since
// the length cannot exceed the size of the source, a forged length cannot make the buffer larger
// than the archive. A length of 0 at the very end is allowed and gives an empty vector.
Result<std::vector<std::uint8_t>, ZipError> read_range(ZipSource& source, std::uint64_t offset, std::uint64_t length,
                                                       std::string_view what) {
    // Written as a subtraction because `offset + length` could wrap around 64 bits and pass; the
    // first test keeps the subtraction from wrapping.
    if (offset > source.size() || length > source.size() - offset) {
        return fail(damaged(std::string(what) + " lies outside the archive"));
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    TRY(source.read_at(offset, bytes));
    return bytes;
}

// The field order matters: values are filled in by position, and the archive stores the size
// before the offset, while here the offset comes first.
struct Directory {
    std::uint64_t entries = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t end = 0;  // where the records that describe the directory begin
};

// Finds the central directory from the back of the archive: first the end record, then, if a field
// there holds its overflow marker, the zip64 record that replaces it. On success the directory
// lies wholly before the records that describe it, which later steps rely on.
Result<Directory, ZipError> find_directory(ZipSource& source) {
    std::uint64_t size = source.size();
    if (size < end_record_size) {
        return fail(error(ZipErrorKind::NotAnArchive, "the file is too short to be a zip archive"));
    }
    // The end record sits at the very end, after a comment of at most 65,535 bytes.
    std::uint64_t window = std::min<std::uint64_t>(size, end_record_size + 65'535);
    auto tail = TRY(read_range(source, size - window, window, "the end of the archive"));
    std::optional<std::size_t> found;
    // Tries the last possible position first and moves towards the front. With a tail of exactly
    // 22 bytes the counter starts at 1 and only position 0 is tried.
    for (std::size_t at = tail.size() - end_record_size + 1; at-- > 0;) {
        // The signature can also turn up by chance inside the comment, so a match counts only if
        // its own comment length fits into the bytes that remain. Bytes after the comment are
        // tolerated.
        if (little_endian(tail, at, 4) == end_signature &&
            at + end_record_size + little_endian(tail, at + 20, 2) <= tail.size()) {
            found = at;
            break;
        }
    }
    if (!found) {
        return fail(error(ZipErrorKind::NotAnArchive, "no zip end-of-directory record was found"));
    }
    std::size_t at = *found;
    // Turns a position in the tail into one in the archive. For 100,000 bytes the window is
    // 65,557; a record without a comment is found at 65,535, and 100,000 - 65,557 + 65,535 =
    // 99,978, which is 22 bytes before the end.
    std::uint64_t end_offset = size - window + at;
    // These are the number of this disk, the disk where the directory starts, and the entry counts
    // for this disk and for the whole archive. In an archive of one piece both numbers are 0 and
    // the counts agree.
    if (little_endian(tail, at + 4, 2) != 0 || little_endian(tail, at + 6, 2) != 0 ||
        little_endian(tail, at + 8, 2) != little_endian(tail, at + 10, 2)) {
        return fail(error(ZipErrorKind::Unsupported, "archives split over several files are not supported"));
    }
    Directory directory{little_endian(tail, at + 10, 2), little_endian(tail, at + 16, 4),
                        little_endian(tail, at + 12, 4), end_offset};
    // A field filled with ones says that the value did not fit. It can also be a true value, such
    // as exactly 65,535 entries, so a missing locator is no error and the values of the end record
    // then stand.
    bool needs_zip64 = directory.entries == 0xFFFF || directory.offset == 0xFFFFFFFF || directory.size == 0xFFFFFFFF;
    // The locator sits directly before the end record; the size test keeps the subtraction below
    // from wrapping.
    if (needs_zip64 && end_offset >= zip64_locator_size) {
        auto locator = TRY(read_range(source, end_offset - zip64_locator_size, zip64_locator_size, "zip64 locator"));
        if (little_endian(locator, 0, 4) == zip64_locator_signature) {
            std::uint64_t record_offset = little_endian(locator, 8, 8);
            auto record = TRY(read_range(source, record_offset, zip64_end_record_size, "the zip64 end record"));
            if (little_endian(record, 0, 4) != zip64_end_signature) {
                return fail(damaged("the zip64 end record is missing where its locator points"));
            }
            if (little_endian(record, 16, 4) != 0 || little_endian(record, 20, 4) != 0) {
                return fail(error(ZipErrorKind::Unsupported, "archives split over several files are not supported"));
            }
            // The directory must now end before the zip64 record instead of the end record, so
            // `end` moves forward to it.
            directory = {little_endian(record, 32, 8), little_endian(record, 48, 8), little_endian(record, 40, 8),
                         record_offset};
        }
    }
    // Subtracts only after the offset is known not to exceed the end, so 64-bit values from the
    // archive cannot wrap.
    if (directory.offset > directory.end || directory.size > directory.end - directory.offset) {
        return fail(damaged("the central directory lies outside the archive"));
    }
    return directory;
}

// Sizes and offsets that do not fit 32 bits are stored in the zip64 extra field, in this order, each only when the
// 32-bit field holds 0xFFFFFFFF.
Result<void, ZipError> apply_zip64_extra(std::span<const std::uint8_t> extra, ZipEntry& entry,
                                         std::uint64_t& header_offset, bool size_overflows, bool compressed_overflows,
                                         bool offset_overflows) {
    // The extra data is a chain of fields, each with a 2-byte id, a 2-byte length and its content.
    // The scan skips other ids and stops at a field that runs past the data, which matters only if
    // a zip64 value is still needed.
    std::size_t at = 0;
    while (at + 4 <= extra.size()) {
        std::uint64_t id = little_endian(extra, at, 2);
        std::size_t length = little_endian(extra, at + 2, 2);
        if (at + 4 + length > extra.size()) {
            break;
        }
        if (id == 0x0001) {
            std::size_t field = at + 4;
            std::size_t end = field + length;
            // Takes the next 8 bytes and moves on, so calls must follow the stored order. If size
            // and offset overflow but the compressed size does not, a field of 16 bytes gives its
            // first 8 to the size and its last 8 to the offset.
            auto take = [&](std::uint64_t& value) -> Result<void, ZipError> {
                if (field + 8 > end) {
                    return fail(damaged("the zip64 field of " + quoted(entry) + " is too short"));
                }
                value = little_endian(extra, field, 8);
                field += 8;
                return {};
            };
            if (size_overflows) {
                TRY(take(entry.size));
            }
            if (compressed_overflows) {
                TRY(take(entry.compressed_size));
            }
            if (offset_overflows) {
                TRY(take(header_offset));
            }
            return {};
        }
        at += 4 + length;
    }
    if (size_overflows || compressed_overflows || offset_overflows) {
        return fail(damaged("the entry " + quoted(entry) + " needs a zip64 field and has none"));
    }
    return {};
}

// Finds where each entry's data begins, from its local header, and refuses archives whose entries overlap (one
// stored stream counted as many entries is the classic zip bomb). An entry whose local header is broken, names
// another file or points outside the entries' region keeps no data offset: it cannot be opened, the rest can.
Result<void, ZipError> locate_data(ZipSource& source, const Directory& directory, const std::vector<ZipEntry>& entries,
                                   std::vector<ZipEntryLocation>& locations) {
    // The bytes an entry occupies, from the start of its local header to the end of its data, with
    // the entry's index kept because sorting changes the order.
    struct Extent {
        std::uint64_t begin;
        std::uint64_t end;
        std::size_t index;
    };
    std::vector<Extent> extents;
    extents.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ZipEntry& entry = entries[i];
        ZipEntryLocation& location = locations[i];
        std::uint64_t header = location.header_offset;
        // The local header must lie wholly before the directory. Testing `header >
        // directory.offset` first keeps the subtraction from wrapping.
        if (header > directory.offset || directory.offset - header < local_header_size) {
            continue;
        }
        auto fixed = TRY(read_range(source, header, local_header_size, "a local header"));
        if (little_endian(fixed, 0, 4) != local_header_signature) {
            continue;
        }
        std::uint64_t name_length = little_endian(fixed, 26, 2);
        std::uint64_t extra_length = little_endian(fixed, 28, 2);
        // Uses the lengths in the local header, because its extra field may differ in length from
        // the one in the directory. With a header at 0, a name of 5 bytes and no extra field, the
        // data begins at 0 + 30 + 5 = 35.
        std::uint64_t data = header + local_header_size + name_length + extra_length;
        if (data > directory.offset || entry.compressed_size > directory.offset - data ||
            name_length != entry.raw_name.size()) {
            continue;
        }
        // The name lengths are already known to be equal; comparing the bytes ties the local
        // header to this very entry.
        auto name = TRY(read_range(source, header + local_header_size, name_length, "a local header"));
        if (!std::equal(name.begin(), name.end(), entry.raw_name.begin(), entry.raw_name.end(),
                        [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); })) {
            continue;
        }
        location.data_offset = data;
        extents.push_back({header, data + entry.compressed_size, i});
    }
    // After sorting by start, comparing neighbours is enough, as each extent must end before the
    // next begins. An entry covering 0 to 45 allows the next to start at 45 but not at 40. Two
    // entries with the same header also collide, since an extent is at least 30 bytes long.
    std::sort(extents.begin(), extents.end(), [](const Extent& a, const Extent& b) { return a.begin < b.begin; });
    for (std::size_t i = 1; i < extents.size(); ++i) {
        if (extents[i].begin < extents[i - 1].end) {
            return fail(damaged("the entries " + quoted(entries[extents[i - 1].index]) + " and " +
                                quoted(entries[extents[i].index]) + " overlap"));
        }
    }
    return {};
}

}  // namespace

// --- Entry reading ---------------------------------------------------------------------------------------------

struct ZipEntryReader::State {
    // Borrowed from the archive, so an entry reader must not outlive it. Moving the archive is
    // harmless, because the source stays at its place on the heap.
    ZipSource* source = nullptr;
    ZipLimits limits;
    // Shared with the archive and its other entry readers, so the archive limit covers all reads
    // together. Reading the same entry twice counts twice: with a limit of 100 bytes, the second
    // read of a 60-byte entry fails.
    std::shared_ptr<std::uint64_t> inflated_total;
    ZipEntry entry;
    std::uint64_t next_input = 0;  // offset of the next stored byte to read
    std::uint64_t input_left = 0;  // stored bytes not yet read
    std::uint64_t produced = 0;
    std::uint32_t crc = 0;
    // Set only once zlib has initialised the stream, so that the destructor ends the stream
    // exactly when there is one to end.
    bool inflating = false;
    bool stream_ended = false;
    bool finished = false;
    z_stream stream{};
    std::vector<std::uint8_t> input;

    ~State() {
        if (inflating) {
            inflateEnd(&stream);
        }
    }

    // Charges bytes already written to the caller's buffer, so a limit can be overrun by at most
    // one read before it is reported. Reaching a limit exactly is allowed.
    Result<void, ZipError> count(std::size_t bytes) {
        produced += bytes;
        *inflated_total += bytes;
        if (produced > limits.max_entry_bytes) {
            return fail(error(ZipErrorKind::EntryTooLarge, "the entry " + quoted(entry) + " inflates to more than " +
                                                               std::to_string(limits.max_entry_bytes) + " bytes"));
        }
        if (*inflated_total > limits.max_archive_bytes) {
            return fail(error(ZipErrorKind::ArchiveTooLarge, "the archive inflates to more than " +
                                                                 std::to_string(limits.max_archive_bytes) + " bytes"));
        }
        // Guards the multiplication below. If the product does not fit 64 bits, no count of
        // produced bytes could exceed it, so skipping the check loses nothing; the maximum with 1
        // avoids a division by zero.
        bool ratio_fits_64_bits = entry.compressed_size <= std::numeric_limits<std::uint64_t>::max() /
                                                               std::max<std::uint64_t>(limits.max_ratio, 1);
        // With a ratio of 100 and 1,000 stored bytes, the entry fails once it passes 100,000
        // bytes, provided it is also above the floor. The floor lets small entries that compress
        // very well through.
        if (produced > limits.ratio_floor && ratio_fits_64_bits &&
            produced > entry.compressed_size * limits.max_ratio) {
            return fail(error(ZipErrorKind::RatioTooHigh, "the entry " + quoted(entry) + " inflates to more than " +
                                                              std::to_string(limits.max_ratio) +
                                                              " times its stored size"));
        }
        return {};
    }

    // Compares what really came out with the directory's claims. `finished` is set only on
    // success, so a reader that failed here does not report a clean end on the next call.
    Result<void, ZipError> verify() {
        if (produced != entry.size) {
            return fail(damaged("the entry " + quoted(entry) + " holds " + std::to_string(produced) +
                                " bytes but the directory says " + std::to_string(entry.size)));
        }
        if (crc != entry.crc32) {
            return fail(
                error(ZipErrorKind::ChecksumMismatch, "the entry " + quoted(entry) + " fails its CRC-32 check"));
        }
        finished = true;
        return {};
    }

    // Returns 0 once no stored bytes are left, which `read` takes as the end of the entry.
    Result<std::size_t, ZipError> read_stored(std::span<std::uint8_t> out) {
        std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), input_left));
        TRY(source->read_at(next_input, out.first(length)));
        next_input += length;
        input_left -= length;
        return length;
    }

    // Inflates until the buffer is full or the stream ends. zlib keeps its state between calls,
    // and unread input stays in `input`, which therefore must not change until all of it is
    // consumed.
    Result<std::size_t, ZipError> read_deflated(std::span<std::uint8_t> out) {
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size(), std::numeric_limits<uInt>::max()));
        while (stream.avail_out > 0 && !stream_ended) {
            if (stream.avail_in == 0) {
                if (input_left == 0) {
                    return fail(damaged("the compressed data of " + quoted(entry) + " ends too early"));
                }
                // Takes the compressed data in steps, so memory use does not grow with the entry:
                // 150,000 bytes arrive as 65,536, 65,536 and 18,928.
                std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(piece_size, input_left));
                input.resize(length);
                TRY(source->read_at(next_input, input));
                next_input += length;
                input_left -= length;
                // Set anew after each refill, since resizing the vector may have moved its
                // storage.
                stream.next_in = input.data();
                stream.avail_in = static_cast<uInt>(length);
            }
            int status = ::inflate(&stream, Z_NO_FLUSH);
            if (status == Z_STREAM_END) {
                stream_ended = true;
            } else if (status == Z_BUF_ERROR && stream.avail_in == 0) {
                continue;
            } else if (status != Z_OK) {
                return fail(damaged("the compressed data of " + quoted(entry) + " is broken" +
                                    (stream.msg != nullptr ? std::string(": ") + stream.msg : std::string())));
            }
        }
        return out.size() - stream.avail_out;
    }

    // Returns the number of bytes written, and 0 at the end of the entry. An empty buffer also
    // gives 0 but checks nothing, so callers need a non-empty one and must read up to the 0 to
    // have length and checksum verified; the pieces handed out before that are unverified.
    Result<std::size_t, ZipError> read(std::span<std::uint8_t> out) {
        if (finished || out.empty()) {
            return 0;
        }
        std::size_t length =
            TRY(entry.method == static_cast<std::uint16_t>(ZipMethod::Stored) ? read_stored(out) : read_deflated(out));
        if (length == 0) {
            TRY(verify());
            return 0;
        }
        crc = static_cast<std::uint32_t>(::crc32(crc, out.data(), static_cast<uInt>(length)));
        TRY(count(length));
        return length;
    }
};

// The state lives on the heap so that moving the reader leaves the z_stream in place; zlib's
// internal state points back to it.
ZipEntryReader::ZipEntryReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here because destroying the `unique_ptr` needs the complete `State` type.
ZipEntryReader::~ZipEntryReader() = default;
ZipEntryReader::ZipEntryReader(ZipEntryReader&&) noexcept = default;
ZipEntryReader& ZipEntryReader::operator=(ZipEntryReader&&) noexcept = default;

Result<std::size_t, ZipError> ZipEntryReader::read(std::span<std::uint8_t> out) {
    return state_->read(out);
}

// --- The archive -----------------------------------------------------------------------------------------------

ZipReader::ZipReader(std::unique_ptr<ZipSource> source, const ZipLimits& limits)
    : source_(std::move(source)), limits_(limits), inflated_total_(std::make_shared<std::uint64_t>(0)) {}
// Defaulted here, where the source type is complete, as deleting it requires.
ZipReader::~ZipReader() = default;
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;

Result<ZipReader, ZipError> ZipReader::open_bytes(std::span<const std::uint8_t> bytes, const ZipLimits& limits) {
    ZipReader reader(std::make_unique<MemorySource>(bytes), limits);
    TRY(reader.read_directory());
    return reader;
}

// Until the source object exists, each failure path has to close the descriptor itself; afterwards
// the source owns it, also when reading the directory fails.
Result<ZipReader, ZipError> ZipReader::open_file(const std::filesystem::path& path, const ZipLimits& limits) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return fail(error(ZipErrorKind::Io, "could not open " + path.string() + ": " + std::strerror(errno)));
    }
    struct stat info {};
    // Only a regular file has a fixed size and can be read at arbitrary offsets, so directories,
    // pipes and devices are refused.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return fail(error(ZipErrorKind::Io, path.string() + " is not a readable file"));
    }
    ZipReader reader(std::make_unique<FileSource>(fd, static_cast<std::uint64_t>(info.st_size), path.string()), limits);
    TRY(reader.read_directory());
    return reader;
}

// Fills both tables in directory order and checks each record before using its fields. The entry
// limit is tested before the directory is loaded, so an excessive count costs only the reads at
// the end of the archive.
Result<void, ZipError> ZipReader::read_directory() {
    Directory directory = TRY(find_directory(*source_));
    if (directory.entries > limits_.max_entries) {
        return fail(error(ZipErrorKind::TooManyEntries, "the archive holds " + std::to_string(directory.entries) +
                                                            " entries; the limit is " +
                                                            std::to_string(limits_.max_entries)));
    }
    auto records = TRY(read_range(*source_, directory.offset, directory.size, "the central directory"));
    std::span<const std::uint8_t> bytes(records);
    // Each directory record takes at least 46 bytes, which bounds what the declared count may reserve.
    std::size_t expected = static_cast<std::size_t>(std::min<std::uint64_t>(directory.entries, bytes.size() / 46));
    entries_.reserve(expected);
    locations_.reserve(expected);
    // Holds decoded names, so the same name written once in code page 437 and once in UTF-8 still
    // counts as a duplicate.
    std::map<std::string, std::size_t, std::less<>> names;
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < directory.entries; ++i) {
        // `at` never passes the end, because each record's full length is checked before stepping
        // over it; the subtraction therefore cannot wrap.
        if (bytes.size() - at < central_header_size || little_endian(bytes, at, 4) != central_header_signature) {
            return fail(damaged("directory record " + std::to_string(i + 1) + " is missing or broken"));
        }
        std::size_t name_length = little_endian(bytes, at + 28, 2);
        std::size_t extra_length = little_endian(bytes, at + 30, 2);
        std::size_t comment_length = little_endian(bytes, at + 32, 2);
        if (bytes.size() - at - central_header_size < name_length + extra_length + comment_length) {
            return fail(damaged("directory record " + std::to_string(i + 1) + " runs past the directory"));
        }
        if (name_length > limits_.max_name_bytes) {
            return fail(error(ZipErrorKind::NameTooLong, "entry " + std::to_string(i + 1) + " has a name of " +
                                                             std::to_string(name_length) + " bytes; the limit is " +
                                                             std::to_string(limits_.max_name_bytes)));
        }
        ZipEntry entry;
        ZipEntryLocation location;
        location.flags = static_cast<std::uint16_t>(little_endian(bytes, at + 8, 2));
        entry.method = static_cast<std::uint16_t>(little_endian(bytes, at + 10, 2));
        entry.encrypted = (location.flags & flag_encrypted) != 0;
        entry.crc32 = static_cast<std::uint32_t>(little_endian(bytes, at + 16, 4));
        entry.compressed_size = little_endian(bytes, at + 20, 4);
        entry.size = little_endian(bytes, at + 24, 4);
        std::uint64_t disk = little_endian(bytes, at + 34, 2);
        location.header_offset = little_endian(bytes, at + 42, 4);
        entry.raw_name.assign(reinterpret_cast<const char*>(bytes.data() + at + central_header_size), name_length);
        entry.name = decode_name(entry.raw_name, location.flags);
        // The three overflow flags are worked out before the call and passed as values, so
        // replacing the size does not affect whether the other fields are taken.
        TRY(apply_zip64_extra(bytes.subspan(at + central_header_size + name_length, extra_length), entry,
                              location.header_offset, entry.size == 0xFFFFFFFF, entry.compressed_size == 0xFFFFFFFF,
                              location.header_offset == 0xFFFFFFFF));
        // An archive of one piece has disk 0; 0xFFFF is the marker for a number moved to the zip64
        // field and is let through.
        if (disk != 0 && disk != 0xFFFF) {
            return fail(error(ZipErrorKind::Unsupported, "archives split over several files are not supported"));
        }
        // An entry whose name cannot be decoded stays in the table and can be opened by index, but
        // takes no part in the search for duplicates.
        if (entry.name) {
            auto [it, inserted] = names.emplace(*entry.name, i);
            if (!inserted) {
                return fail(error(ZipErrorKind::DuplicateName, "the archive holds two entries named " + quoted(entry)));
            }
        }
        at += central_header_size + name_length + extra_length + comment_length;
        entries_.push_back(std::move(entry));
        locations_.push_back(location);
    }
    // Comes last because the overlap check needs all entries, with their zip64 values already in
    // place.
    return locate_data(*source_, directory, entries_, locations_);
}

// Entries without a decoded name never match, since an empty optional differs from every string.
// Decoded names are unique, so the first match is the only one.
std::optional<std::size_t> ZipReader::find(std::string_view name) const {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].name == name) {
            return i;
        }
    }
    return std::nullopt;
}

// Refuses what cannot be read before any data is touched, then hands a fresh state to the reader.
// An index out of range is a mistake of the caller and not an error of the archive.
Result<ZipEntryReader, ZipError> ZipReader::open(std::size_t index) {
    invariant(index < entries_.size(), "an entry is opened by an index of the directory");
    const ZipEntry& entry = entries_[index];
    const ZipEntryLocation& location = locations_[index];
    if (entry.encrypted) {
        return fail(error(ZipErrorKind::Unsupported, "the entry " + quoted(entry) + " is encrypted"));
    }
    auto method = static_cast<ZipMethod>(entry.method);
    if (method != ZipMethod::Stored && method != ZipMethod::Deflated) {
        return fail(error(ZipErrorKind::Unsupported,
                          "the entry " + quoted(entry) + " uses compression method " + std::to_string(entry.method)));
    }
    if (!location.data_offset) {
        return fail(damaged("the local header of " + quoted(entry) + " is missing or does not match the directory"));
    }
    // Stored data is copied byte for byte, so differing sizes contradict each other.
    if (method == ZipMethod::Stored && entry.size != entry.compressed_size) {
        return fail(damaged("the stored entry " + quoted(entry) + " has different stored and inflated sizes"));
    }
    // An early refusal based on the declared size; the bytes are still counted while reading, as
    // the declaration may be too small.
    if (entry.size > limits_.max_entry_bytes) {
        return fail(error(ZipErrorKind::EntryTooLarge, "the entry " + quoted(entry) + " declares " +
                                                           std::to_string(entry.size) + " bytes; the limit is " +
                                                           std::to_string(limits_.max_entry_bytes)));
    }
    auto state = std::make_unique<ZipEntryReader::State>();
    state->source = source_.get();
    state->limits = limits_;
    state->inflated_total = inflated_total_;
    state->entry = entry;
    state->next_input = *location.data_offset;
    state->input_left = entry.compressed_size;
    if (method == ZipMethod::Deflated) {
        // Raw deflate data: negative window bits tell the library there is no zlib header.
        if (inflateInit2(&state->stream, -MAX_WBITS) != Z_OK) {
            throw std::bad_alloc();
        }
        state->inflating = true;
    }
    return ZipEntryReader(std::move(state));
}

// Lets the result grow with the bytes that really arrive instead of reserving the declared size.
// The vector is returned only after the final read of 0, so its length and checksum have been
// verified; on an error the partial content is dropped.
Result<std::vector<std::uint8_t>, ZipError> ZipReader::read(std::size_t index) {
    ZipEntryReader reader = TRY(open(index));
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> piece(piece_size);
    for (;;) {
        std::size_t length = TRY(reader.read(piece));
        if (length == 0) {
            return bytes;
        }
        bytes.insert(bytes.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(length));
    }
}

}  // namespace base
