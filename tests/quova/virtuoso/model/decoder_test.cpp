/*
 * Tests the performance decoder by running it and a double-precision reference network over the
 * same seeded weights and inputs, then comparing each predicted value. `expect_agrees` does this
 * for a given embedding, measure tempos and note locations, so a test only has to choose the
 * shapes and numbers that matter to it. The other tests cover silenced notes, locations that do
 * not fit the embedding and a missing weight tensor. Because all values come from fixed seeds, a
 * failure can be repeated.
 */
#include "quova/virtuoso/model/decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "quova/virtuoso/support/model_weights.h"
#include "quova/virtuoso/support/reference_net.h"

namespace quova_virtuoso::net::decoder {
namespace {

using quova_virtuoso_tests::SeededValues;
namespace reference = quova_virtuoso_tests::reference;

const weights::SafeTensors& model() {
    // Built on first use and shared by the tests and the reference, which must see the same
    // weights for the comparison to mean anything.
    static const auto weights = quova_virtuoso_tests::seeded_model(77);
    return weights;
}

const PerformanceDecoder& decoder() {
    static const auto loaded = PerformanceDecoder::load(model());
    EXPECT_TRUE(loaded.has_value());
    return *loaded;
}

// An embedding of the given shape drawn from a seed, as the encoder would hand it over.
encoder::ScoreEmbedding embedding(std::size_t notes, std::size_t beats, std::size_t measures, std::uint64_t seed) {
    SeededValues values(seed);
    // All three matrices draw from one stream of values. Braces evaluate their elements from left
    // to right, so the draw order is fixed; with parentheses it would be up to the compiler.
    return encoder::ScoreEmbedding{tensor::Matrix::from_vec(notes, 1024, values.many(notes * 1024, 0.9F)),
                                   tensor::Matrix::from_vec(beats, 512, values.many(beats * 512, 0.9F)),
                                   tensor::Matrix::from_vec(measures, 512, values.many(measures * 512, 0.9F))};
}

tensor::Matrix measure_tempo(std::size_t measures, std::uint64_t seed) {
    SeededValues values(seed);
    return tensor::Matrix::from_vec(measures, 8, values.many(measures * 8, 1.0F));
}

std::vector<float> style() {
    SeededValues values(5);
    return values.many(16, 1.0F);
}

void expect_agrees(const encoder::ScoreEmbedding& e, const tensor::Matrix& tempo,
                   const std::vector<std::uint32_t>& beats, const std::vector<std::uint32_t>& measures) {
    // A failed ASSERT in here ends only this helper, and the calling test runs on.
    const auto s = style();
    const auto got = decoder().decode(e, tempo, s, beats, measures);
    ASSERT_TRUE(got.has_value()) << got.error().message();
    const auto want = reference::decode(model(), e, reference::rows_of(tempo), reference::Vector(s.begin(), s.end()),
                                        beats, measures);
    ASSERT_EQ(got->size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        for (std::size_t c = 0; c < prediction_width; ++c) {
            // The tolerance is absolute near zero and relative for large values: 1e-4 for a wanted
            // 0, and 1e-3 for a wanted 9.
            ASSERT_NEAR((*got)[i][c], want[i][c], 1e-4 * (1.0 + std::abs(want[i][c]))) << i << "," << c;
        }
    }
}

TEST(PerformanceDecoder, AgreesWithTheDoublePrecisionNetworkThroughItsFeedback) {
    // Beats rise, repeat and fall back (7, 6 stays in beat 7); measures change with the beats.
    auto e = embedding(9, 4, 2, 1);
    // Locations count from the first note's number, so beats 7 to 10 are the four beat rows and
    // measures 3 and 4 the two measure rows. The 8 after the 9s points back to a row that was
    // already used.
    expect_agrees(e, measure_tempo(2, 2), {7, 7, 8, 8, 9, 9, 8, 10, 10}, {3, 3, 3, 3, 4, 4, 4, 4, 4});
}

TEST(PerformanceDecoder, ASingleNoteIsOneBeatStepAndOneNoteStep) {
    expect_agrees(embedding(1, 1, 1, 3), measure_tempo(1, 4), {0}, {0});
}

TEST(PerformanceDecoder, EmptyRowsAreSilencedAfterFeedingTheSteps) {
    auto e = embedding(4, 2, 2, 5);
    // Note 1 gets an empty row of its own, whereas the empty measure row belongs to notes 2 and 3.
    std::ranges::fill(e.notes.row(1), 0.0F);
    std::ranges::fill(e.measures.row(1), 0.0F);
    const std::vector<std::uint32_t> beats{0, 0, 1, 1};
    const std::vector<std::uint32_t> measures{0, 0, 1, 1};
    expect_agrees(e, measure_tempo(2, 6), beats, measures);
    const auto got = decoder().decode(e, measure_tempo(2, 6), style(), beats, measures);
    ASSERT_TRUE(got.has_value());
    // Only the empty note row blanks a prediction; note 2 still gets one although its measure row
    // is zero. The comparison above also covers the notes after the silenced one, so its effect on
    // later steps has to match as well.
    EXPECT_EQ((*got)[1], PredictionRow{});
    EXPECT_NE((*got)[2], PredictionRow{});
}

TEST(PerformanceDecoder, LocationsOutsideTheEncodingAreRefused) {
    const auto s = style();
    struct Case {
        std::size_t beat_rows, measure_rows, tempo_rows;
        std::vector<std::uint32_t> beats, measures;
        const char* message;
    };
    // The rows give a beat index beyond the beat groups, a measure index beyond the measure
    // groups, and a tempo matrix with more rows than there are measures.
    const Case cases[] = {
        {1,
         1,
         1,
         {0, 0, 2},
         {0, 0, 0},
         "inconsistent note locations: beat index 2 out of range: the encoder produced 1 beat groups"},
        {2,
         1,
         1,
         {0, 1},
         {0, 1},
         "inconsistent note locations: measure index 1 out of range: the encoder produced 1 measure groups"},
        {1, 1, 2, {0}, {0}, "inconsistent note locations: 1 measure groups but 2 measure tempo rows"},
    };
    for (const auto& c : cases) {
        // The number of note rows follows the location list, so the only mismatch is the one that
        // the case describes.
        const auto e = embedding(c.beats.size(), c.beat_rows, c.measure_rows, 9);
        const auto got = decoder().decode(e, measure_tempo(c.tempo_rows, 1), s, c.beats, c.measures);
        ASSERT_FALSE(got.has_value()) << c.message;
        EXPECT_EQ(got.error().message(), c.message);
    }
}

TEST(PerformanceDecoder, LoadingNamesTheFirstMissingTensor) {
    // This is a copy, so erasing a tensor leaves the shared weights of the other tests whole.
    auto weights = model();
    weights.tensors.erase("performance_decoder.beat_tempo_fc.bias");
    const auto loaded = PerformanceDecoder::load(weights);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().message(),
              "tensor performance_decoder.beat_tempo_fc.bias is missing from the weights file");
}

}  // namespace
}  // namespace quova_virtuoso::net::decoder
