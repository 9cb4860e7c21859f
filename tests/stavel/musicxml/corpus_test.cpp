// Reads every MusicXML file of the shared corpus when it is present: each well-formed file gives a score, and no
// file, however broken, ends the read with anything but a value.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "stavel/musicxml/parse.h"
#include "support/corpus_scores.h"

namespace stavel_musicxml {
namespace {

TEST(Corpus, EveryWellFormedFileGivesAScore) {
    auto files = quova_tests::corpus_musicxml_scores();
    if (files.empty()) {
        GTEST_SKIP() << "the shared corpus is not present";
    }
    for (const auto& path : files) {
        std::string text = quova_tests::read_corpus_file(path);
        auto parsed = parse_str(text);
        if (!parsed) {
            // Only text that is not well-formed XML may be refused.
            EXPECT_TRUE(std::holds_alternative<error::ParseError::Xml>(parsed.error().reason))
                << path.filename() << ": " << parsed.error().message();
            continue;
        }
        EXPECT_FALSE(parsed->score.parts.empty()) << path.filename();
    }
}

TEST(Corpus, TruncatedAndGarbledFilesGiveAnErrorOrNotes) {
    auto files = quova_tests::corpus_musicxml_scores();
    if (files.empty()) {
        GTEST_SKIP() << "the shared corpus is not present";
    }
    for (const auto& path : files) {
        std::string text = quova_tests::read_corpus_file(path);
        if (text.size() > 200'000) {
            continue;
        }
        for (std::size_t cut : {text.size() / 3, text.size() / 2, text.size() - 10}) {
            (void)parse_str(std::string_view(text).substr(0, cut));
        }
        std::string garbled = text;
        for (std::size_t at = 97; at < garbled.size(); at += 389) {
            garbled[at] = static_cast<char>("<>&\"x/ 9"[at % 8]);
        }
        (void)parse_str(garbled);
    }
}

}  // namespace
}  // namespace stavel_musicxml
