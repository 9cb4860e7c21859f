// The memory primitives of shared regions: one memory file per region, and views of it that sit between
// inaccessible guard pages and are never inherited by a forked process.
//
// A memory file is sealed against shrinking and growing before it is shared, so a peer can never make a view
// fault; once its writer has mapped it, it is also sealed against any further writable mapping, which no
// descriptor of it, reopened or not, can undo.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"
#include "base/unique_fd.h"

namespace tunla::regions {

struct PlatformMemoryError {
    enum class Kind : uint8_t {
        ZeroSize,
        SizeOverflow,     // first: requested
        InvalidViewSize,  // first: requested, second: region
        InvalidPageSize,  // first: the value
        InvalidAddress,
        UnexpectedFileSize,  // first: expected, second: actual
        System,              // operation, code
    };
    Kind kind = Kind::System;
    const char* operation = "";
    int code = 0;
    uint64_t first = 0;
    uint64_t second = 0;
    [[nodiscard]] std::string message() const;
};

/// The system page size, checked to be a power of two.
[[nodiscard]] base::Result<uint64_t, PlatformMemoryError> system_page_size();
/// `length` rounded up to whole pages; zero and lengths reaching 2^63 are refused.
[[nodiscard]] base::Result<uint64_t, PlatformMemoryError> page_rounded(uint64_t length);

/// Access a view grants.
enum class ViewAccess : uint8_t { Read, ReadWrite };

/// One region's memory file.
class MemoryFile {
  public:
    /// No file.
    MemoryFile() = default;
    /// A new zero-filled file of `length` bytes, rounded up to whole pages.
    [[nodiscard]] static base::Result<MemoryFile, PlatformMemoryError> create(uint64_t length);
    /// A descriptor received from the peer.
    [[nodiscard]] static MemoryFile adopt(base::UniqueFd fd) { return MemoryFile(std::move(fd)); }

    /// A second descriptor of the same file that opens it for reading only.
    [[nodiscard]] base::Result<MemoryFile, PlatformMemoryError> reopen_read_only() const;
    [[nodiscard]] base::Result<void, PlatformMemoryError> add_seals(int seals) const;
    [[nodiscard]] base::Result<int, PlatformMemoryError> seals() const;
    [[nodiscard]] base::Result<uint64_t, PlatformMemoryError> size() const;
    /// Whether the descriptor itself was opened for writing.
    [[nodiscard]] base::Result<bool, PlatformMemoryError> opened_writable() const;
    /// Device and inode, which name the file whatever descriptor reaches it.
    [[nodiscard]] base::Result<std::pair<uint64_t, uint64_t>, PlatformMemoryError> identity() const;

    [[nodiscard]] int fd() const { return fd_.get(); }
    [[nodiscard]] base::UniqueFd release() && { return std::move(fd_); }

  private:
    explicit MemoryFile(base::UniqueFd fd) : fd_(std::move(fd)) {}
    base::UniqueFd fd_;
};

/// A view of a memory file, unmapped when destroyed. A guarded view owns the whole reservation: one inaccessible
/// page before and one after.
class Mapping {
  public:
    /// Maps `length` bytes from offset 0, between guard pages when `guarded` is asked and the length is whole pages;
    /// falls back to a plain view when guard pages cannot be placed.
    [[nodiscard]] static base::Result<Mapping, PlatformMemoryError> map(const MemoryFile& file, uint64_t length,
                                                                        ViewAccess access, bool guarded);

    /// No view.
    Mapping() = default;
    Mapping(Mapping&& other) noexcept;
    Mapping& operator=(Mapping&& other) noexcept;
    ~Mapping();

    [[nodiscard]] uint8_t* address() const { return address_; }
    [[nodiscard]] uint64_t length() const { return length_; }
    [[nodiscard]] bool guarded() const { return guarded_; }
    /// Overwrites every byte of the view with zeros before it is given up.
    void scrub() const;

  private:
    Mapping(uint8_t* address, uint64_t length, void* release_at, uint64_t release_length, bool guarded)
        : address_(address),
          length_(length),
          release_at_(release_at),
          release_length_(release_length),
          guarded_(guarded) {}
    void unmap();

    uint8_t* address_ = nullptr;
    uint64_t length_ = 0;
    void* release_at_ = nullptr;
    uint64_t release_length_ = 0;
    bool guarded_ = false;
};

}  // namespace tunla::regions
