// Every MusicXML file of the corpus through the reader, the completion and the ABC writer, and the ABC compiled
// again: nothing is an error, and every voice keeps each note's pitch, place, length and ties.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

#include "musicxml_read_support.h"
#include "support/corpus.h"

namespace orvik_test {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> corpus_files() {
    std::vector<fs::path> files;
    const fs::path corpus = quova_tests::corpus_folder();
    if (corpus.empty()) {
        return files;
    }
    for (const char* folder : {"scores", "musicxml-suite"}) {
        const fs::path dir = corpus / folder;
        if (!fs::is_directory(dir)) {
            continue;
        }
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (entry.path().extension() == ".musicxml") {
                files.push_back(entry.path());
            }
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// Ties whose two ends MusicXML states: a start, and a stop on the next note of the same pitch. Files also hold
/// starts that no stop answers, or that lead to another pitch; ABC cannot keep those.
std::vector<std::pair<std::size_t, std::size_t>> stated_ties(const std::vector<TimedNote>& notes) {
    std::vector<std::pair<std::size_t, std::size_t>> ties;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (!notes[i].tie_start) {
            continue;
        }
        for (std::size_t j = i + 1; j < notes.size(); ++j) {
            if (notes[j].letter == notes[i].letter && notes[j].octave == notes[i].octave) {
                if (notes[j].tie_stop && notes[j].alter == notes[i].alter) {
                    ties.emplace_back(i, j);
                }
                break;
            }
        }
    }
    return ties;
}

/// A note whose written accidental says another alteration than its pitch: ABC sounds what it writes.
bool contradicts_its_accidental(const orvik_core::model::TimedEvent& event) {
    const auto* note = std::get_if<orvik_core::model::NoteEvent>(&event.kind);
    return note != nullptr && note->written_accidental &&
           orvik_core::model::alteration(note->written_accidental->code) != note->alter;
}

TEST(MusicXmlCorpus, EveryFileCompilesAgainAsAbcWithItsNotesAndTies) {
    const std::vector<fs::path> files = corpus_files();
    if (files.empty()) {
        GTEST_SKIP() << "the MusicXML corpus is not here";
    }
    for (const fs::path& file : files) {
        const AbcRoundTrip trip = through_abc(read_file(file));
        const std::string name = file.filename().string();
        EXPECT_FALSE(has_error(trip.read.diagnostics)) << name;
        EXPECT_FALSE(has_error(trip.again.parsed.diagnostics)) << name;
        EXPECT_FALSE(has_error(trip.again.lowered.diagnostics)) << name;
        ASSERT_TRUE(trip.again.lowered.value.has_value()) << name;
        const auto& before = trip.read.score;
        const auto& after = trip.again.score();
        ASSERT_EQ(before.parts.size(), after.parts.size()) << name;
        for (std::size_t p = 0; p < before.parts.size(); ++p) {
            ASSERT_EQ(before.parts[p].voices.size(), after.parts[p].voices.size()) << name;
            for (std::size_t v = 0; v < before.parts[p].voices.size(); ++v) {
                const auto& voice = before.parts[p].voices[v];
                if (std::any_of(voice.events.begin(), voice.events.end(), contradicts_its_accidental)) {
                    continue;
                }
                const std::vector<TimedNote> expected = timed_notes(voice);
                const std::vector<TimedNote> actual = timed_notes(after.parts[p].voices[v]);
                const std::string where = name + " part " + std::to_string(p) + " voice " + std::to_string(v);
                ASSERT_EQ(expected.size(), actual.size()) << where;
                for (std::size_t n = 0; n < expected.size(); ++n) {
                    const auto place = [](const TimedNote& note) {
                        return std::tuple(note.measure, note.start, note.duration, note.letter, note.octave,
                                          note.alter);
                    };
                    ASSERT_EQ(place(expected[n]), place(actual[n]))
                        << where << " note " << n << ": " << expected[n] << " / " << actual[n];
                }
                for (const auto& [start, stop] : stated_ties(expected)) {
                    EXPECT_TRUE(actual[start].tie_start && actual[stop].tie_stop)
                        << where << " tie " << expected[start] << " -> " << expected[stop];
                }
            }
        }
    }
}

}  // namespace
}  // namespace orvik_test
