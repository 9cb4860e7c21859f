// The scores of the corpus, for tests that read every one of them: the MusicXML files (.musicxml and .xml) of its
// "scores" and "musicxml-suite" folders and the ABC tunes of its "abc" folder.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/corpus.h"

namespace quova_tests {

/// Sorted by path; empty when there is no corpus.
inline std::vector<std::filesystem::path> corpus_musicxml_scores() {
    std::vector<std::filesystem::path> files;
    const std::filesystem::path corpus = corpus_folder();
    if (corpus.empty()) {
        return files;
    }
    for (const char* folder : {"scores", "musicxml-suite"}) {
        const std::filesystem::path path = corpus / folder;
        if (!std::filesystem::is_directory(path)) {
            continue;
        }
        for (const auto& entry : std::filesystem::directory_iterator(path)) {
            const auto extension = entry.path().extension();
            if (extension == ".musicxml" || extension == ".xml") {
                files.push_back(entry.path());
            }
        }
    }
    std::ranges::sort(files);
    return files;
}

/// The .abc files of the corpus's "abc" folder, sorted by path; none when there is no such folder.
inline std::optional<std::vector<std::filesystem::path>> corpus_abc_tunes() {
    const std::filesystem::path corpus = corpus_folder();
    const std::filesystem::path folder = corpus / "abc";
    if (corpus.empty() || !std::filesystem::is_directory(folder)) {
        return std::nullopt;
    }
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".abc") {
            files.push_back(entry.path());
        }
    }
    std::ranges::sort(files);
    return files;
}

/// The bytes of a corpus file; empty when it cannot be read.
inline std::string read_corpus_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace quova_tests
