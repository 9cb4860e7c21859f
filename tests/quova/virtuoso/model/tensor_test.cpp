/*
 * Pins the matrix kernels to the exact order of their float additions, because float addition is
 * not associative and another grouping can change the last bits. Expected values are rebuilt with
 * plain scalar loops that follow the same lanes, and are compared for equality instead of within a
 * tolerance. The other cases cover how rows are split into blocks, what empty shapes give, and
 * which mismatched shapes are refused with an invariant violation.
 */
#include "quova/virtuoso/model/tensor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/invariant.h"

namespace quova_virtuoso::tensor {
namespace {

// Repeatable values that jump up and down: the remainder runs through 0 to 22 out of order, 11 for
// i = 0 and 2 for i = 1, and the last term shifts them by up to one. The uneven fractions make
// rounding depend on the order of summation.
std::vector<float> ramp(std::size_t n, float scale, float offset) {
    std::vector<float> values(n);
    for (std::size_t i = 0; i < n; ++i) {
        values[i] = offset + scale * static_cast<float>((i * 37 + 11) % 23) - 0.25F * static_cast<float>(i % 5);
    }
    return values;
}

// The blocked sum written out the long way: lanes of 16, halving, tail from zero.
float lane_dot(const std::vector<float>& a, const std::vector<float>& b) {
    // One running sum per lane: element 16 * k + l goes to lane l, so 33 elements fill each lane
    // twice and leave one for the tail.
    float s[16] = {};
    const std::size_t blocks = a.size() / 16;
    for (std::size_t k = 0; k < blocks; ++k) {
        for (std::size_t l = 0; l < 16; ++l) {
            s[l] += a[16 * k + l] * b[16 * k + l];
        }
    }
    float head = 0.0F;
    // Folds 16 lanes to 8, 4 and 2, and then adds the last pair. The order of the folds is part of
    // the expected result.
    if (blocks > 0) {
        for (std::size_t i = 0; i < 8; ++i)
            s[i] += s[i + 8];
        for (std::size_t i = 0; i < 4; ++i)
            s[i] += s[i + 4];
        for (std::size_t i = 0; i < 2; ++i)
            s[i] += s[i + 2];
        head = s[0] + s[1];
    }
    float tail = 0.0F;
    for (std::size_t i = blocks * 16; i < a.size(); ++i)
        tail += a[i] * b[i];
    return head + tail;
}

TEST(Dot, SumsInSixteenLanesThenTheTail) {
    // The lengths lie on both sides of the block edges: none, tail only, exactly one block, and
    // several blocks with a tail.
    for (std::size_t n : {0U, 1U, 7U, 15U, 16U, 17U, 33U, 100U}) {
        const auto a = ramp(n, 1.37F, -3.0F);
        const auto b = ramp(n, -0.71F, 2.5F);
        const float got = dot(a, b);
        EXPECT_EQ(got, lane_dot(a, b)) << n;
    }
    // Short sequences are a plain ordered sum.
    const std::vector<float> a{1e8F, 1.0F, -1e8F};
    const std::vector<float> b{1.0F, 1.0F, 1.0F};
    // Floats near 1e8 are 8 apart, so 1e8 + 1 rounds back to 1e8 and the ordered sum ends at 0.
    // Adding the 1 last would give 1.
    EXPECT_EQ(dot(a, b), 0.0F);
}

TEST(LinearRows, FourRowGroupsAndSingleRowsFollowTheirOwnOrders) {
    // With 21 inputs both paths leave a tail of five: two steps of 8 lanes or one block of 16
    // cover the first 16. Six rows make one group of four and two single rows.
    const std::size_t in = 21;
    const auto x = Matrix::from_vec(6, in, ramp(6 * in, 0.93F, -5.0F));
    const auto w = Matrix::from_vec(3, in, ramp(3 * in, -1.11F, 4.0F));
    const std::vector<float> bias{0.5F, -1.0F, 2.0F};
    const auto y = linear_rows(x, w, std::span<const float>(bias));
    ASSERT_EQ(y.rows(), 6U);
    ASSERT_EQ(y.cols(), 3U);
    for (std::size_t r = 0; r < 6; ++r) {
        for (std::size_t o = 0; o < 3; ++o) {
            float expected = 0.0F;
            // Rows 0 to 3 are computed as a group with 8 lanes, while rows 4 and 5 go through the
            // 16-lane sum one at a time.
            if (r < 4) {
                float s[8] = {};
                for (std::size_t k = 0; k + 8 <= in; k += 8) {
                    for (std::size_t l = 0; l < 8; ++l)
                        s[l] += x.row(r)[k + l] * w.row(o)[k + l];
                }
                for (std::size_t i = 0; i < 4; ++i)
                    s[i] += s[i + 4];
                const float head = (s[0] + s[2]) + (s[1] + s[3]);
                float tail = 0.0F;
                for (std::size_t k = 16; k < in; ++k)
                    tail += x.row(r)[k] * w.row(o)[k];
                expected = head + tail;
            } else {
                const auto xr = x.row(r);
                const auto wr = w.row(o);
                expected = lane_dot(std::vector<float>(xr.begin(), xr.end()), std::vector<float>(wr.begin(), wr.end()));
            }
            // The bias is added once, after head and tail are joined; starting the sum from it
            // could round differently.
            EXPECT_EQ(y.row(r)[o], bias[o] + expected) << r << "," << o;
        }
    }
}

TEST(LinearRows, ThreadedBlocksMatchTheSerialKernel) {
    // 100 × 128 × 128 multiply-adds, well above the threshold.
    const auto x = Matrix::from_vec(100, 128, ramp(100 * 128, 0.013F, -0.1F));
    const auto w = Matrix::from_vec(128, 128, ramp(128 * 128, -0.017F, 0.2F));
    const auto y = linear_rows(x, w, std::nullopt);
    // The block size depends on the processors of the machine, so the expected matrix is built
    // with the size planned here. Zero means the rows are not split.
    const std::size_t chunk = row_block_size(100, 128, 128, available_processors());
    auto expected = Matrix::zeros(100, 128);
    if (chunk == 0) {
        linear_rows_serial(x, 0, w, std::nullopt, expected.data());
    } else {
        for (std::size_t first = 0; first < 100; first += chunk) {
            // The last block takes what is left: in blocks of 16 it starts at row 96 and has 4
            // rows.
            const std::size_t count = std::min(chunk, 100 - first);
            linear_rows_serial(x, first, w, std::nullopt, expected.data().subspan(first * 128, count * 128));
        }
    }
    EXPECT_EQ(y, expected);
}

TEST(LinearRows, BlockPlanFollowsThresholdAndProcessors) {
    // The expected chunk is the number of rows per block, with 0 for work that stays in one piece.
    struct Case {
        std::size_t rows, outputs, inputs, processors, chunk;
    };
    const Case cases[] = {
        {100, 1024, 1024, 8, 16},   // ⌈100/8⌉ = 13 raised to 16
        {64, 128, 128, 8, 8},       // exactly 2^20 multiply-adds
        {64, 128, 127, 8, 0},       // one row of inputs short of it
        {4, 100000, 100000, 8, 0},  // four rows never split
        {100, 1024, 1024, 0, 0},    // processor count unknown
        {100, 1024, 1024, 1, 0},   {0, 1024, 1024, 8, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(row_block_size(c.rows, c.outputs, c.inputs, c.processors), c.chunk) << c.rows << " " << c.inputs;
    }
}

TEST(LinearRows, EmptyShapesAndZeroWidthInputs) {
    const auto none = linear_rows(Matrix::zeros(0, 5), Matrix::zeros(3, 5), std::nullopt);
    EXPECT_EQ(none.rows(), 0U);
    EXPECT_EQ(none.cols(), 3U);
    // No outputs still leaves a matrix of two rows, each of width zero.
    const auto no_outputs = linear_rows(Matrix::zeros(2, 5), Matrix::zeros(0, 5), std::nullopt);
    EXPECT_EQ(no_outputs.rows(), 2U);
    EXPECT_TRUE(no_outputs.data().empty());
    const std::vector<float> bias{1.5F, -2.0F};
    // A sum over no inputs is zero, so each row is just the bias.
    const auto only_bias = linear_rows(Matrix::zeros(3, 0), Matrix::zeros(2, 0), std::span<const float>(bias));
    for (std::size_t r = 0; r < 3; ++r) {
        EXPECT_EQ(only_bias.row(r)[0], 1.5F);
        EXPECT_EQ(only_bias.row(r)[1], -2.0F);
    }
    // The first call pairs 4 columns with weights for 5 inputs; the second has matching widths but
    // two biases for three outputs.
    EXPECT_THROW((void)linear_rows(Matrix::zeros(2, 4), Matrix::zeros(3, 5), std::nullopt), base::InvariantViolation);
    EXPECT_THROW((void)linear_rows(Matrix::zeros(2, 5), Matrix::zeros(3, 5), std::span<const float>(bias)),
                 base::InvariantViolation);
}

TEST(Matrix, ShapeOperations) {
    const auto m = Matrix::from_vec(2, 3, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(m.first_rows(2), m);
    EXPECT_EQ(m.first_rows(1), Matrix::from_vec(1, 3, {1, 2, 3}));
    // The end column is excluded, so (1, 3) takes columns 1 and 2, and (2, 2) takes none but keeps
    // both rows.
    EXPECT_EQ(m.column_block(1, 3), Matrix::from_vec(2, 2, {2, 3, 5, 6}));
    EXPECT_EQ(m.column_block(2, 2).cols(), 0U);
    EXPECT_EQ(m.column_block(2, 2).rows(), 2U);
    const auto n = Matrix::from_vec(2, 1, {7, 8});
    // Parts are joined row by row, so they need equal row counts: 2 × 3 and 2 × 1 give 2 × 4,
    // while 3 rows beside 5 are refused.
    const Matrix* parts[] = {&m, &n};
    EXPECT_EQ(Matrix::concat_columns(parts), Matrix::from_vec(2, 4, {1, 2, 3, 7, 4, 5, 6, 8}));
    EXPECT_EQ(Matrix::concat_columns({}), Matrix());
    const auto three = Matrix::zeros(3, 1);
    const auto five = Matrix::zeros(5, 1);
    const Matrix* uneven[] = {&three, &five};
    EXPECT_THROW((void)Matrix::concat_columns(uneven), base::InvariantViolation);
    EXPECT_THROW((void)m.first_rows(3), base::InvariantViolation);
    EXPECT_THROW((void)m.column_block(1, 4), base::InvariantViolation);
    EXPECT_THROW((void)Matrix::from_vec(2, 2, {1, 2, 3}), base::InvariantViolation);
}

}  // namespace
}  // namespace quova_virtuoso::tensor
