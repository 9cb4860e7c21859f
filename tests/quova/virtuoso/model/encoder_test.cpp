/*
 * Tests the score encoder, which turns note features into note, beat and measure rows, and the
 * grouping helpers it relies on. The main test rebuilds the network in double precision from the
 * same weights: it embeds the notes, runs them all together and voice by voice, pools them into
 * beats and pools the beats into measures. The other tests fix how group boundaries are found, how
 * notes without a voice are treated, and which location lists are refused. Group sizes written out
 * by hand there must follow the location lists beside them.
 */
#include "quova/virtuoso/model/encoder.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "quova/virtuoso/model/hierarchy.h"
#include "quova/virtuoso/support/model_weights.h"
#include "quova/virtuoso/support/reference_net.h"

namespace quova_virtuoso::net::encoder {
namespace {

using quova_virtuoso_tests::SeededValues;
namespace reference = quova_virtuoso_tests::reference;

const weights::SafeTensors& model() {
    // The weights are created once and shared, so the encoder and the double-precision network
    // work from identical values.
    static const auto weights = quova_virtuoso_tests::seeded_model(2024);
    return weights;
}

const ScoreEncoder& encoder() {
    static const auto loaded = ScoreEncoder::load(model());
    EXPECT_TRUE(loaded.has_value());
    return *loaded;
}

tensor::Matrix features(std::size_t notes, std::uint64_t seed) {
    SeededValues values(seed);
    return tensor::Matrix::from_vec(notes, input_width, values.many(notes * input_width, 1.0F));
}

TEST(Hierarchy, GroupBoundariesStartWhereTheNumberRisesByOne) {
    struct Case {
        std::vector<std::uint32_t> groups;
        std::vector<std::size_t> boundaries;
    };
    // A list of n groups has n + 1 boundaries, the last being the end. A jump by two starts no
    // group, so {0, 0, 2, 2} is a single one. In {0, 1, 1, 0} the fall at the end leaves the last
    // boundary at 3, short of the four notes, which is how `encode` can tell that the groups do
    // not cover them.
    const Case cases[] = {
        {{0, 0, 1, 1, 2}, {0, 2, 4, 5}},
        {{0, 0, 2, 2}, {0, 4}},
        {{5, 5, 5}, {0, 3}},
        {{0, 1, 1, 0}, {0, 1, 3}},
        {{}, {0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hierarchy::group_boundaries(c.groups), c.boundaries) << c.groups.size();
    }
}

TEST(Hierarchy, MeasureBoundariesAreCountedInBeatRows) {
    const std::vector<std::uint32_t> measures{0, 0, 1, 1};
    // Measure 1 begins at note 2, whose beat is 5; counted from the first beat, 3, that is beat
    // row 2.
    EXPECT_EQ(hierarchy::measure_boundaries_in_beats(std::vector<std::uint32_t>{3, 4, 5, 6}, measures, 4),
              (std::vector<std::size_t>{0, 2, 4}));
    // Here note 2 lies in beat 2, before the first beat 3, and the row would be negative, so there
    // is no result.
    EXPECT_EQ(hierarchy::measure_boundaries_in_beats(std::vector<std::uint32_t>{3, 4, 2, 2}, measures, 4),
              std::nullopt);
    EXPECT_EQ(hierarchy::measure_boundaries_in_beats({}, {}, 0), std::nullopt);
}

TEST(ScoreEncoder, EncodesAFullSizeModelLikeTheDoublePrecisionNetwork) {
    // Beat 1 holds notes 2 to 4, but measure 1 starts at note 4, so the measure changes inside a
    // beat.
    const std::vector<std::uint32_t> beats{0, 0, 1, 1, 1, 2, 3, 3, 4, 4};
    const std::vector<std::uint32_t> measures{0, 0, 0, 0, 1, 1, 1, 1, 2, 2};
    const std::vector<std::uint32_t> voices{1, 2, 1, 2, 1, 1, 2, 1, 1, 2};
    const auto x = features(10, 1);
    const auto encoded = encoder().encode(x, beats, measures, voices);
    ASSERT_TRUE(encoded.has_value()) << encoded.error().message();
    // The row counts are checked first because the comparison at the end indexes the result by the
    // size of the expected rows.
    ASSERT_EQ(encoded->notes.rows(), 10U);
    ASSERT_EQ(encoded->notes.cols(), 1024U);
    ASSERT_EQ(encoded->beats.rows(), 5U);
    ASSERT_EQ(encoded->measures.rows(), 3U);

    // The same network in double precision, straight from its description.
    const auto& w = model();
    const auto& weight = w.tensors.at("note_embedder.fc.weight");
    const auto& bias = w.tensors.at("note_embedder.fc.bias");
    // Weights are stored one output after another, so input k of output o is at o * inputs + k.
    // Summing in double keeps the rounding of the reference well below the tolerance.
    const auto dense = [&](const reference::Vector& v) {
        reference::Vector out(bias.data.size());
        for (std::size_t o = 0; o < out.size(); ++o) {
            double sum = bias.data[o];
            for (std::size_t k = 0; k < v.size(); ++k)
                sum += weight.data[o * v.size() + k] * v[k];
            out[o] = sum;
        }
        return out;
    };
    reference::Rows embedded;
    for (const auto& row : reference::rows_of(x))
        embedded.push_back(dense(row));
    const auto note_level = reference::bidirectional(w, "score_encoder.lstm", 2, embedded);
    reference::Rows notes(10);
    // Each voice is run as a sequence of its own: its notes are gathered without the gaps between
    // them, and `at` remembers where each came from. Voice 2, for example, gathers notes 1, 3, 6
    // and 9.
    for (std::uint32_t voice : {1U, 2U}) {
        reference::Rows gathered;
        std::vector<std::size_t> at;
        for (std::size_t i = 0; i < 10; ++i) {
            if (voices[i] == voice) {
                gathered.push_back(embedded[i]);
                at.push_back(i);
            }
        }
        const auto run = reference::bidirectional(w, "score_encoder.voice_net", 2, gathered);
        for (std::size_t j = 0; j < at.size(); ++j) {
            // The order matters: the note-level output fills the first half of the row and the
            // voice output the second, 1024 values together.
            notes[at[j]] = note_level[at[j]];
            notes[at[j]].insert(notes[at[j]].end(), run[j].begin(), run[j].end());
        }
    }
    const auto beat_attention = reference::attention(w, "score_encoder.beat_attention", 8);
    // These are the note boundaries of `beats`, so the two lists have to change together.
    const std::vector<std::size_t> beat_groups{0, 2, 5, 6, 8, 10};
    reference::Rows pooled_beats;
    for (std::size_t g = 0; g + 1 < beat_groups.size(); ++g) {
        pooled_beats.push_back(beat_attention.pool(
            reference::Rows(notes.begin() + beat_groups[g], notes.begin() + beat_groups[g + 1]), false));
    }
    const auto beat_rows = reference::bidirectional(w, "score_encoder.beat_rnn", 2, pooled_beats);
    const auto measure_attention = reference::attention(w, "score_encoder.measure_attention", 8);
    // These count beat rows, not notes. Measure 1 starts at note 4, which is in beat 1, so the
    // whole of beat 1 goes to measure 1 and measure 0 keeps beat 0 alone.
    const std::vector<std::size_t> measure_groups{0, 1, 4, 5};
    reference::Rows pooled_measures;
    for (std::size_t g = 0; g + 1 < measure_groups.size(); ++g) {
        pooled_measures.push_back(measure_attention.pool(
            reference::Rows(beat_rows.begin() + measure_groups[g], beat_rows.begin() + measure_groups[g + 1]), false));
    }
    const auto measure_rows = reference::bidirectional(w, "score_encoder.measure_rnn", 1, pooled_measures);

    const auto expect_close = [](const tensor::Matrix& got, const reference::Rows& want) {
        for (std::size_t r = 0; r < want.size(); ++r) {
            for (std::size_t c = 0; c < want[r].size(); ++c) {
                // The margin grows with the wanted value, since float rounding errors do too.
                ASSERT_NEAR(got.row(r)[c], want[r][c], 1e-4 * (1.0 + std::abs(want[r][c]))) << r << "," << c;
            }
        }
    };
    expect_close(encoded->notes, notes);
    expect_close(encoded->beats, beat_rows);
    expect_close(encoded->measures, measure_rows);
}

TEST(ScoreEncoder, VisitsOnlyTheVoicesThatOccurAndLeavesVoicelessNotesEmpty) {
    // The huge voice number would make a loop over all numbers up to the largest voice run
    // practically for ever, so the test ends in reasonable time only if just the voices present
    // are visited.
    const std::vector<std::uint32_t> voices{1, 3, 0, 1, 4'000'000'000U, 0};
    SeededValues values(2);
    const auto embedded = tensor::Matrix::from_vec(6, 256, values.many(6 * 256, 1.0F));
    const auto result = encoder().run_voices(embedded, voices);
    ASSERT_EQ(result.rows(), 6U);
    ASSERT_EQ(result.cols(), 512U);
    for (const std::size_t voiceless : {2U, 5U}) {
        for (const float v : result.row(voiceless)) {
            ASSERT_EQ(v, 0.0F);
        }
    }
    // A voice alone is the network over its own notes: voice 3 is a single note.
    const auto alone =
        encoder().run_voices(embedded.first_rows(2).column_block(0, 256), std::vector<std::uint32_t>{0, 3});
    // Exact equality holds because the same code runs over the same single note, whatever the
    // other voices contain.
    EXPECT_TRUE(std::ranges::equal(alone.row(1), result.row(1)));

    // The note-level network treats voiceless notes as trailing filler: two zero rows at the end.
    const auto notes = encoder().run_notes(embedded, voices);
    // The number of voiceless notes counts here, not their places: notes 2 and 5 have no voice,
    // yet rows 4 and 5 are zero, although note 4 has one.
    for (const std::size_t filler : {4U, 5U}) {
        for (const float v : notes.row(filler)) {
            ASSERT_EQ(v, 0.0F);
        }
    }
}

TEST(ScoreEncoder, LocationsThatDoNotGroupAreRefused) {
    struct Case {
        std::vector<std::uint32_t> beats, measures;
        const char* message;
    };
    // In the first row the beat falls back at the end, so the groups stop at note 3 of 4. In the
    // second, measure 1 starts in beat 2 while the first beat is 3. In the third, the jump from 0
    // to 2 leaves a single beat group, but measure 1 would start at beat row 2.
    const Case cases[] = {
        {{0, 1, 1, 0}, {0, 0, 0, 0}, "inconsistent note locations: beat groups do not cover the notes"},
        {{3, 4, 2, 2}, {0, 0, 1, 1}, "inconsistent note locations: beat index precedes the first beat"},
        {{0, 2, 2, 2}, {0, 1, 1, 1}, "inconsistent note locations: measure groups do not cover the beats"},
    };
    for (const auto& c : cases) {
        const auto encoded = encoder().encode(features(4, 3), c.beats, c.measures, std::vector<std::uint32_t>(4, 1));
        ASSERT_FALSE(encoded.has_value()) << c.message;
        EXPECT_EQ(encoded.error().message(), c.message);
    }
}

}  // namespace
}  // namespace quova_virtuoso::net::encoder
