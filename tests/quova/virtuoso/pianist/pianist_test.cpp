/*
 * Exercises the path from MusicXML text to a piano performance: a composer is picked out of the
 * text, weights and statistics are loaded from a folder, and a score becomes timed notes, pedals
 * and a tempo map. The composer and flat-input tests need no folder, as they use a score string or
 * a network built in memory. The loading and performing tests draw on one converted model folder,
 * made on first use and removed when the process ends. The last test reads a corpus directory and
 * skips itself where there is none.
 */
#include "quova/virtuoso/pianist/pianist.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

#include <unistd.h>

#include "quova/virtuoso/features/composers.h"
#include "quova/virtuoso/model/virtuoso_net.h"
#include "quova/virtuoso/support/model_folder.h"
#include "quova/virtuoso/support/model_weights.h"

namespace quova_virtuoso {
namespace {

namespace fs = std::filesystem;

// Every folder a test asks for is removed when the tests end.
struct Folders {
    std::vector<fs::path> made;
    // The overload with an error code does not throw. An exception leaving a destructor would end
    // the process, so a folder that cannot be removed is left behind and the loop goes on.
    ~Folders() {
        for (const auto& folder : made) {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    }
};

// Returns a path without creating the folder. The process id keeps test binaries running at the
// same time apart. Asking twice for one name in a process gives the same path and wipes what the
// first caller put there.
fs::path fresh_folder(const std::string& name) {
    static Folders folders;
    const auto folder = fs::path(::testing::TempDir()) / ("pianist-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    folders.made.push_back(folder);
    return folder;
}

// One shared model for the tests that perform: converting it takes a while.
const fs::path& model_folder() {
    // The lambda runs once, for whichever test asks first, so tests can run alone or in any order.
    // They share the folder and must not change its contents.
    static const fs::path folder = [] {
        auto path = fresh_folder("model");
        quova_virtuoso_tests::write_model_folder(path, 5);
        return path;
    }();
    return folder;
}

const net::VirtuosoNet& seeded_net() {
    static const net::VirtuosoNet net = net::VirtuosoNet::from_weights(quova_virtuoso_tests::seeded_model(3)).value();
    return net;
}

// Two 4/4 measures of quarter notes, C E G C and D F A D. The credit is pasted in unescaped, so a
// case can pass markup, even an element left open.
std::string two_measures(const std::string& credit = "") {
    std::string notes;
    for (const char* step : {"C", "E", "G", "C", "D", "F", "A", "D"}) {
        notes += std::string("<note><pitch><step>") + step +
                 "</step><octave>4</octave></pitch><duration>1</duration><voice>1</voice><type>quarter</type></note>";
    }
    // Each step name is one letter, so the eight note elements are equally long and half the text
    // is exactly four of them. A longer name in the list would put the cut inside an element.
    const std::string first(notes.begin(), notes.begin() + static_cast<std::ptrdiff_t>(notes.size() / 2));
    const std::string second(notes.begin() + static_cast<std::ptrdiff_t>(notes.size() / 2), notes.end());
    return "<?xml version=\"1.0\"?><score-partwise version=\"4.0\"><identification>" + credit +
           "</identification><part-list><score-part id=\"P1\"><part-name>Piano</part-name></score-part></part-list>"
           "<part id=\"P1\"><measure number=\"1\"><attributes><divisions>1</divisions><time><beats>4</beats>"
           "<beat-type>4</beat-type></time></attributes><direction><sound tempo=\"96\"/></direction>" +
           first + "</measure><measure number=\"2\">" + second + "</measure></part></score-partwise>";
}

// Two notes share a measure and each has its own beat. For n = 4 the measures are 0, 0, 1, 1; for
// n = 0 the lists are empty.
features::NoteLocations locations(std::size_t n) {
    features::NoteLocations l;
    for (std::size_t i = 0; i < n; ++i) {
        l.beat.push_back(static_cast<std::int64_t>(i));
        l.measure.push_back(static_cast<std::int64_t>(i / 2));
        l.section.push_back(0);
        l.voice.push_back(1);
    }
    return l;
}

TEST(Composer, TheComposerCreditNamesAVocabularyComposerInAnyCase) {
    struct Case {
        const char* credit;
        const char* composer;
    };
    // The three Mozart rows differ from the accepted form in quoting, in attribute order and in
    // the missing type, and each falls back although the name is there. The last also leaves its
    // element open, which still gives the fallback and not an error.
    const Case cases[] = {
        {"<creator type=\"composer\">FR\u00c9D\u00c9RIC CHOPIN</creator>", "Chopin"},
        // Of two names the one in the lower slot wins, wherever it stands in the credit.
        {"<creator type=\"composer\">Liszt after Bach</creator>", "Bach"},
        {"", "fallback"},
        {"<creator type=\"composer\">Scott Joplin</creator>", "fallback"},
        {"<creator type='composer'>Mozart</creator>", "fallback"},
        {"<creator lang=\"de\" type=\"composer\">Mozart</creator>", "fallback"},
        {"<creator>Mozart", "fallback"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(composer_for(two_measures(c.credit), "fallback"), c.composer) << c.credit;
    }
    EXPECT_EQ(features::default_composer(), "Chopin");
}

TEST(PredictFlat, RefusesInputsThatDoNotMakeWholeNotesOrMatchTheirLocations) {
    const std::array<float, net::style_width> style{};
    EXPECT_EQ(seeded_net().predict_flat(std::vector<float>(85), locations(1), style).error().message(),
              "input has 85 values, not a multiple of 84 per note");
    // Zero is a multiple of 84, so an empty input passes the whole-note check and needs a refusal
    // of its own.
    EXPECT_EQ(seeded_net().predict_flat({}, locations(0), style).error().message(), "the score has no notes");
    auto short_section = locations(4);
    short_section.section.pop_back();
    EXPECT_EQ(seeded_net().predict_flat(std::vector<float>(4 * 84, 0.5F), short_section, style).error().message(),
              "note location section has 3 entries, expected 4");
    auto skipped = locations(4);
    // Measure 1 has no note, so the indices 0 to 2 span 2 - 0 + 1 = 3 measures with a gap among
    // them.
    skipped.measure = {0, 0, 2, 2};
    EXPECT_EQ(seeded_net().predict_flat(std::vector<float>(4 * 84, 0.5F), skipped, style).error().message(),
              "inconsistent note locations: measure indices span 3 measures but form 1 groups");
}

TEST(PredictFlat, ASingleNoteIsOneMeasureGroup) {
    const std::array<float, net::style_width> style{};
    const auto rows = seeded_net().predict_flat(std::vector<float>(84, 0.25F), locations(1), style);
    ASSERT_TRUE(rows.has_value()) << rows.error().message();
    ASSERT_EQ(rows->size(), 1U);
    EXPECT_TRUE(std::ranges::all_of(rows->front(), [](float v) { return std::isfinite(v); }));
}

TEST(Pianist, LoadingFailsOnTheWeightsBeforeTheStatistics) {
    const auto empty = fresh_folder("empty");
    fs::create_directories(empty);
    // Neither file exists here, so the kind of error tells which is read first.
    const auto missing = Pianist::load(empty);
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(std::holds_alternative<net::NetError>(missing.error().cause));

    const auto no_stats = fresh_folder("no-stats");
    fs::create_directories(no_stats);
    fs::copy_file(model_folder() / "virtuosonet.safetensors", no_stats / "virtuosonet.safetensors");
    const auto error = Pianist::load(no_stats).error();
    EXPECT_TRUE(std::holds_alternative<stats::StatsError>(error.cause));
    // The text after the colon is left open, as the reason for a failed read can differ between
    // systems.
    EXPECT_THAT(error.message(), ::testing::StartsWith("cannot read " + (no_stats / "stats.json").string() + ": "));
}

TEST(Pianist, PerformsAScoreIntoTimedNotesPedalsAndATempoMap) {
    const auto pianist = Pianist::load(model_folder());
    ASSERT_TRUE(pianist.has_value()) << pianist.error().message();
    // The score has no credit, so composer_for returns its empty fallback, the same composer that
    // the second performance below is given.
    const auto result = pianist->perform_score(two_measures(), composer_for(two_measures(), ""));
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(result->score.notes.size(), 8U);
    const auto& performance = result->performance;
    ASSERT_EQ(performance.notes.size(), 8U);
    for (const auto& note : performance.notes) {
        EXPECT_TRUE(std::isfinite(note.start) && note.end > note.start);
        EXPECT_LE(note.velocity, 127);
        EXPECT_LT(note.note_index, 8U);
    }
    ASSERT_FALSE(performance.tempo.empty());
    // The tempo map begins half a second in, not at zero. 0.5 has an exact binary form, so plain
    // equality works.
    EXPECT_EQ(performance.tempo.front().seconds, 0.5);
    EXPECT_FALSE(performance.pedals.empty());

    // The same score performs the same, to the bit.
    const auto again = pianist->perform_score(two_measures(), "");
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->performance.notes.front().start, performance.notes.front().start);
    EXPECT_EQ(again->performance.notes.back().velocity, performance.notes.back().velocity);
}

TEST(Pianist, ScoreFailuresKeepTheirKind) {
    const auto pianist = Pianist::load(model_folder()).value();
    EXPECT_THAT(pianist.perform_score("<score-partwise", "").error().message(),
                ::testing::StartsWith("malformed MusicXML: "));
}

// Every real score of the corpus performs; the time of each is printed for comparison with the benchmark.
TEST(Pianist, PerformsTheCorpus) {
    const fs::path corpus = "/work/shared/corpus/scores";
    if (!fs::exists(corpus)) {
        GTEST_SKIP() << "no corpus here";
    }
    const auto pianist = Pianist::load(model_folder()).value();
    // Each entry of the directory is taken for a score. The order of entries is unspecified, and
    // the printed lines follow it.
    for (const auto& entry : fs::directory_iterator(corpus)) {
        std::ifstream file(entry.path(), std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        // The clock starts once the file is in memory, so the figure covers perform_score and
        // leaves out disk reading and model loading.
        const auto began = std::chrono::steady_clock::now();
        const auto result = pianist.perform_score(text.str(), "");
        const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        ASSERT_TRUE(result.has_value()) << entry.path() << ": " << result.error().message();
        for (const auto& note : result->performance.notes) {
            ASSERT_TRUE(std::isfinite(note.start) && std::isfinite(note.end)) << entry.path();
        }
        std::cout << entry.path().filename().string() << ": " << result->performance.notes.size() << " notes, "
                  << seconds << " s\n";
    }
}

}  // namespace
}  // namespace quova_virtuoso
