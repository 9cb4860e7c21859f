/*
 * Puts a conversion's output on disk. Small writes are gathered in a buffer, large ones go
 * straight to the descriptor, and a file counts as written only after its flush, fsync and close
 * have all succeeded. Low-level failures travel as plain text until the path is known, then become
 * an Io error.
 */
#include "quova/virtuoso/checkpoint/model_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

namespace quova_virtuoso::checkpoint {

namespace {

std::string system_error_text(int error) {
    return std::generic_category().message(error);
}

// One write call may accept only part of the bytes, so the span shrinks by what was taken until it
// is empty. An interrupted call wrote nothing and is repeated.
base::Result<void, std::string> write_all(int fd, std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return base::fail(system_error_text(errno));
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

}  // namespace

base::Result<BufferedFile, std::string> BufferedFile::create(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return base::fail(system_error_text(errno));
    }
    return BufferedFile(base::UniqueFd(fd));
}

base::Result<void, std::string> BufferedFile::write(std::span<const std::byte> bytes) {
    // Flushing first keeps the byte order. With 8,000 bytes buffered and 300 arriving, 8,300
    // exceeds 8,192, so the 8,000 go out and the 300 are buffered. Input of 8,192 bytes or more
    // finds the buffer empty here and bypasses it.
    if (buffer_.size() + bytes.size() > buffer_bytes) {
        TRY(flush());
    }
    if (bytes.size() >= buffer_bytes) {
        return write_all(fd_.get(), bytes);
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    return {};
}

base::Result<void, std::string> BufferedFile::flush() {
    if (!fd_) {
        return base::fail(std::string("the file is already closed"));
    }
    TRY(write_all(fd_.get(), buffer_));
    buffer_.clear();
    return {};
}

base::Result<void, std::string> BufferedFile::sync_and_close() {
    TRY(flush());
    if (::fsync(fd_.get()) != 0) {
        return base::fail(system_error_text(errno));
    }
    // Ownership is given up before the close, so the descriptor is not closed a second time by its
    // owner, even when close reports an error.
    const int fd = fd_.release();
    if (::close(fd) != 0) {
        return base::fail(system_error_text(errno));
    }
    return {};
}

CheckpointError io_error(const std::filesystem::path& path, std::string detail) {
    CheckpointError error;
    error.kind = CheckpointErrorKind::Io;
    error.subject = path.string();
    error.detail = std::move(detail);
    return error;
}

base::Result<void, CheckpointError> write_buffered(
    const std::filesystem::path& path, const std::function<base::Result<void, std::string>(BufferedFile&)>& fill) {
    // The inner lambda gives all three steps one text error, so the path is attached in a single
    // place. A failure can leave a partly written file at the path.
    auto written = [&]() -> base::Result<void, std::string> {
        auto file = TRY(BufferedFile::create(path));
        TRY(fill(file));
        return file.sync_and_close();
    }();
    if (!written) {
        return base::fail(io_error(path, written.error()));
    }
    return {};
}

base::Result<void, CheckpointError> write_file(const std::filesystem::path& path, std::span<const std::byte> bytes) {
    return write_buffered(path, [bytes](BufferedFile& file) { return file.write(bytes); });
}

base::Result<Staging, CheckpointError> Staging::create(const std::filesystem::path& model_folder) {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto nanoseconds =
        since_epoch.count() < 0
            ? 0
            : std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() % 1'000'000'000;
    auto path = model_folder / fmt::format(".virtuosonet-convert-{}-{}", ::getpid(), nanoseconds);
    std::error_code error;
    // An existing folder gives false without an error code. It must count as a failure, since the
    // returned owner would otherwise delete a folder it did not create.
    if (!std::filesystem::create_directory(path, error)) {
        return base::fail(io_error(path, error ? error.message() : "the folder already exists"));
    }
    return Staging(std::move(path));
}

Staging::~Staging() {
    // A moved-from owner has an empty path and removes nothing. Errors are dropped because a
    // destructor has no way to return them.
    if (!path_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
}

base::Result<void, std::string> Checkpoint::write_safetensors(safetensors::ByteWriter& writer) const {
    std::vector<safetensors::TensorView> views;
    views.reserve(tensors.size());
    for (const auto& tensor : tensors) {
        // The storage must be present, as at() throws on an unknown key, and begin <= end <=
        // storage size must hold for the slice. A tensor with begin 16 and end 40 yields 24 bytes,
        // six 32-bit floats.
        const auto& storage = storages.at(tensor.storage);
        views.push_back({tensor.name, tensor.shape,
                         std::as_bytes(std::span(storage)).subspan(tensor.begin, tensor.end - tensor.begin)});
    }
    return safetensors::write(writer, views);
}

}  // namespace quova_virtuoso::checkpoint
