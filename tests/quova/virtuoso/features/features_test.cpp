/*
 * Tests how a parsed score becomes the network's input: single raw features, the beat, measure,
 * voice and section numbers of the notes, and `extract`, which joins the features named by the
 * statistics into one flat row-major array. Most tests start from `score_with_notes`, a small
 * score built in memory, and alter a field or two to reach a case. The last test instead runs
 * whole MusicXML scores from a folder through parsing and extraction, and is skipped if no scores
 * are found there.
 */
#include "quova/virtuoso/features/features.h"

#include "base/xml.h"
#include "base/zip_reader.h"
#include "quova/virtuoso/support/model_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace quova_virtuoso::features {
namespace {

using score::Score;
using score::ScoreNote;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Two 4/4 measures of eight divisions, with notes at the given positions of the first.
Score score_with_notes(const std::vector<std::int64_t>& positions, std::int64_t numerator = 4) {
    // Eight divisions at two per quarter note make each measure four quarters long, with a beat at
    // every second division.
    Score score;
    score.measure_starts = {0, 8};
    score.beat_positions = {0, 2, 4, 6, 8, 10, 12, 14};
    for (const auto position : positions) {
        ScoreNote note;
        note.position = position;
        note.duration = 1;
        note.divisions = 2;
        note.pitch = 60;
        // Measure numbers count from 1, so a position of 8 or more belongs to measure 2.
        note.measure = position >= 8 ? 2 : 1;
        // Only the notes learn of another numerator; the measure starts stay at 0 and 8, so a test
        // of another meter has to set them itself.
        note.time_numerator = numerator;
        note.time_denominator = 4;
        score.notes.push_back(note);
    }
    return score;
}

std::vector<double> column(const FeatureValue& value) {
    std::vector<double> out;
    // Reads the first value of each row, which is the whole feature only if it is one column wide.
    // A feature held as a `Constant` makes `std::get` throw.
    for (const auto& row : std::get<PerNote>(value).rows)
        out.push_back(row.at(0));
    return out;
}

std::vector<double> first_row(const FeatureValue& value) {
    // A `Constant` holds one row that serves all notes, so it can stand for the first note's row.
    if (const auto* constant = std::get_if<Constant>(&value))
        return constant->values;
    return std::get<PerNote>(value).rows.at(0);
}

TEST(NoteFeatures, BeatImportanceFollowsTheMeter) {
    struct Case {
        std::int64_t numerator;
        std::int64_t measure_length;
        std::vector<std::int64_t> positions;
        std::vector<double> importance;
    };
    // The weight depends on where in the measure a note falls and on the numerator. In 4/4 with
    // eight divisions, position 4 is the half and weighs 3, position 2 is a quarter of the way and
    // weighs 1, and position 1 lies between beats and weighs 0.5. The half of a 6 measure also
    // weighs 3, while a third of a 3 measure weighs 2.
    const std::vector<Case> cases{
        {4, 8, {0, 2, 4, 6, 1}, {4, 1, 3, 1, 0.5}},
        {3, 6, {0, 2}, {4, 2}},
        {6, 12, {0, 6, 2}, {4, 3, 1}},
        {7, 7, {2}, {2}},
    };
    for (const auto& c : cases) {
        auto score = score_with_notes(c.positions, c.numerator);
        // The second start sets the length of the first measure, and so the fraction at which each
        // note falls.
        score.measure_starts = {0, c.measure_length};
        EXPECT_THAT(column(raw_feature(score, "", "beat_importance").value()), ElementsAreArray(c.importance))
            << c.numerator;
    }
}

TEST(NoteFeatures, PitchTimeSignatureComposerAndTempoVectors) {
    auto score = score_with_notes({0});
    EXPECT_THAT(first_row(raw_feature(score, "", "pitch").value()),
                ElementsAre(0.0, 1.0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    // Pitches 60 and 0 are both multiples of 12, so the same slot of the twelve pitch classes
    // stays set. The first value moves from 0 to -1.25, which fits (pitch - 60) / 48.
    score.notes[0].pitch = 0;
    EXPECT_THAT(first_row(raw_feature(score, "", "pitch").value()),
                ElementsAre(-1.25, 1.0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));

    // The vector is not one-hot: 12/8 sets four slots and 5/4 sets two, while 3/1 sets a single
    // one.
    const std::vector<std::tuple<std::int64_t, std::int64_t, std::vector<double>>> meters{
        {12, 8, {1, 0, 1, 1, 0, 0, 0, 1, 0}}, {5, 4, {0, 0, 0, 0, 1, 0, 1, 0, 0}}, {3, 1, {0, 1, 0, 0, 0, 0, 0, 0, 0}}};
    for (const auto& [numerator, denominator, expected] : meters) {
        score.notes[0].time_numerator = numerator;
        score.notes[0].time_denominator = denominator;
        EXPECT_EQ(first_row(raw_feature(score, "", "time_sig_vec").value()), expected) << numerator;
    }

    // A vocabulary name sets its own slot; any other text, the name in lower case included, the last one.
    for (const auto& [name, slot] :
         {std::pair{"Bach", 0}, {"Chopin", 4}, {"Scriabin", 15}, {"someone", 16}, {"chopin", 16}, {"", 16}}) {
        const auto composer = first_row(raw_feature(score, name, "composer_vec").value());
        ASSERT_EQ(composer.size(), 17u);
        EXPECT_EQ(composer[slot], 1.0) << name;
        // Counting the ones makes sure that a known name does not set the last slot as well.
        EXPECT_EQ(std::count(composer.begin(), composer.end(), 1.0), 1) << name;
    }

    EXPECT_THAT(first_row(raw_feature(score, "", "tempo_primo").value()), ElementsAre(0, 0));
    score.notes[0].tempo_words = "Allegro rit.";
    // The first value is the 0.5 that the tempo table gives "allegro"; the "rit." in the same text
    // leaves no trace in these two columns.
    EXPECT_THAT(first_row(raw_feature(score, "", "tempo_primo").value()), ElementsAre(0.5, 0));
}

TEST(NoteFeatures, PositionsWithinMeasureAndPiece) {
    const auto score = score_with_notes({0, 4, 8, 12});
    // Positions 4 and 12 are both four divisions into a measure of eight, hence 0.5. The second
    // measure has no later start to end it, yet it counts as long as the first.
    EXPECT_THAT(column(raw_feature(score, "", "beat_position").value()), ElementsAre(0, 0.5, 0, 0.5));
    EXPECT_THAT(column(raw_feature(score, "", "measure_length").value()), ElementsAre(4, 4, 4, 4));
    // The piece ends where its last note ends, at 12 + 1 = 13, so even the last note stays below
    // 1.
    EXPECT_THAT(column(raw_feature(score, "", "xml_position").value()), ElementsAre(0, 4.0 / 13, 8.0 / 13, 12.0 / 13));
    auto outside = score;
    // Only two measure starts exist, so measure 3 has nothing to be placed against and must give
    // an error.
    outside.notes[1].measure = 3;
    EXPECT_EQ(raw_feature(outside, "", "beat_position").error().message(),
              "invalid score for feature extraction: measure 3 is outside the first part");
}

TEST(NoteFeatures, LocationsCompactJumps) {
    auto score = score_with_notes({6, 6, 8, 14, 14});
    score.notes[0].voice = -1;
    const auto locations = note_locations(score);
    // Positions 6, 8 and 14 are entries 3, 4 and 7 of the beat positions but are numbered 1, 2 and
    // 3. The encoder starts a new group only where the number rises by exactly one, so a gap left
    // in place would merge two beats.
    EXPECT_THAT(locations.beat, ElementsAre(1, 1, 2, 3, 3));
    EXPECT_THAT(locations.measure, ElementsAre(0, 0, 1, 1, 1));
    // A negative voice becomes 0, the number that the encoder treats as no voice.
    EXPECT_THAT(locations.voice, ElementsAre(0, 1, 1, 1, 1));
    EXPECT_THAT(locations.section, ElementsAre(0, 0, 0, 0, 0));
}

stats::Stats stats_with(std::vector<std::string> keys) {
    stats::Stats stats;
    stats.input_keys = std::move(keys);
    return stats;
}

TEST(NoteFeatures, ExtractNormalisesAndAddsRawCopies) {
    const auto score = score_with_notes({0, 4});
    auto stats = stats_with({"midi_pitch", "is_grace_note"});
    // The pitch becomes (60 - 50) / 5 = 2, while `is_grace_note` has no statistics and stays as
    // computed.
    stats.stats["midi_pitch"] = {.mean = 50, .stds = 5};
    const auto input = extract(score, "", stats).value();
    // Two features give three columns, because the pitch is added once more at the end,
    // unnormalised.
    EXPECT_EQ(input.width, 3u);
    EXPECT_THAT(input.features, ElementsAre(2.0F, 0.0F, 60.0F, 2.0F, 0.0F, 60.0F));
    EXPECT_THAT(input.locations.beat, ElementsAre(0, 1));
}

TEST(NoteFeatures, ExtractFailures) {
    const auto score = score_with_notes({0, 4});
    EXPECT_EQ(extract(score, "", stats_with({"midi_pitch", "loudness"})).error().message(),
              "unknown score feature \"loudness\"");

    auto mismatch = stats_with({"pitch"});
    // The statistics claim columns 0 to 12 for a feature that computes 13 values. If this passed,
    // the columns would no longer be those that the statistics describe.
    mismatch.key_to_dim["input"]["pitch"] = {0, 12};
    EXPECT_EQ(extract(score, "", mismatch).error().message(),
              "feature layout mismatch for \"pitch\": computed [0, 13], stats say [0, 12]");

    // A value that is not a number still refuses the score rather than reaching the network.
    auto no_tempo = score;
    // The second note gets the bad tempo, and the message calls it note 2, so notes are counted
    // from 1 there.
    no_tempo.notes[1].tempo = 0;
    const auto error = extract(no_tempo, "", stats_with({"section_tempo"})).error();
    EXPECT_EQ(error.kind, FeatureErrorKind::InvalidScore);
    EXPECT_EQ(error.message(),
              "invalid score for feature extraction: the feature \"section_tempo\" of note 2 is not a finite number");
}

TEST(NoteFeatures, ShortScoresGiveFiniteFeatures) {
    // One bar has a measure of no length, and one note a piece of no length: both place notes at the start.
    auto one_bar = score_with_notes({0, 4, 6});
    one_bar.measure_starts = {0};
    const auto bar = extract(one_bar, "", stats_with({"beat_position", "beat_importance", "measure_length"})).value();
    // Fifteen zeros are five columns for each of three notes. Even the note at position 0 has
    // importance 0 here, where a measure with a length would give it 4.
    EXPECT_THAT(bar.features, ElementsAre(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));

    const auto one_note = score_with_notes({4});
    const auto note = extract(one_note, "", stats_with({"xml_position", "beat_position"})).value();
    // The piece position is 0 although the note stands at division 4, but its measure still has a
    // length, so the beat position is 4 / 8.
    EXPECT_THAT(note.features, ElementsAre(0.0F, 0.5F));
}

// The model's full input: every catalogued feature but the section tempo, 84 columns.
stats::Stats full_stats() {
    return stats_with(quova_virtuoso_tests::input_keys());
}

// The score texts of the corpus: plain MusicXML files, and the root file of each compressed one.
std::vector<std::pair<std::string, std::string>> corpus_scores() {
    std::vector<std::pair<std::string, std::string>> scores;
    const std::filesystem::path corpus = "/work/shared/corpus";
    // Folders that do not exist are passed over, so a machine without the corpus gets an empty
    // list and not a failure.
    if (std::filesystem::exists(corpus / "scores")) {
        for (const auto& entry : std::filesystem::directory_iterator(corpus / "scores")) {
            std::ifstream file(entry.path(), std::ios::binary);
            std::stringstream text;
            text << file.rdbuf();
            scores.emplace_back(entry.path().filename().string(), text.str());
        }
    }
    if (std::filesystem::exists(corpus / "mxl")) {
        for (const auto& entry : std::filesystem::directory_iterator(corpus / "mxl")) {
            auto zip = base::ZipReader::open_file(entry.path());
            EXPECT_TRUE(zip.has_value()) << entry.path();
            // A failed EXPECT does not leave the function, so the entry has to be skipped by hand
            // before `zip` is used.
            if (!zip)
                continue;
            // A compressed MusicXML file is a zip archive whose container.xml names the path of
            // the score inside it, so two reads are needed.
            const auto container_index = zip->find("META-INF/container.xml");
            EXPECT_TRUE(container_index.has_value()) << entry.path();
            if (!container_index)
                continue;
            const auto container_bytes = zip->read(*container_index).value();
            const auto container =
                base::XmlDocument::parse(std::string(container_bytes.begin(), container_bytes.end())).value();
            const auto rootfile = *container.root().descendant_elements("rootfile").begin();
            const auto root_index = zip->find(rootfile.attribute("full-path").value_or(""));
            EXPECT_TRUE(root_index.has_value()) << entry.path();
            if (!root_index)
                continue;
            const auto bytes = zip->read(*root_index).value();
            scores.emplace_back(entry.path().filename().string(), std::string(bytes.begin(), bytes.end()));
        }
    }
    return scores;
}

TEST(NoteFeatures, ExtractsTheCorpus) {
    const auto scores = corpus_scores();
    if (scores.empty())
        GTEST_SKIP() << "no corpus here";
    const auto stats = full_stats();
    for (const auto& [name, text] : scores) {
        // The time spans parsing and extraction together; it is printed and never checked, so a
        // slow machine cannot fail the test.
        const auto began = std::chrono::steady_clock::now();
        const auto score = Score::parse(text);
        ASSERT_TRUE(score.has_value()) << name << ": " << score.error().message();
        const auto input = extract(*score, "", stats);
        ASSERT_TRUE(input.has_value()) << name << ": " << input.error().message();
        const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        EXPECT_EQ(input->width, 84u);
        // The features lie in one flat array, a row of 84 values for each note.
        EXPECT_EQ(input->features.size(), score->notes.size() * 84);
        for (const auto& note : score->notes) {
            ASSERT_TRUE(std::isfinite(note.start_seconds) && std::isfinite(note.duration_seconds)) << name;
        }
        std::cout << name << ": " << score->notes.size() << " notes, " << seconds << " s\n";
    }
}

}  // namespace
}  // namespace quova_virtuoso::features
