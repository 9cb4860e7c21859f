// The affine layer of the network: out = weight · in + bias.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "quova/virtuoso/model/tensor.h"
#include "quova/virtuoso/weights/safetensors.h"

namespace quova_virtuoso::net::linear {

struct Linear {
    tensor::Matrix weight;  // out × in
    std::vector<float> bias;

    /// Reads "{prefix}.weight" [out, in] and "{prefix}.bias" [out]; both are required.
    [[nodiscard]] static base::Result<Linear, weights::WeightsError> load(const weights::SafeTensors& weights,
                                                                          std::string_view prefix, std::size_t in,
                                                                          std::size_t out);
    /// One vector through the layer, on the calling thread.
    [[nodiscard]] std::vector<float> apply(std::span<const float> input) const;
};

}  // namespace quova_virtuoso::net::linear
