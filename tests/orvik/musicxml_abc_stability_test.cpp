// ABC tunes of the corpus written as MusicXML, read back, written as ABC and compiled again: every note keeps its
// pitch, place, length and ties, and a second exchange gives the same MusicXML as the first.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "musicxml_read_support.h"
#include "orvik/musicxml/write/write_musicxml.h"
#include "support/corpus_scores.h"

namespace orvik_test {
namespace {

namespace fs = std::filesystem;

std::string musicxml_of(const orvik_core::model::Score& score) {
    return orvik_core::write_musicxml_with_options(score, orvik_core::musicxml::WriterOptions{}).text;
}

std::vector<std::vector<TimedNote>> notes_by_voice(const orvik_core::model::Score& score) {
    std::vector<std::vector<TimedNote>> voices;
    for (const auto& part : score.parts) {
        for (const auto& voice : part.voices) {
            voices.push_back(timed_notes(voice));
        }
    }
    return voices;
}

TEST(MusicXmlAbcStability, CorpusTunesKeepTheirNotesAndSettleAfterOneExchange) {
    const std::optional<std::vector<fs::path>> tunes = quova_tests::corpus_abc_tunes();
    if (!tunes) {
        GTEST_SKIP() << "the ABC corpus is not present";
    }
    const std::vector<fs::path>& files = *tunes;
    for (const fs::path& file : files) {
        const std::string name = file.filename().string();
        const Lowered first = lower(quova_tests::read_corpus_file(file));
        if (!first.lowered.value) {
            continue;
        }
        const AbcRoundTrip once = through_abc(musicxml_of(first.score()));
        ASSERT_TRUE(once.again.lowered.value.has_value()) << name << "\n" << once.abc;
        EXPECT_FALSE(has_error(once.again.lowered.diagnostics)) << name;
        EXPECT_EQ(notes_by_voice(first.score()), notes_by_voice(once.again.score())) << name << "\n" << once.abc;

        const std::string exchanged = musicxml_of(once.again.score());
        const AbcRoundTrip twice = through_abc(exchanged);
        ASSERT_TRUE(twice.again.lowered.value.has_value()) << name;
        EXPECT_EQ(exchanged, musicxml_of(twice.again.score())) << name;
    }
}

}  // namespace
}  // namespace orvik_test
