// A settings folder of its own for each test, with the service's process-wide model and performances forgotten.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "quova/app/ai_pianist/service.h"

namespace quova_app_ai_pianist_tests {

struct Scratch {
    std::filesystem::path root;
    explicit Scratch(const std::string& name)
        : root(std::filesystem::temp_directory_path() / ("quova-pianist-" + name + "-" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
        ::unsetenv("QUOVA_VIRTUOSO_DIR");
        quova_app_ai_pianist::reload();
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
        quova_app_ai_pianist::reload();
    }
    [[nodiscard]] std::filesystem::path standard_folder() const { return root / "quova" / "models" / "virtuosonet"; }
};

}  // namespace quova_app_ai_pianist_tests
