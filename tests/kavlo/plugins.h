// Where the test plug-in bundles are in the build tree, and a temporary module log for their entry calls.
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/gl_driver.h"

namespace kavlo::testing {

inline std::filesystem::path test_bundle(const std::string& name) {
    return std::filesystem::path(QUOVA_TEST_PLUGIN_DIR) / (name + ".vst3");
}

/// Bundles we did not write (zam-plugins) leave blocks that only their own globals point to when they are
/// unloaded, which the leak checker then counts as lost. Under the address sanitizer such a bundle, once open,
/// stays mapped for the rest of the run.
inline void keep_installed_bundle_mapped(const std::filesystem::path& bundle) {
#if defined(__SANITIZE_ADDRESS__)
    const auto library = bundle / "Contents" / "x86_64-linux" / (bundle.stem().string() + ".so");
    (void)::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    // Their editors draw with GL, whose driver comes and goes with the display in the same way.
    test_support::keep_gl_driver_mapped();
#else
    (void)bundle;
#endif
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
