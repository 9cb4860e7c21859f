/*
 * Weighs rows by how well they match a learned context vector and adds them up into pooled rows.
 * Both pooling methods take their raw scores from scores() and turn them into weights with
 * softmax, one head at a time; attend pools everything into one row, while pool_groups does so for
 * each run of rows between boundaries. Only attend masks rows that sum to zero. The weights are
 * fixed once constructed, and the pooling methods are const.
 */
#include "quova/virtuoso/model/attention.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "base/invariant.h"

namespace quova_virtuoso::net::attention {

namespace {

// The score given to a row that sums to zero, so that it takes no part in the weighting.
constexpr float masked_score = -1e10F;

void softmax(std::span<float> w) {
    // Subtracting the largest score first keeps every exponent at or below zero, so a score of
    // 1000 cannot overflow exp and the sum is at least 1. Equal scores share the weight evenly,
    // which is also what happens when all rows are masked.
    float largest = -std::numeric_limits<float>::infinity();
    for (const float value : w) {
        if (value > largest) {
            largest = value;
        }
    }
    float sum = 0.0F;
    for (float& value : w) {
        value = std::exp(value - largest);
        sum = sum + value;
    }
    for (float& value : w) {
        value = value / sum;
    }
}

}  // namespace

base::Result<ContextAttention, weights::WeightsError> ContextAttention::load(const weights::SafeTensors& weights,
                                                                             std::string_view prefix, std::size_t size,
                                                                             std::size_t heads) {
    // Checked here as well as in the constructor, because size / heads is evaluated before the
    // constructor runs.
    base::invariant(heads > 0, "attention has at least one head");
    auto weight = TRY(weights.matrix(fmt::format("{}.attention_net.weight", prefix), size, size));
    auto bias = TRY(weights.values(fmt::format("{}.attention_net.bias", prefix), {size}));
    auto context = TRY(weights.values(fmt::format("{}.context_vector", prefix), {heads, size / heads, 1}));
    return ContextAttention(std::move(weight), std::move(bias), std::move(context), heads);
}

// The test for zero heads in the initialiser is needed because initialisers run before the
// invariants in the body. It reads weight_ and not the parameter, which has been moved from by
// then, so weight_ must stay declared ahead of head_size_.
ContextAttention::ContextAttention(tensor::Matrix weight, std::vector<float> bias, std::vector<float> context_vector,
                                   std::size_t heads)
    : weight_(std::move(weight)),
      bias_(std::move(bias)),
      context_vector_(std::move(context_vector)),
      heads_(heads),
      head_size_(heads == 0 ? 0 : weight_.rows() / heads) {
    base::invariant(heads > 0, "attention has at least one head");
    const std::size_t size = weight_.rows();
    base::invariant(weight_.cols() == size && bias_.size() == size && context_vector_.size() == size,
                    "attention weights match its size");
    base::invariant(size % heads == 0, "size must divide into heads");
}

tensor::Matrix ContextAttention::scores(const tensor::Matrix& x) const {
    auto projected = tensor::linear_rows(x, weight_, std::span<const float>(bias_));
    for (float& value : projected.data()) {
        value = std::tanh(value);
    }
    auto result = tensor::Matrix::zeros(x.rows(), heads_);
    const std::span<const float> context(context_vector_);
    for (std::size_t t = 0; t < x.rows(); ++t) {
        const auto row = std::as_const(projected).row(t);
        for (std::size_t h = 0; h < heads_; ++h) {
            // The context vector is stored flat, one head after another, so the same slice fits
            // both operands: with size 10 and 2 heads, head 1 uses columns 5 to 9 of each.
            result.row(t)[h] =
                tensor::dot(row.subspan(h * head_size_, head_size_), context.subspan(h * head_size_, head_size_));
        }
    }
    return result;
}

std::vector<float> ContextAttention::attend(const tensor::Matrix& x) const {
    std::vector<float> result(weight_.rows(), 0.0F);
    // With no rows to weigh the pooled row is all zeros.
    if (x.rows() == 0) {
        return result;
    }
    auto sc = scores(x);
    for (std::size_t t = 0; t < x.rows(); ++t) {
        // Negative zero is the neutral start for float addition; the test below treats both zeros
        // as equal.
        float sum = -0.0F;
        for (const float value : x.row(t)) {
            sum = sum + value;
        }
        if (sum == 0.0F) {
            // The row is masked for every head. Its weight then shrinks to nothing beside a row
            // with an ordinary score.
            for (float& score : sc.row(t)) {
                score = masked_score;
            }
        }
    }
    std::vector<float> w(x.rows());
    for (std::size_t h = 0; h < heads_; ++h) {
        for (std::size_t t = 0; t < x.rows(); ++t) {
            w[t] = std::as_const(sc).row(t)[h];
        }
        softmax(w);
        for (std::size_t t = 0; t < x.rows(); ++t) {
            const auto row = x.row(t);
            for (std::size_t k = h * head_size_; k < (h + 1) * head_size_; ++k) {
                const float weighted = w[t] * row[k];
                // Heads write to separate column ranges, so one result buffer serves them all.
                result[k] = result[k] + weighted;
            }
        }
    }
    return result;
}

// Boundaries 0, 2, 2, 5 over five rows give three pooled rows: one from rows 0 and 1, one of zeros
// for the empty group, and one from rows 2 to 4.
std::optional<tensor::Matrix> ContextAttention::pool_groups(const tensor::Matrix& x,
                                                            std::span<const std::size_t> boundaries) const {
    // The emptiness test must come first, since front() and back() need an element.
    if (boundaries.empty() || boundaries.front() != 0 || boundaries.back() != x.rows()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
        if (boundaries[i] > boundaries[i + 1]) {
            return std::nullopt;
        }
    }
    // A row's score depends on that row alone, so all rows are scored once and the groups share
    // the result.
    const auto sc = scores(x);
    auto out = tensor::Matrix::zeros(boundaries.size() - 1, weight_.rows());
    std::vector<float> w;
    for (std::size_t g = 0; g + 1 < boundaries.size(); ++g) {
        const std::size_t start = boundaries[g];
        const std::size_t end = boundaries[g + 1];
        if (start == end) {
            continue;
        }
        w.resize(end - start);
        auto pooled = out.row(g);
        for (std::size_t h = 0; h < heads_; ++h) {
            for (std::size_t t = start; t < end; ++t) {
                w[t - start] = sc.row(t)[h];
            }
            softmax(w);
            for (std::size_t t = start; t < end; ++t) {
                const auto row = x.row(t);
                for (std::size_t k = h * head_size_; k < (h + 1) * head_size_; ++k) {
                    const float weighted = w[t - start] * row[k];
                    pooled[k] = pooled[k] + weighted;
                }
            }
        }
    }
    return out;
}

}  // namespace quova_virtuoso::net::attention
