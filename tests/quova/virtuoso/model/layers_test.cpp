/*
 * Checks the single-precision GRU and attention layers against a double-precision reference
 * network. Weights are drawn from a seeded generator into an in-memory tensor store, the layer and
 * the reference are both built from that store, and both run on the same seeded input. Results are
 * compared with a tolerance that grows with the expected value. The remaining cases have answers
 * that can be worked out by hand: zero weights, empty input, rows that sum to zero, and tensors or
 * group boundaries that must be refused.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include "base/invariant.h"

#include "quova/virtuoso/model/attention.h"
#include "quova/virtuoso/model/gru.h"
#include "quova/virtuoso/model/linear.h"
#include "quova/virtuoso/support/model_weights.h"
#include "quova/virtuoso/support/reference_net.h"

namespace quova_virtuoso::net {
namespace {

using quova_virtuoso_tests::SeededValues;
namespace reference = quova_virtuoso_tests::reference;

// Stores one tensor of seeded values whose length is the product of its dimensions, so {3, 4}
// draws 12. The generator is shared between calls, so adding or reordering calls changes the
// values of the tensors that follow.
void add(weights::SafeTensors& w, SeededValues& values, const std::string& name, std::vector<std::uint64_t> shape,
         float scale) {
    std::size_t count = 1;
    // The count has to be taken first, because the shape is moved into the tensor below.
    for (auto d : shape)
        count *= d;
    w.tensors[name] = weights::Tensor{std::move(shape), values.many(count, scale)};
}

// Adds the four tensors of one GRU layer in one direction under PyTorch's names, such as
// rnn.weight_ih_l0_reverse. The two gates and the candidate state are stacked in one matrix, hence
// 3 * hidden rows: 7 inputs and 5 hidden units give 15 × 7 input weights and 15 × 5 recurrent
// weights.
void add_direction(weights::SafeTensors& w, SeededValues& values, const std::string& prefix, int layer,
                   const std::string& suffix, std::uint64_t in, std::uint64_t hidden) {
    const auto name = [&](const char* part) { return prefix + "." + part + "_l" + std::to_string(layer) + suffix; };
    // Falls as the state widens, about 0.67 for 5 units and 0.19 for 64, which keeps the sums that
    // feed the gates at a similar size.
    const float scale = 1.5F / std::sqrt(static_cast<float>(hidden));
    add(w, values, name("weight_ih"), {3 * hidden, in}, scale);
    add(w, values, name("bias_ih"), {3 * hidden}, 0.3F);
    add(w, values, name("weight_hh"), {3 * hidden, hidden}, scale);
    add(w, values, name("bias_hh"), {3 * hidden}, 0.3F);
}

// The allowance is absolute near zero and relative for large values: with 1e-5, an expected 3 may
// be off by 4e-5. A failed ASSERT leaves only this helper, and the calling test goes on.
void expect_close(const tensor::Matrix& got, const reference::Rows& want, double tolerance) {
    ASSERT_EQ(got.rows(), want.size());
    for (std::size_t r = 0; r < want.size(); ++r) {
        ASSERT_EQ(got.cols(), want[r].size());
        for (std::size_t c = 0; c < want[r].size(); ++c) {
            EXPECT_NEAR(got.row(r)[c], want[r][c], tolerance * (1.0 + std::abs(want[r][c]))) << r << "," << c;
        }
    }
}

tensor::Matrix seeded_matrix(std::size_t rows, std::size_t cols, std::uint64_t seed) {
    SeededValues values(seed);
    return tensor::Matrix::from_vec(rows, cols, values.many(rows * cols, 1.0F));
}

TEST(Gru, BidirectionalLayersAgreeWithDoublePrecision) {
    weights::SafeTensors w;
    SeededValues values(7);
    for (int k = 0; k < 2; ++k) {
        // The second layer reads the forward and backward states side by side, so it takes 2 × 5 =
        // 10 inputs where the first takes 7.
        add_direction(w, values, "rnn", k, "", k == 0 ? 7 : 10, 5);
        add_direction(w, values, "rnn", k, "_reverse", k == 0 ? 7 : 10, 5);
    }
    const auto rnn = gru::BidirectionalGru::load(w, "rnn", 7, 5, 2);
    ASSERT_TRUE(rnn.has_value()) << rnn.error().message();
    for (std::size_t steps : {0U, 1U, 9U}) {
        const auto x = seeded_matrix(steps, 7, 100 + steps);
        const auto got = rnn->run(x);
        // Checked separately because expect_close looks at the width only inside a row, and the
        // input of zero steps gives none.
        EXPECT_EQ(got.cols(), 10U);
        expect_close(got, reference::bidirectional(w, "rnn", 2, reference::rows_of(x)), 1e-5);
    }
}

TEST(Gru, LongInputsThatThreadTheGateProductAgreeWithDoublePrecision) {
    weights::SafeTensors w;
    SeededValues values(11);
    add_direction(w, values, "long", 0, "", 300, 64);  // 40 × 192 × 300 multiply-adds: above the threading threshold
    const auto direction = gru::GruDirection::load(w, "long", 0, "", 300, 64);
    ASSERT_TRUE(direction.has_value());
    const auto x = seeded_matrix(40, 300, 3);
    // One loaded set of weights is run with both values of the flag, and the reference gets the
    // same flag each time.
    const auto ref = reference::gru(w, "long", 0, "");
    expect_close(direction->run(x, false), ref.run(reference::rows_of(x), false), 1e-5);
    expect_close(direction->run(x, true), ref.run(reference::rows_of(x), true), 1e-5);
}

TEST(Gru, ZeroWeightsKeepTheStateAtZero) {
    // Twelve rows are three blocks for a state of 4. The candidate state is tanh(0) = 0, and
    // blending it with a zero state gives 0 whatever the gates say, so exact equality holds
    // although the input is not zero.
    const auto direction = gru::GruDirection(tensor::Matrix::zeros(12, 3), std::vector<float>(12, 0.0F),
                                             tensor::Matrix::zeros(12, 4), std::vector<float>(12, 0.0F));
    const auto out = direction.run(seeded_matrix(5, 3, 1), false);
    for (const float v : out.data()) {
        EXPECT_EQ(v, 0.0F);
    }
}

TEST(Gru, LoadingReportsTheFirstMissingOrMisshapenTensor) {
    weights::SafeTensors w;
    SeededValues values(5);
    add_direction(w, values, "rnn", 0, "", 7, 5);
    // The forward tensors are all present, so the first lookup that fails is the reverse input
    // weight.
    const auto missing_backward = gru::BidirectionalGru::load(w, "rnn", 7, 5, 1);
    ASSERT_FALSE(missing_backward.has_value());
    EXPECT_EQ(missing_backward.error().message(), "tensor rnn.weight_ih_l0_reverse is missing from the weights file");
    // Here the tensor exists and only its width is wrong: the 3 × 5 = 15 rows fit, but 8 inputs
    // are asked for and 7 are stored.
    const auto wrong_width = gru::GruDirection::load(w, "rnn", 0, "", 8, 5);
    ASSERT_FALSE(wrong_width.has_value());
    EXPECT_EQ(wrong_width.error().message(), "tensor rnn.weight_ih_l0 has shape [15, 7], expected [15, 8]");

    // Weights are stored outputs by inputs, so 3 × 4 fits a layer from 4 to 3 and the absent bias
    // is the only thing left to report.
    add(w, values, "fc.weight", {3, 4}, 1.0F);
    const auto no_bias = linear::Linear::load(w, "fc", 4, 3);
    ASSERT_FALSE(no_bias.has_value());
    EXPECT_EQ(no_bias.error().kind, weights::WeightsErrorKind::Missing);
}

struct AttentionFixture {
    weights::SafeTensors w;
    attention::ContextAttention layer;
    reference::Attention ref;
};

// The size must be a multiple of the heads, since each head has a context vector of size / heads
// values: 12 and 3 give 4. An invariant guards the load because ASSERT macros work only in
// functions that return void.
AttentionFixture make_attention(std::size_t size, std::size_t heads, std::uint64_t seed) {
    weights::SafeTensors w;
    SeededValues values(seed);
    add(w, values, "att.attention_net.weight", {size, size}, 1.0F);
    add(w, values, "att.attention_net.bias", {size}, 0.5F);
    add(w, values, "att.context_vector", {heads, size / heads, 1}, 1.0F);
    auto layer = attention::ContextAttention::load(w, "att", size, heads);
    base::invariant(layer.has_value(), "attention fixture loads");
    // Has to be built before the return statement, which moves the tensors out of w.
    auto ref = reference::attention(w, "att", heads);
    return AttentionFixture{std::move(w), std::move(*layer), std::move(ref)};
}

TEST(ContextAttention, AttendAgreesWithDoublePrecisionAndMasksRowsThatSumToZero) {
    const auto fixture = make_attention(12, 3, 21);
    auto x = seeded_matrix(6, 12, 8);
    // Row 2 cancels to exactly zero without being all zeros; it must get no weight.
    for (std::size_t k = 0; k < 12; ++k) {
        x.row(2)[k] = k % 2 == 0 ? 0.5F : -0.5F;
    }
    const auto got = fixture.layer.attend(x);
    const auto want = fixture.ref.pool(reference::rows_of(x), true);
    for (std::size_t k = 0; k < 12; ++k) {
        EXPECT_NEAR(got[k], want[k], 1e-5) << k;
    }
    // Without rows the result is still a vector of the layer's full width, filled with zeros.
    EXPECT_EQ(fixture.layer.attend(tensor::Matrix::zeros(0, 12)), std::vector<float>(12, 0.0F));
}

TEST(ContextAttention, RowsThatAllSumToZeroAreAveraged) {
    const auto fixture = make_attention(4, 1, 2);
    // Both rows sum to zero, so masking favours neither and each weighs one half: (1 + 3) / 2 = 2
    // in the first column, (2 + 0) / 2 = 1 in the third.
    const auto x = tensor::Matrix::from_vec(2, 4, {1, -1, 2, -2, 3, -3, 0, 0});
    const auto got = fixture.layer.attend(x);
    const std::vector<float> average{2, -2, 1, -1};
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(got[k], average[k]);
    }
}

TEST(ContextAttention, PoolGroupsAgreesWithDoublePrecisionPerGroup) {
    const auto fixture = make_attention(16, 8, 4);
    const auto x = seeded_matrix(7, 16, 9);
    // Four boundaries make three half-open groups: rows 0 to 2, none, and rows 3 to 6. The empty
    // one in the middle must come out as a row of zeros.
    const std::vector<std::size_t> boundaries{0, 3, 3, 7};
    const auto pooled = fixture.layer.pool_groups(x, boundaries);
    ASSERT_TRUE(pooled.has_value());
    ASSERT_EQ(pooled->rows(), 3U);
    const auto rows = reference::rows_of(x);
    const reference::Rows first(rows.begin(), rows.begin() + 3);
    const reference::Rows last(rows.begin() + 3, rows.end());
    expect_close(*pooled, {fixture.ref.pool(first, false), reference::Vector(16, 0.0), fixture.ref.pool(last, false)},
                 1e-5);
}

TEST(ContextAttention, PoolGroupsRefusesBoundariesThatDoNotCoverTheRows) {
    const auto fixture = make_attention(4, 2, 6);
    const auto x = seeded_matrix(3, 4, 1);
    // In turn: no boundaries at all, an end before the third row, a step backwards, and a start
    // that skips row 0.
    const std::vector<std::vector<std::size_t>> refused{{}, {0, 2}, {0, 2, 1, 3}, {1, 3}};
    for (const auto& boundaries : refused) {
        EXPECT_FALSE(fixture.layer.pool_groups(x, boundaries).has_value()) << boundaries.size();
    }
    // A repeated boundary is allowed, also at the front, where it makes an empty first group.
    const auto empty_first = fixture.layer.pool_groups(x, std::vector<std::size_t>{0, 0, 3});
    ASSERT_TRUE(empty_first.has_value());
    EXPECT_EQ(empty_first->row(0)[0], 0.0F);
    // All-zero rows are not masked when pooling groups: a group of zero rows pools to zero.
    const auto zeros = fixture.layer.pool_groups(tensor::Matrix::zeros(2, 4), std::vector<std::size_t>{0, 2});
    ASSERT_TRUE(zeros.has_value());
    EXPECT_EQ(zeros->row(0)[3], 0.0F);
}

}  // namespace
}  // namespace quova_virtuoso::net
