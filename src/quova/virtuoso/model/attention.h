// Multi-head attention pooling: a set of rows summarised into one row of the same width by a learned softmax
// weighting per head. Each head weighs and mixes only its own columns.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "quova/virtuoso/model/tensor.h"
#include "quova/virtuoso/weights/safetensors.h"

namespace quova_virtuoso::net::attention {

class ContextAttention {
  public:
    /// Reads "{prefix}.attention_net.weight" [S, S], its bias [S] and "{prefix}.context_vector" [heads, S/heads, 1].
    [[nodiscard]] static base::Result<ContextAttention, weights::WeightsError> load(const weights::SafeTensors& weights,
                                                                                    std::string_view prefix,
                                                                                    std::size_t size,
                                                                                    std::size_t heads);
    ContextAttention(tensor::Matrix weight, std::vector<float> bias, std::vector<float> context_vector,
                     std::size_t heads);

    /// T × S in, T × heads out: each head's agreement of tanh(projected row) with its context vector.
    [[nodiscard]] tensor::Matrix scores(const tensor::Matrix& x) const;
    /// All rows pooled into one; rows that sum to zero are left out of the weighting.
    [[nodiscard]] std::vector<float> attend(const tensor::Matrix& x) const;
    /// One pooled row per group of rows between consecutive boundaries; nothing when the boundaries do not run
    /// from 0 to T without falling.
    [[nodiscard]] std::optional<tensor::Matrix> pool_groups(const tensor::Matrix& x,
                                                            std::span<const std::size_t> boundaries) const;

    [[nodiscard]] std::size_t heads() const { return heads_; }
    [[nodiscard]] std::size_t head_size() const { return head_size_; }

  private:
    tensor::Matrix weight_;
    std::vector<float> bias_;
    std::vector<float> context_vector_;
    std::size_t heads_ = 1;
    std::size_t head_size_ = 0;
};

}  // namespace quova_virtuoso::net::attention
