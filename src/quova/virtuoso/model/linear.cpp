/*
 * Loads an affine layer from two named weight tensors and applies it to one vector, with one dot
 * product per output row.
 */
#include "quova/virtuoso/model/linear.h"

#include <fmt/format.h>

#include "base/invariant.h"

namespace quova_virtuoso::net::linear {

base::Result<Linear, weights::WeightsError> Linear::load(const weights::SafeTensors& weights, std::string_view prefix,
                                                         std::size_t in, std::size_t out) {
    Linear layer;
    layer.weight = TRY(weights.matrix(fmt::format("{}.weight", prefix), out, in));
    layer.bias = TRY(weights.values(fmt::format("{}.bias", prefix), {out}));
    return layer;
}

std::vector<float> Linear::apply(std::span<const float> input) const {
    // The check has to come before the loop: tensor::dot takes its length from the weight row, so
    // a shorter input would be read past its end.
    base::invariant(input.size() == weight.cols(), "linear layer input width mismatch");
    std::vector<float> out(weight.rows());
    for (std::size_t o = 0; o < out.size(); ++o) {
        out[o] = tensor::dot(weight.row(o), input);
        out[o] = bias[o] + out[o];
    }
    return out;
}

}  // namespace quova_virtuoso::net::linear
