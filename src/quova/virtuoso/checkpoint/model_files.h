// The files a conversion writes: a buffered file forced to disk before it is closed, the staging folder that holds
// the files until they are proven to load.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/unique_fd.h"
#include "quova/virtuoso/checkpoint/checkpoint.h"
#include "quova/virtuoso/weights/safetensors_writer.h"

namespace quova_virtuoso::checkpoint {

/// A file written through an 8,192-byte buffer.
class BufferedFile final : public safetensors::ByteWriter {
  public:
    static constexpr std::size_t buffer_bytes = 8'192;

    /// Creates or truncates the file.
    [[nodiscard]] static base::Result<BufferedFile, std::string> create(const std::filesystem::path& path);
    [[nodiscard]] base::Result<void, std::string> write(std::span<const std::byte> bytes) override;
    [[nodiscard]] base::Result<void, std::string> flush() override;
    /// Flushes, forces the data to disk and closes the file.
    [[nodiscard]] base::Result<void, std::string> sync_and_close();

  private:
    explicit BufferedFile(base::UniqueFd fd) : fd_(std::move(fd)) { buffer_.reserve(buffer_bytes); }
    base::UniqueFd fd_;
    std::vector<std::byte> buffer_;
};

/// The `Io` error naming the path.
[[nodiscard]] CheckpointError io_error(const std::filesystem::path& path, std::string detail);

/// Creates the file, writes it through the buffer with `fill`, forces it to disk and closes it; any failure is `Io`
/// naming the path.
[[nodiscard]] base::Result<void, CheckpointError> write_buffered(
    const std::filesystem::path& path, const std::function<base::Result<void, std::string>(BufferedFile&)>& fill);

/// Writes the whole file through the buffer, forces it to disk and closes it; any failure is `Io` naming the path.
[[nodiscard]] base::Result<void, CheckpointError> write_file(const std::filesystem::path& path,
                                                             std::span<const std::byte> bytes);

/// Owns a staging folder ".virtuosonet-convert-{process}-{nanoseconds}" inside the model folder; the folder and
/// whatever is left in it are removed when the owner is dropped.
class Staging {
  public:
    /// Creates the folder, which must not exist yet.
    [[nodiscard]] static base::Result<Staging, CheckpointError> create(const std::filesystem::path& model_folder);
    Staging(Staging&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    Staging& operator=(Staging&&) = delete;
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;
    ~Staging();

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

  private:
    explicit Staging(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

}  // namespace quova_virtuoso::checkpoint
