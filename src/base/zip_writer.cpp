/*
 * Builds a zip archive strictly front to back, so the sink never has to seek. `ZipWriter::add`
 * checks an entry, compresses it in memory, sends a local header and the data through `emit`, and
 * keeps a `Record` of it. `finish` turns those records into the central directory and must come
 * last. `written_` ties the steps together: it counts the bytes the sink has accepted, and so
 * gives each entry's offset and the directory's. `zip_to_bytes` runs the whole sequence with a
 * sink that appends to a vector.
 */
#include "base/zip_writer.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <new>

#include "base/invariant.h"
#include "base/utf8.h"

namespace base {

namespace {

constexpr std::uint16_t flag_utf8 = 0x0800;
constexpr std::uint16_t version_stored = 10;
constexpr std::uint16_t version_deflated = 20;
// Made by version 2.0 on MS-DOS: the external attributes carry no Unix permission bits.
constexpr std::uint16_t made_by = 20;
constexpr std::uint64_t max_32 = std::numeric_limits<std::uint32_t>::max();

ZipError error(ZipErrorKind kind, std::string detail) {
    return {kind, std::move(detail)};
}

class LittleEndian {
  public:
    LittleEndian& u16(std::uint64_t value) { return put(value, 2); }
    LittleEndian& u32(std::uint64_t value) { return put(value, 4); }
    LittleEndian& text(std::string_view text) {
        bytes_.insert(bytes_.end(), text.begin(), text.end());
        return *this;
    }
    [[nodiscard]] const std::vector<std::uint8_t>& bytes() const { return bytes_; }

  private:
    // Emits the low `width` bytes, lowest first: 0x04034b50 with width 4 becomes 50 4b 03 04.
    // Higher bits are dropped silently, so callers check ranges beforehand.
    LittleEndian& put(std::uint64_t value, int width) {
        for (int i = 0; i < width; ++i) {
            bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
        return *this;
    }
    std::vector<std::uint8_t> bytes_;
};

std::vector<std::uint8_t> deflate_bytes(std::span<const std::uint8_t> data, int level) {
    z_stream stream{};
    // Raw deflate data, as zip stores it: negative window bits leave out the zlib header and trailer.
    if (deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::bad_alloc();
    }
    // With room for the worst case, a single `Z_FINISH` call can consume all input and end the
    // stream, so no loop is needed.
    std::vector<std::uint8_t> out(deflateBound(&stream, static_cast<uLong>(data.size())));
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    int status = ::deflate(&stream, Z_FINISH);
    deflateEnd(&stream);
    invariant(status == Z_STREAM_END, "deflate finishes within its own bound");
    // `avail_out` is the unused tail of the bound, so what remains is the exact compressed length.
    out.resize(out.size() - stream.avail_out);
    return out;
}

bool time_is_representable(const ZipTime& t) {
    return t.year >= 1980 && t.year <= 2107 && t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 &&
           t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 && t.second <= 59;
}

}  // namespace

ZipWriter::ZipWriter(ZipSink sink, ZipWriterOptions options) : sink_(std::move(sink)), options_(options) {
    // Checked before packing, because an out-of-range part would spill into the neighbouring bit
    // field.
    invariant(time_is_representable(options_.time), "a zip time lies between 1980 and 2107");
    invariant(options_.deflate_level >= 1 && options_.deflate_level <= 9, "the deflate level is 1 to 9");
    const ZipTime& t = options_.time;
    // Seconds are halved to fit five bits, so odd ones round down: 13:45:30 packs as 13<<11 |
    // 45<<5 | 15 = 0x6DAF. In the date, the year offset takes the top seven bits, which is why
    // 2107 (127) is the last year.
    dos_time_ = static_cast<std::uint16_t>((t.hour << 11) | (t.minute << 5) | (t.second / 2));
    dos_date_ = static_cast<std::uint16_t>(((t.year - 1980) << 9) | (t.month << 5) | t.day);
}

// A sink error sets `failed_` for good, since part of the archive may already be out; later `add`
// or `finish` calls then break their invariant. `written_` advances only on success.
Result<void, ZipError> ZipWriter::emit(std::span<const std::uint8_t> bytes) {
    if (auto sent = sink_(bytes); !sent) {
        failed_ = true;
        return fail(error(ZipErrorKind::Io, std::move(sent).error()));
    }
    written_ += bytes.size();
    return {};
}

Result<void, ZipError> ZipWriter::add(std::string_view name, std::span<const std::uint8_t> data,
                                      ZipCompression compression) {
    invariant(!finished_ && !failed_, "entries are added to an open, healthy zip writer");
    // The checks from here to the 4 GiB test send nothing and leave `failed_` unset, so the writer
    // stays usable after a refusal. The length limit is what the header's 16-bit name field can
    // hold.
    if (name.empty() || !is_valid_utf8(name) || name.size() > 0xFFFF) {
        return fail(error(ZipErrorKind::InvalidName, "an entry name must be UTF-8 text of 1 to 65535 bytes"));
    }
    if (names_.contains(name)) {
        return fail(error(ZipErrorKind::DuplicateName,
                          "the archive already holds an entry named \"" + std::string(name) + "\""));
    }
    if (records_.size() == 0xFFFF) {
        return fail(error(ZipErrorKind::TooManyEntries, "an archive holds at most 65535 entries"));
    }
    if (data.size() > max_32) {
        return fail(error(ZipErrorKind::ArchiveTooLarge, "the entry \"" + std::string(name) + "\" is over 4 GiB"));
    }
    // `stored` views either the caller's data or `deflated`, which therefore has to live until the
    // second `emit`.
    std::vector<std::uint8_t> deflated;
    std::span<const std::uint8_t> stored = data;
    if (compression == ZipCompression::Deflated) {
        deflated = deflate_bytes(data, options_.deflate_level);
        stored = deflated;
    }
    // 30 is the size of the local header without its name. The sum is 64-bit and cannot wrap here,
    // and passing the test means `written_` fits the record's 32-bit offset.
    if (written_ + 30 + name.size() + stored.size() > max_32) {
        return fail(
            error(ZipErrorKind::ArchiveTooLarge, "the archive would pass 4 GiB at \"" + std::string(name) + "\""));
    }
    // ASCII bytes mean the same in code page 437 and UTF-8, so the flag is set only for other
    // names.
    bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // The CRC and `size` describe the uncompressed data. `written_` is read before the header goes
    // out, so it is the offset of that header.
    Record record{std::string(name),
                  static_cast<std::uint16_t>(compression == ZipCompression::Deflated ? 8 : 0),
                  static_cast<std::uint32_t>(::crc32(0, data.data(), static_cast<uInt>(data.size()))),
                  static_cast<std::uint32_t>(stored.size()),
                  static_cast<std::uint32_t>(data.size()),
                  static_cast<std::uint32_t>(written_)};
    LittleEndian header;
    header.u32(0x04034b50)
        .u16(record.method == 8 ? version_deflated : version_stored)
        .u16(ascii ? 0 : flag_utf8)
        .u16(record.method)
        .u16(dos_time_)
        .u16(dos_date_)
        .u32(record.crc)
        .u32(record.compressed_size)
        .u32(record.size)
        .u16(name.size())
        .u16(0)
        .text(name);
    TRY(emit(header.bytes()));
    TRY(emit(stored));
    // Recorded only once both writes succeeded, and before `record` is moved from, because the set
    // copies its name.
    names_.insert(record.name);
    records_.push_back(std::move(record));
    return {};
}

Result<void, ZipError> ZipWriter::finish() {
    invariant(!finished_ && !failed_, "a zip writer finishes once, after its entries were written");
    // Taken before the directory is sent, as `emit` moves `written_` on.
    std::uint64_t directory_offset = written_;
    LittleEndian directory;
    for (const Record& r : records_) {
        bool ascii =
            std::all_of(r.name.begin(), r.name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        directory.u32(0x02014b50)
            .u16(made_by)
            .u16(r.method == 8 ? version_deflated : version_stored)
            .u16(ascii ? 0 : flag_utf8)
            .u16(r.method)
            .u16(dos_time_)
            .u16(dos_date_)
            .u32(r.crc)
            .u32(r.compressed_size)
            .u32(r.size)
            .u16(r.name.size())
            .u16(0)  // extra field
            .u16(0)  // comment
            .u16(0)  // disk
            .u16(0)  // internal attributes
            .u32(0)  // external attributes
            .u32(r.offset)
            .text(r.name);
    }
    std::uint64_t directory_size = directory.bytes().size();
    // 22 is the length of the end record, which is appended to the same buffer below.
    if (directory_offset + directory_size + 22 > max_32) {
        return fail(error(ZipErrorKind::ArchiveTooLarge, "the archive's directory would pass 4 GiB"));
    }
    directory.u32(0x06054b50)
        .u16(0)
        .u16(0)
        .u16(records_.size())
        .u16(records_.size())
        .u32(directory_size)
        .u32(directory_offset)
        .u16(0);
    TRY(emit(directory.bytes()));
    finished_ = true;
    return {};
}

Result<std::vector<std::uint8_t>, ZipError> zip_to_bytes(
    std::span<const std::pair<std::string, std::vector<std::uint8_t>>> entries, ZipCompression compression,
    ZipWriterOptions options) {
    std::vector<std::uint8_t> out;
    ZipWriter writer(
        [&out](std::span<const std::uint8_t> bytes) -> Result<void, std::string> {
            out.insert(out.end(), bytes.begin(), bytes.end());
            return {};
        },
        options);
    // The first failure returns early and the partly filled `out` is discarded. A repeated name in
    // `entries` is such a failure.
    for (const auto& [name, data] : entries) {
        TRY(writer.add(name, data, compression));
    }
    TRY(writer.finish());
    return out;
}

}  // namespace base
