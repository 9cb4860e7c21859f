// Every tune of the ABC corpus through the writer: the document is well-formed, holds every part and measure of
// the score, and the engraving reader reads it without error.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "musicxml_write_support.h"
#include "stavel/musicxml/parse.h"
#include "support/corpus_scores.h"

namespace orvik_test {
namespace {

namespace fs = std::filesystem;

TEST(MusicXmlCorpus, EveryTuneWritesADocumentTheEngravingReaderReads) {
    // An empty optional means there is no corpus on this machine, and the test is then skipped
    // instead of failed.
    const std::optional<std::vector<fs::path>> tunes = quova_tests::corpus_abc_tunes();
    if (!tunes) {
        GTEST_SKIP() << "the ABC corpus is not present";
    }
    const std::vector<fs::path>& files = *tunes;
    // A corpus that is there but holds no tunes must fail, since the final share check would pass
    // with 0 >= 0.
    ASSERT_FALSE(files.empty());
    std::size_t written_count = 0;
    for (const fs::path& file : files) {
        const std::string name = file.filename().string();
        const Lowered lowered = lower(quova_tests::read_corpus_file(file));
        if (!lowered.lowered.value) {
            // A tune that does not lower is passed over here but still counts in the total at the
            // end.
            continue;
        }
        const orvik_core::model::Score& score = lowered.score();
        const Written written = write_score(score);
        ++written_count;
        ASSERT_EQ(written.all("part").size(), score.parts.size()) << name;
        std::size_t measures = 0;
        for (const auto& part : score.parts) {
            // A part has as many measures as its longest voice: voices of 8 and 6 measures make 8
            // measure elements, not 14.
            std::size_t longest = 0;
            for (const auto& voice : part.voices) {
                longest = std::max(longest, voice.measures.size());
            }
            measures += longest;
        }
        EXPECT_EQ(written.all("measure").size(), measures) << name;
        const auto read = stavel_musicxml::parse_str(written.output.text);
        EXPECT_TRUE(read.has_value()) << name << ": " << (read ? "" : read.error().message());
    }
    // At least 95 percent of the tunes must have been written, in whole numbers to avoid rounding:
    // of 200 files, 190 are enough because 19000 >= 19000.
    EXPECT_GE(written_count * 100, files.size() * 95);
}

}  // namespace
}  // namespace orvik_test
