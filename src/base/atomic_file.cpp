/*
 * Replaces a file's contents in one step. The byte-span and text overloads both end up in the
 * producer form, which picks a temporary name, has it filled and flushed, renames it over the
 * target and then flushes the folder. The order matters: the rename comes only after the data has
 * been flushed. Inner helpers report plain system text, and the public function adds the path to
 * it.
 */
#include "base/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace base {

namespace {

std::atomic<std::uint64_t> next_temporary{0};

std::string system_text(int error) {
    return std::strerror(error);
}

// The process id keeps processes apart and the shared counter keeps calls within one process
// apart: "a/b.txt" in process 41 with the counter at 3 gives "a/b.txt.41-3.tmp". Staying in the
// target's folder matters because a rename cannot cross file systems.
std::filesystem::path default_temporary(const std::filesystem::path& target) {
    std::filesystem::path name = target.filename();
    name += "." + std::to_string(::getpid()) + "-" + std::to_string(next_temporary.fetch_add(1)) + ".tmp";
    return target.parent_path() / name;
}

Result<void, std::string> write_all(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            return fail(system_text(errno));
        }
        // A write may take fewer bytes than offered: if 4 of 10 are taken, the next pass offers
        // the remaining 6.
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

Result<void, std::string> write_and_flush(const std::filesystem::path& path, const FileProducer& produce) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return fail(system_text(errno));
    }
    Result<void, std::string> written;
    const bool finished = produce([&](std::span<const std::uint8_t> bytes) {
        // After a failed write, later pieces are skipped, so the first error survives even if the
        // producer ignores the false it gets back.
        if (written) {
            written = write_all(fd, bytes);
        }
        return written.has_value();
    });
    if (written && !finished) {
        written = fail(std::string("the contents were not finished"));
    }
    if (written && ::fsync(fd) != 0) {
        written = fail(system_text(errno));
    }
    // The close stands first in the condition so that it runs after a failure too; its own error
    // counts only if nothing failed earlier.
    if (::close(fd) != 0 && written) {
        written = fail(system_text(errno));
    }
    return written;
}

void flush_folder(const std::filesystem::path& folder) {
    // A bare name such as "a.txt" has an empty parent path, which means the current folder.
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

std::string FileError::message() const {
    return "could not write " + path.string() + ": " + detail;
}

Result<void, FileError> write_file_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                                              const AtomicWriteOptions& options) {
    return write_file_atomically_from(
        target, [bytes](const FileSink& sink) { return sink(bytes); }, options);
}

Result<void, FileError> write_file_atomically_from(const std::filesystem::path& target, const FileProducer& produce,
                                                   const AtomicWriteOptions& options) {
    std::filesystem::path folder = target.parent_path();
    if (options.create_folders && !folder.empty()) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) {
            return fail(FileError{folder, error.message()});
        }
    }
    std::filesystem::path temporary = options.temporary.value_or(default_temporary(target));
    if (auto written = write_and_flush(temporary, produce); !written) {
        ::unlink(temporary.c_str());
        return fail(FileError{target, std::move(written).error()});
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        // Saved before the unlink, which may overwrite errno.
        int error = errno;
        ::unlink(temporary.c_str());
        return fail(FileError{target, system_text(error)});
    }
    flush_folder(folder);
    return {};
}

Result<void, FileError> write_file_atomically(const std::filesystem::path& target, std::string_view text,
                                              const AtomicWriteOptions& options) {
    return write_file_atomically(
        target, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
        options);
}

}  // namespace base
