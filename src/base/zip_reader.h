// A bounded zip reader. It reads the archive's central directory and inflates entries on demand, and treats every
// entry name as data: nothing here touches a path named inside an archive. The number of entries, the length of
// names, the bytes one entry and the whole archive may inflate to, and the ratio of inflated to stored bytes are
// limited; an archive whose entries share names or overlap each other's data is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/zip_error.h"

namespace base {

struct ZipLimits {
    std::size_t max_entries = 10'000;
    std::size_t max_name_bytes = 4'096;
    std::uint64_t max_entry_bytes = std::uint64_t{1} << 30;    // inflated bytes of one entry
    std::uint64_t max_archive_bytes = std::uint64_t{4} << 30;  // inflated bytes of all reads of one reader together
    std::uint64_t max_ratio = 1'000;                           // inflated bytes per stored byte...
    std::uint64_t ratio_floor = std::uint64_t{1} << 20;        // ...once an entry has inflated past this many bytes
};

enum class ZipMethod : std::uint16_t { Stored = 0, Deflated = 8 };

struct ZipEntry {
    std::string raw_name;             // the name's bytes as stored
    std::optional<std::string> name;  // the name as UTF-8 (code page 437 unless the entry says UTF-8); none when an
                                      // entry that claims UTF-8 holds invalid bytes
    std::uint16_t method = 0;         // a `ZipMethod`, or another method that cannot be read here
    bool encrypted = false;
    std::uint64_t size = 0;             // declared inflated size
    std::uint64_t compressed_size = 0;  // stored size
    std::uint32_t crc32 = 0;
};

namespace detail {
class ZipSource;
struct ZipEntryLocation;
}  // namespace detail

class ZipReader;

/// Reads one entry's inflated bytes in pieces, checking the limits as they come and the size and CRC-32 at the end.
/// It must not outlive the `ZipReader` that opened it.
class ZipEntryReader {
  public:
    ~ZipEntryReader();
    ZipEntryReader(ZipEntryReader&&) noexcept;
    ZipEntryReader& operator=(ZipEntryReader&&) noexcept;

    /// Fills the front of `out` and says how many bytes it wrote; 0 means the entry is complete and verified.
    Result<std::size_t, ZipError> read(std::span<std::uint8_t> out);

  private:
    friend class ZipReader;
    struct State;
    explicit ZipEntryReader(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

class ZipReader {
  public:
    /// Reads the directory of an archive held in memory. The bytes must outlive the reader.
    static Result<ZipReader, ZipError> open_bytes(std::span<const std::uint8_t> bytes, const ZipLimits& limits = {});
    /// Reads the directory of an archive file; entries are read from the file as they are asked for.
    static Result<ZipReader, ZipError> open_file(const std::filesystem::path& path, const ZipLimits& limits = {});

    ~ZipReader();
    ZipReader(ZipReader&&) noexcept;
    ZipReader& operator=(ZipReader&&) noexcept;

    /// The entries in directory order.
    [[nodiscard]] const std::vector<ZipEntry>& entries() const { return entries_; }
    /// The index of the entry whose decoded name is exactly `name`.
    [[nodiscard]] std::optional<std::size_t> find(std::string_view name) const;

    /// Starts reading an entry: fails for encrypted entries, unknown methods, broken local headers and declared
    /// sizes above the limit, before anything is inflated.
    Result<ZipEntryReader, ZipError> open(std::size_t index);
    /// The whole entry. The buffer grows with what really comes out, never from the declared size.
    Result<std::vector<std::uint8_t>, ZipError> read(std::size_t index);

  private:
    ZipReader(std::unique_ptr<detail::ZipSource> source, const ZipLimits& limits);
    Result<void, ZipError> read_directory();

    std::unique_ptr<detail::ZipSource> source_;
    ZipLimits limits_;
    std::vector<ZipEntry> entries_;
    std::vector<detail::ZipEntryLocation> locations_;
    std::shared_ptr<std::uint64_t> inflated_total_;
};

}  // namespace base
