// Every tune of the ABC corpus through parsing and lowering: nothing crashes, the model holds together, and only
// the conditions that withhold a score are errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "lowering_support.h"
#include "support/corpus_scores.h"

namespace orvik_test {
namespace {

namespace fs = std::filesystem;
using orvik_core::diagnostic::Severity;
using orvik_core::model::Fraction;

/// Facts every lowered score keeps, whatever the tune.
void expect_consistent(const orvik_core::model::Score& score, const std::string& name) {
    EXPECT_GE(score.divisions, 8U) << name;
    // A fatal assertion in this helper returns from the helper alone, so the caller goes on to the
    // next tune.
    ASSERT_FALSE(score.parts.empty()) << name;
    for (const auto& part : score.parts) {
        for (const auto& voice : part.voices) {
            ASSERT_FALSE(voice.measures.empty()) << name;
            for (std::size_t m = 0; m < voice.measures.size(); ++m) {
                // A measure's index is its position in the voice, which lets an event's measure
                // index be used to look the measure up.
                EXPECT_EQ(voice.measures[m].measure.index, m) << name;
            }
            // Starting at 1 keeps e - 1 valid and skips voices with no events. Neighbours may
            // share a measure, but an event may not fall back to an earlier one.
            for (std::size_t e = 1; e < voice.events.size(); ++e) {
                EXPECT_LE(voice.events[e - 1].measure.index, voice.events[e].measure.index) << name;
            }
            for (const auto& event : voice.events) {
                EXPECT_NE(event.duration.denominator, 0U) << name;
                EXPECT_LE(event.span.end, score.span.end) << name;
            }
        }
    }
}

TEST(LoweringCorpus, EveryTuneLowersWithPlausibleDiagnostics) {
    // No value means the corpus is absent, which skips the test. A corpus that is present but
    // empty fails below.
    const std::optional<std::vector<fs::path>> tunes = quova_tests::corpus_abc_tunes();
    if (!tunes) {
        GTEST_SKIP() << "the ABC corpus is not present";
    }
    const std::vector<fs::path>& files = *tunes;
    ASSERT_FALSE(files.empty());
    std::map<std::string, int> counts;
    // Counts the files that gave a score. The threshold below stays in integers: of 200 files, 190
    // scores pass (19000 against 19000) and 189 do not.
    std::size_t scores = 0;
    for (const fs::path& file : files) {
        const std::string name = file.filename().string();
        const Lowered result = lower(quova_tests::read_corpus_file(file));
        for (const auto& diagnostic : result.lowered.diagnostics) {
            ++counts[std::string(diagnostic.code)];
            EXPECT_LE(diagnostic.span.start, diagnostic.span.end) << name;
            // The bound is the text held by the parsed source, not the bytes read from disk.
            EXPECT_LE(diagnostic.span.end, result.parsed.value.source.text.size()) << name;
            // An error and a score exclude each other: if lowering reports an error, it must hold
            // the score back.
            if (diagnostic.severity == Severity::Error) {
                EXPECT_FALSE(result.lowered.value.has_value()) << name << ": " << diagnostic.message;
            }
        }
        if (result.lowered.value) {
            ++scores;
            expect_consistent(*result.lowered.value, name);
        }
    }
    // Folk tunes are well formed: nearly every file gives a score.
    EXPECT_GE(scores * 100, files.size() * 95);
    for (const auto& [code, count] : counts) {
        std::cout << code << " " << count << "\n";
    }
    std::cout << scores << " scores from " << files.size() << " files\n";
}

}  // namespace
}  // namespace orvik_test
