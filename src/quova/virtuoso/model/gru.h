// Gated recurrent units: one direction over a sequence, and stacked bidirectional layers. The gates are stored in
// the order reset, update, candidate, and the reset gate scales the whole state-side candidate term, bias included.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "quova/virtuoso/model/tensor.h"
#include "quova/virtuoso/weights/safetensors.h"

namespace quova_virtuoso::net::gru {

class GruDirection {
  public:
    /// Reads "{prefix}.weight_ih_l{layer}{suffix}" and its three siblings.
    [[nodiscard]] static base::Result<GruDirection, weights::WeightsError> load(const weights::SafeTensors& weights,
                                                                                std::string_view prefix,
                                                                                std::size_t layer,
                                                                                std::string_view suffix,
                                                                                std::size_t input, std::size_t hidden);
    GruDirection(tensor::Matrix weight_ih, std::vector<float> bias_ih, tensor::Matrix weight_hh,
                 std::vector<float> bias_hh);

    /// T × I in, T × H out; output row t always belongs to input row t. The state starts at zero.
    [[nodiscard]] tensor::Matrix run(const tensor::Matrix& x, bool reverse) const;
    /// One time step: `gates` holds x·weight_ihᵀ + bias_ih, `h` is updated in place, `scratch` has 3H floats.
    void step(std::span<const float> gates, std::span<float> h, std::span<float> scratch) const;

    [[nodiscard]] std::size_t hidden() const { return hidden_; }
    [[nodiscard]] const tensor::Matrix& weight_ih() const { return weight_ih_; }
    [[nodiscard]] std::span<const float> bias_ih() const { return bias_ih_; }

  private:
    tensor::Matrix weight_ih_;
    std::vector<float> bias_ih_;
    tensor::Matrix weight_hh_;
    std::vector<float> bias_hh_;
    std::size_t hidden_ = 0;
};

struct GruLayer {
    GruDirection forward;
    GruDirection backward;
};

class BidirectionalGru {
  public:
    [[nodiscard]] static base::Result<BidirectionalGru, weights::WeightsError> load(const weights::SafeTensors& weights,
                                                                                    std::string_view prefix,
                                                                                    std::size_t input,
                                                                                    std::size_t hidden,
                                                                                    std::size_t layers);
    explicit BidirectionalGru(std::vector<GruLayer> layers) : layers_(std::move(layers)) {}

    /// T × I in, T × 2H out (forward columns first); a copy of x when there are no layers.
    [[nodiscard]] tensor::Matrix run(const tensor::Matrix& x) const;
    [[nodiscard]] const std::vector<GruLayer>& layers() const { return layers_; }

  private:
    std::vector<GruLayer> layers_;
};

}  // namespace quova_virtuoso::net::gru
