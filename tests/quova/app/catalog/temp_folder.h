// A fresh folder of its own for each test, made with mkdtemp so that tests running side by side never share one.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace quova_app_catalog_tests {

inline std::filesystem::path make_temp_folder(const std::string& stem) {
    std::string pattern = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).native();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("could not make a temporary folder from " + pattern);
    return pattern;
}

}  // namespace quova_app_catalog_tests
