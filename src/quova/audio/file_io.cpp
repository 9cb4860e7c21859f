/*
 * Wraps the POSIX write, read and lseek calls so that each failure comes back as text instead of
 * through errno. The functions keep no state: the file offset lives in the descriptor, which the
 * caller owns and which stays open on failure.
 */
#include "quova/audio/file_io.h"

#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace quova_audio::file_io {

namespace {

// Must run straight after the failed call, before anything else can change errno.
std::string system_reason() {
    return std::strerror(errno);
}

}  // namespace

base::Result<void, std::string> write_all(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return base::fail(system_reason());
        }
        // Without this check a descriptor that keeps accepting nothing would loop forever.
        if (written == 0) {
            return base::fail(std::string("the file accepted no more bytes"));
        }
        // If 4 of 10 bytes were taken, the next round offers the remaining 6.
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

base::Result<std::uint64_t, std::string> position(int fd) {
    off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at < 0) {
        return base::fail(system_reason());
    }
    return static_cast<std::uint64_t>(at);
}

base::Result<void, std::string> seek_to(int fd, std::uint64_t offset) {
    // The range test comes first because a larger offset would turn negative in the cast; lseek is
    // then not called, so errno holds no reason.
    if (offset > static_cast<std::uint64_t>(INT64_MAX) || ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
        return base::fail(offset > static_cast<std::uint64_t>(INT64_MAX) ? std::string("offset out of range")
                                                                         : system_reason());
    }
    return {};
}

base::Result<std::size_t, std::string> read_some(int fd, std::span<std::uint8_t> bytes) {
    for (;;) {
        ssize_t got = ::read(fd, bytes.data(), bytes.size());
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            return base::fail(system_reason());
        }
    }
}

}  // namespace quova_audio::file_io
