// A deterministic zip writer: the same entries give the same bytes. Each entry is stored or deflated, carries a
// fixed modification time (1980-01-01 00:00:00 unless set) and no permission bits, and the archive has no comment.
// Entries go to the sink as they are added; only the directory is kept until `finish`.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/zip_error.h"

namespace base {

enum class ZipCompression { Stored, Deflated };

/// A time as the zip format holds it: local time to two seconds, years 1980 to 2107.
struct ZipTime {
    int year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

struct ZipWriterOptions {
    ZipTime time;           // the modification time of every entry
    int deflate_level = 6;  // 1 (fastest) to 9 (smallest)
};

/// Receives the archive's bytes in order; an error text stops the writer.
using ZipSink = std::function<Result<void, std::string>(std::span<const std::uint8_t>)>;

class ZipWriter {
  public:
    explicit ZipWriter(ZipSink sink, ZipWriterOptions options = {});

    /// Adds one entry under a UTF-8 name, which must be new to the archive and not empty. Archives over 4 GiB or
    /// with more than 65,535 entries are refused rather than written in the zip64 form.
    Result<void, ZipError> add(std::string_view name, std::span<const std::uint8_t> data,
                               ZipCompression compression = ZipCompression::Deflated);
    /// Writes the central directory and the end record. Nothing may be added afterwards.
    Result<void, ZipError> finish();

  private:
    struct Record {
        std::string name;
        std::uint16_t method;
        std::uint32_t crc;
        std::uint32_t compressed_size;
        std::uint32_t size;
        std::uint32_t offset;
    };

    Result<void, ZipError> emit(std::span<const std::uint8_t> bytes);

    ZipSink sink_;
    ZipWriterOptions options_;
    std::uint16_t dos_time_;
    std::uint16_t dos_date_;
    std::uint64_t written_ = 0;
    std::vector<Record> records_;
    std::set<std::string, std::less<>> names_;
    bool finished_ = false;
    bool failed_ = false;
};

/// Writes a whole archive into memory.
[[nodiscard]] Result<std::vector<std::uint8_t>, ZipError> zip_to_bytes(
    std::span<const std::pair<std::string, std::vector<std::uint8_t>>> entries,
    ZipCompression compression = ZipCompression::Deflated, ZipWriterOptions options = {});

}  // namespace base
