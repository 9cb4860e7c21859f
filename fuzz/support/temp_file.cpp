/*
 * Gives an input the form of a file in two ways: a named file in a folder kept for the process, or
 * an anonymous memory file behind a descriptor. A failure to create or write either one aborts, so
 * callers get no error to handle.
 */
#include "fuzz/support/temp_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

namespace quova_fuzz {

namespace {

void write_all(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    // write may take fewer bytes than asked: if 4 of 10 go out, the next call starts at byte 4 and
    // asks for 6.
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written <= 0) {
            std::perror("fuzz input");
            std::abort();
        }
        done += static_cast<std::size_t>(written);
    }
}

class TempFolder {
  public:
    TempFolder() {
        std::error_code error;
        // mkdtemp replaces the six X characters in place, so the name is final only after the
        // call.
        std::string pattern = (std::filesystem::temp_directory_path(error) / "quova-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("fuzz folder");
            std::abort();
        }
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace

std::filesystem::path write_temp_file(const char* name, std::span<const std::uint8_t> bytes) {
    static const TempFolder folder;
    const std::filesystem::path path = folder.path() / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // Tested after close, so that an error in flushing the last bytes counts too.
    if (!out) {
        std::perror("fuzz input");
        std::abort();
    }
    return path;
}

int memory_file(std::span<const std::uint8_t> bytes) {
    const int fd = ::memfd_create("quova-fuzz-input", MFD_CLOEXEC);
    if (fd < 0) {
        std::perror("fuzz input");
        std::abort();
    }
    // Writing leaves the offset at the end, hence the rewind before the descriptor is handed over.
    write_all(fd, bytes);
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

}  // namespace quova_fuzz
