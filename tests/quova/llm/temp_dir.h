// A folder of its own for one test, removed afterwards.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

namespace quova_llm_test {

class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quova-llm-XXXXXX").string();
        // mkdtemp writes the unique name over the six X's in place, so the pattern has to be a
        // writable string.
        path_ = ::mkdtemp(pattern.data());
    }
    // Two owners would each remove the same folder, the first while the other still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        // Taking an error_code keeps remove_all from throwing, which would end the process here.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace quova_llm_test
