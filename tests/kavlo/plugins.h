// Where the test plug-in bundles are in the build tree, and a temporary module log for their entry calls.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kavlo::testing {

inline std::filesystem::path test_bundle(const std::string& name) {
    return std::filesystem::path(QUOVA_TEST_PLUGIN_DIR) / (name + ".vst3");
}

/// Points QUOVA_TEST_MODULE_LOG at a fresh file for the life of the value and reads it back.
class ModuleLog {
  public:
    ModuleLog() {
        path_ = std::filesystem::temp_directory_path() / ("kavlo-module-log-" + std::to_string(::getpid()));
        std::filesystem::remove(path_);
        ::setenv("QUOVA_TEST_MODULE_LOG", path_.c_str(), 1);
    }
    ~ModuleLog() {
        ::unsetenv("QUOVA_TEST_MODULE_LOG");
        std::filesystem::remove(path_);
    }
    [[nodiscard]] std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::ifstream in(path_);
        for (std::string line; std::getline(in, line);) {
            out.push_back(line);
        }
        return out;
    }

  private:
    std::filesystem::path path_;
};

}  // namespace kavlo::testing
