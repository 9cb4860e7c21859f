// Where the third-party corpus of scores lies, for tests that run real files when it is present: the folder named
// by QUOVA_CORPUS, or a "shared/corpus" folder beside the source tree or beside one of its parents. Empty when there
// is none; such tests skip.
#pragma once

#include <cstdlib>
#include <filesystem>

namespace quova_tests {

inline std::filesystem::path corpus_folder() {
    if (const char* configured = std::getenv("QUOVA_CORPUS"); configured != nullptr && *configured != '\0') {
        return std::filesystem::is_directory(configured) ? std::filesystem::path(configured) : std::filesystem::path();
    }
    std::error_code error;
    std::filesystem::path folder = std::filesystem::weakly_canonical(QUOVA_SOURCE_DIR, error);
    for (; !folder.empty() && folder != folder.root_path(); folder = folder.parent_path()) {
        std::filesystem::path candidate = folder.parent_path() / "shared" / "corpus";
        if (std::filesystem::is_directory(candidate, error)) {
            return candidate;
        }
    }
    return {};
}

}  // namespace quova_tests
