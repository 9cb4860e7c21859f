/*
 * Creates anonymous memory files, rounds lengths to whole pages and maps shared views of the
 * files, between inaccessible pages where that can be done. Sealing is a separate step from
 * mapping, because a caller has to map its own writable view before it applies a seal that refuses
 * new ones. A view stays valid after the descriptor it was mapped from is closed, so the two have
 * separate owners. Failures come back as error values that carry either the errno of the system
 * call or the lengths that were refused.
 */
#include "tunla/regions/memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

namespace tunla::regions {

namespace {

// Exclusive upper bound for rounded lengths and for guarded reservations. Any length below it fits
// a signed 64-bit offset, which the cast passed to `ftruncate` depends on.
constexpr uint64_t kLargestLength = uint64_t{1} << 63;

// Call this directly after the failed system call: it reads errno, which any later call, such as
// closing a descriptor, may overwrite.
PlatformMemoryError system_error(const char* operation) {
    PlatformMemoryError e;
    e.kind = PlatformMemoryError::Kind::System;
    e.operation = operation;
    e.code = errno;
    return e;
}

PlatformMemoryError memory_error(PlatformMemoryError::Kind kind, uint64_t first = 0, uint64_t second = 0) {
    PlatformMemoryError e;
    e.kind = kind;
    e.first = first;
    e.second = second;
    return e;
}

// A shared mapping with PROT_WRITE needs a descriptor opened for both reading and writing, so
// ReadWrite fails on a file from `reopen_read_only`.
int protection_of(ViewAccess access) {
    return access == ViewAccess::Read ? PROT_READ : PROT_READ | PROT_WRITE;
}

/// Views are never inherited by a process forked later, so a helper's own children never see shared memory.
bool keep_from_children(void* at, uint64_t length) {
    return ::madvise(at, length, MADV_DONTFORK) == 0;
}

}  // namespace

std::string PlatformMemoryError::message() const {
    switch (kind) {
        case Kind::ZeroSize:
            return "A shared region cannot be empty.";
        case Kind::SizeOverflow:
            return "A shared region of " + std::to_string(first) + " bytes is too large to map.";
        case Kind::InvalidViewSize:
            return "A shared region of " + std::to_string(second) + " bytes was offered as " + std::to_string(first) +
                   " bytes.";
        case Kind::InvalidPageSize:
            return "The system page size " + std::to_string(first) + " is not a power of two.";
        case Kind::InvalidAddress:
            return "The system mapped a shared region at address zero.";
        case Kind::UnexpectedFileSize:
            return "A shared region's memory is " + std::to_string(second) + " bytes where " + std::to_string(first) +
                   " were expected.";
        case Kind::System:
            return std::string("Shared memory could not be set up: ") + operation + " failed with error " +
                   std::to_string(code) + ".";
    }
    return "Shared memory could not be set up.";
}

base::Result<uint64_t, PlatformMemoryError> system_page_size() {
    long size = ::sysconf(_SC_PAGESIZE);
    // A power of two shares no bit with its predecessor: 4096 & 4095 is 0, while 12288 & 12287 is
    // 8192 and is refused. The masks in `page_rounded` depend on this.
    if (size <= 0 || (size & (size - 1)) != 0) {
        return base::fail(memory_error(PlatformMemoryError::Kind::InvalidPageSize, static_cast<uint64_t>(size)));
    }
    return static_cast<uint64_t>(size);
}

base::Result<uint64_t, PlatformMemoryError> page_rounded(uint64_t length) {
    const uint64_t page = TRY(system_page_size());
    if (length == 0) {
        return base::fail(memory_error(PlatformMemoryError::Kind::ZeroSize));
    }
    uint64_t rounded = 0;
    // With 4096-byte pages, 5000 becomes 9095 after the addition and 8192 after the mask, while
    // 8192 stays 8192. The overflow test catches lengths near 2^64; the second test catches those
    // whose rounded value reaches 2^63, such as 2^63 - 100.
    if (__builtin_add_overflow(length, page - 1, &rounded) || (rounded & ~(page - 1)) >= kLargestLength) {
        return base::fail(memory_error(PlatformMemoryError::Kind::SizeOverflow, length));
    }
    return rounded & ~(page - 1);
}

base::Result<MemoryFile, PlatformMemoryError> MemoryFile::create(uint64_t length) {
    const uint64_t rounded = TRY(page_rounded(length));
    // Without MFD_ALLOW_SEALING the file would start out sealed against further seals, and every
    // later `add_seals` would fail.
    base::UniqueFd fd(::memfd_create("tunla-region", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!fd) {
        return base::fail(system_error("memfd_create"));
    }
    // A new memory file has length zero; extending it supplies the zero-filled pages. On failure
    // `fd` closes the file on return.
    if (::ftruncate(fd.get(), static_cast<off_t>(rounded)) != 0) {
        return base::fail(system_error("ftruncate"));
    }
    return MemoryFile(std::move(fd));
}

base::Result<MemoryFile, PlatformMemoryError> MemoryFile::reopen_read_only() const {
    // A memory file has no path of its own; the process's descriptor table names it.
    const std::string path = "/proc/self/fd/" + std::to_string(fd_.get());
    // Opening through the descriptor table makes a new open file description with its own access
    // mode. Duplicating the descriptor would keep the original's write access.
    base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        return base::fail(system_error("open(read-only)"));
    }
    return MemoryFile(std::move(fd));
}

base::Result<void, PlatformMemoryError> MemoryFile::add_seals(int seals) const {
    // Seals belong to the file, so they show through each of its descriptors, and they accumulate:
    // none can be removed. The kernel accepts them only through a descriptor opened for writing.
    if (::fcntl(fd_.get(), F_ADD_SEALS, seals) != 0) {
        return base::fail(system_error("fcntl(F_ADD_SEALS)"));
    }
    return {};
}

base::Result<int, PlatformMemoryError> MemoryFile::seals() const {
    int seals = ::fcntl(fd_.get(), F_GET_SEALS);
    if (seals < 0) {
        return base::fail(system_error("fcntl(F_GET_SEALS)"));
    }
    return seals;
}

base::Result<uint64_t, PlatformMemoryError> MemoryFile::size() const {
    struct stat status {};
    if (::fstat(fd_.get(), &status) != 0) {
        return base::fail(system_error("fstat"));
    }
    return static_cast<uint64_t>(status.st_size);
}

base::Result<bool, PlatformMemoryError> MemoryFile::opened_writable() const {
    int flags = ::fcntl(fd_.get(), F_GETFL);
    if (flags < 0) {
        return base::fail(system_error("fcntl(F_GETFL)"));
    }
    return (flags & O_ACCMODE) != O_RDONLY;
}

base::Result<std::pair<uint64_t, uint64_t>, PlatformMemoryError> MemoryFile::identity() const {
    struct stat status {};
    if (::fstat(fd_.get(), &status) != 0) {
        return base::fail(system_error("fstat"));
    }
    return std::pair<uint64_t, uint64_t>(status.st_dev, status.st_ino);
}

base::Result<Mapping, PlatformMemoryError> Mapping::map(const MemoryFile& file, uint64_t length, ViewAccess access,
                                                        bool guarded) {
    const uint64_t page = TRY(system_page_size());
    if (length == 0) {
        return base::fail(memory_error(PlatformMemoryError::Kind::ZeroSize));
    }
    const int protection = protection_of(access);
    uint64_t reservation = 0;
    // A guarded view needs whole pages, since the trailing guard must start exactly where the view
    // ends. For 8192 bytes and 4096-byte pages the reservation is 16384 bytes and the view covers
    // offsets 4096 to 12287.
    if (guarded && length % page == 0 && !__builtin_add_overflow(length, 2 * page, &reservation) &&
        reservation < kLargestLength) {
        // Reserves the full range first as inaccessible addresses, so that both guards exist
        // before the view is placed between them.
        void* reserved = ::mmap(nullptr, reservation, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (reserved != MAP_FAILED) {
            uint8_t* inside = static_cast<uint8_t*>(reserved) + page;
            // MAP_FIXED replaces the middle pages of the reservation in place. That is sound here
            // because the range belongs to this call, and no other thread's mapping can land in it
            // in between.
            void* view = ::mmap(inside, length, protection, MAP_SHARED | MAP_FIXED, file.fd(), 0);
            // If either step fails, the whole reservation is released and the plain mapping below
            // is tried, so a guarded request can succeed without guards. Callers that require
            // guards must check `guarded()`.
            if (view == inside && keep_from_children(reserved, reservation)) {
                return Mapping(inside, length, reserved, reservation, true);
            }
            ::munmap(reserved, reservation);
        }
    }
    void* view = ::mmap(nullptr, length, protection, MAP_SHARED, file.fd(), 0);
    if (view == MAP_FAILED) {
        return base::fail(system_error("mmap"));
    }
    // Null is the value `unmap` reads as nothing to release, so a view at that address could not
    // be represented.
    if (view == nullptr) {
        return base::fail(memory_error(PlatformMemoryError::Kind::InvalidAddress));
    }
    if (!keep_from_children(view, length)) {
        // The error is built before `munmap`, which could change errno.
        PlatformMemoryError e = system_error("madvise(MADV_DONTFORK)");
        ::munmap(view, length);
        return base::fail(e);
    }
    return Mapping(static_cast<uint8_t*>(view), length, view, length, false);
}

// The source is left with null pointers and zero length, so its destructor releases nothing and
// the pages keep a single owner.
Mapping::Mapping(Mapping&& other) noexcept
    : address_(std::exchange(other.address_, nullptr)),
      length_(std::exchange(other.length_, 0)),
      release_at_(std::exchange(other.release_at_, nullptr)),
      release_length_(std::exchange(other.release_length_, 0)),
      guarded_(other.guarded_) {}

Mapping& Mapping::operator=(Mapping&& other) noexcept {
    if (this != &other) {
        // The view held so far is released first; overwriting its pointers would leave its pages
        // mapped with no owner. It is not scrubbed here, so owners of private data do that
        // beforehand.
        unmap();
        address_ = std::exchange(other.address_, nullptr);
        length_ = std::exchange(other.length_, 0);
        release_at_ = std::exchange(other.release_at_, nullptr);
        release_length_ = std::exchange(other.release_length_, 0);
        guarded_ = other.guarded_;
    }
    return *this;
}

Mapping::~Mapping() {
    unmap();
}

void Mapping::unmap() {
    // `release_at_` marks ownership. For a guarded view it lies one page below `address_`, so
    // releasing from it returns the guards together with the view.
    if (release_at_ != nullptr) {
        ::munmap(release_at_, release_length_);
        release_at_ = nullptr;
        address_ = nullptr;
    }
}

void Mapping::scrub() const {
    // Volatile keeps the compiler from dropping these writes as dead stores when the memory is
    // unmapped right afterwards. The view must be writable, or the first store faults; an empty
    // mapping has length zero and is left alone.
    volatile uint8_t* bytes = address_;
    for (uint64_t i = 0; i < length_; ++i) {
        bytes[i] = 0;
    }
}

}  // namespace tunla::regions
