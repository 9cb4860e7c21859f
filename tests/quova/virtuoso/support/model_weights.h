// A full set of the network's tensors drawn from a seed, so that tests run the whole model without real weights.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quova/virtuoso/weights/safetensors.h"

namespace quova_virtuoso_tests {

struct TensorShape {
    std::string name;
    std::vector<std::uint64_t> shape;
};

/// Every tensor the encoder and decoder load, in load order.
[[nodiscard]] std::vector<TensorShape> model_tensor_shapes();

/// Values in [−scale, scale) from a seed; the same seed gives the same values.
class SeededValues {
  public:
    explicit SeededValues(std::uint64_t seed) : state_(seed) {}
    [[nodiscard]] float next(float scale);
    [[nodiscard]] std::vector<float> many(std::size_t count, float scale);

  private:
    std::uint64_t state_;
};

/// Every tensor of the model, filled from the seed: weights scaled by their fan-in, biases small.
[[nodiscard]] quova_virtuoso::weights::SafeTensors seeded_model(std::uint64_t seed);

}  // namespace quova_virtuoso_tests
