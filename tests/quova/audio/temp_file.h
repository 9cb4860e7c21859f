// A scratch file for one test, removed afterwards.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/unique_fd.h"

namespace quova_audio_test {

// The name joins the stem, the process id and a counter, so files of parallel test processes and
// of one process stay apart. Constructing the object creates nothing on disk; `open_for_writing`
// does, and empties the file if it exists.
class TempFile {
  public:
    explicit TempFile(const std::string& stem) {
        path_ = std::filesystem::temp_directory_path() /
                (stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
    }
    ~TempFile() {
        // The overload taking an error code is used so that a failed removal does not throw out of
        // the destructor.
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] base::UniqueFd open_for_writing() const {
        return base::UniqueFd(::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    }
    [[nodiscard]] base::UniqueFd open_for_reading() const {
        return base::UniqueFd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    }
    [[nodiscard]] std::vector<std::uint8_t> bytes() const {
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

  private:
    static int& counter() {
        static int next = 0;
        return next;
    }
    std::filesystem::path path_;
};

// Needs four bytes from `at` on. The top byte is widened to unsigned before its shift, so a value
// of 0x80 or more does not run into the sign bit of an int.
inline std::uint32_t read_le32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (std::uint32_t{bytes[at + 3]} << 24);
}

}  // namespace quova_audio_test
