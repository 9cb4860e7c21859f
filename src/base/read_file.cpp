#include "base/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/unique_fd.h"

namespace base {

namespace {

constexpr std::size_t read_chunk = std::size_t{1} << 16;

FileReadError error_at(const std::filesystem::path& path, std::string detail) {
    return {path, std::move(detail)};
}

std::string too_long(std::size_t max_bytes) {
    return "the file is longer than " + std::to_string(max_bytes) + " bytes";
}

}  // namespace

std::string FileReadError::message() const {
    return "could not read " + path.string() + ": " + detail;
}

Result<std::string, FileReadError> read_file(const std::filesystem::path& path, std::size_t max_bytes) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        return fail(error_at(path, std::strerror(errno)));
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) {
        return fail(error_at(path, std::strerror(errno)));
    }
    if (S_ISDIR(status.st_mode)) {
        return fail(error_at(path, std::strerror(EISDIR)));
    }
    const auto stated = static_cast<std::size_t>(std::max<off_t>(status.st_size, 0));
    if (S_ISREG(status.st_mode) && stated > max_bytes) {
        return fail(error_at(path, too_long(max_bytes)));
    }

    // The size is only a hint: a file may change while it is read, and pipes and devices have none.
    std::string bytes;
    bytes.reserve(std::min(stated, max_bytes));
    while (true) {
        // One byte past the limit is asked for, so that a file longer than it is told; without a limit (the
        // largest size) that byte cannot be counted and the chunk is read as it is.
        const std::size_t room = max_bytes - bytes.size();
        const std::size_t wanted = room < read_chunk ? room + 1 : read_chunk;
        const std::size_t old_size = bytes.size();
        bytes.resize(old_size + wanted);
        const ssize_t got = ::read(fd.get(), bytes.data() + old_size, wanted);
        if (got < 0) {
            bytes.resize(old_size);
            if (errno == EINTR) {
                continue;
            }
            return fail(error_at(path, std::strerror(errno)));
        }
        bytes.resize(old_size + static_cast<std::size_t>(got));
        if (got == 0) {
            return bytes;
        }
        if (bytes.size() > max_bytes) {
            return fail(error_at(path, too_long(max_bytes)));
        }
    }
}

}  // namespace base
