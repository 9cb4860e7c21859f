/*
 * Loads GRU weights and runs them over sequences, one direction at a time or as stacked
 * bidirectional layers. GruDirection::run projects the whole input once and then calls step for
 * each row, which carries the state h along. BidirectionalGru::run gives the backward direction of
 * a layer to a worker, computes the forward one itself, and feeds the joined columns to the next
 * layer. The weights are not modified by a run, so both threads work on their own state and
 * buffers.
 */
#include "quova/virtuoso/model/gru.h"

#include <fmt/format.h>

#include <cmath>

#include "base/invariant.h"
#include "quova/virtuoso/model/scoped_worker.h"

namespace quova_virtuoso::net::gru {

base::Result<GruDirection, weights::WeightsError> GruDirection::load(const weights::SafeTensors& weights,
                                                                     std::string_view prefix, std::size_t layer,
                                                                     std::string_view suffix, std::size_t input,
                                                                     std::size_t hidden) {
    // With prefix "score_encoder.lstm", layer 1 and suffix "_reverse", the first name is
    // "score_encoder.lstm.weight_ih_l1_reverse".
    const auto name = [&](std::string_view part) { return fmt::format("{}.{}_l{}{}", prefix, part, layer, suffix); };
    auto weight_ih = TRY(weights.matrix(name("weight_ih"), 3 * hidden, input));
    auto bias_ih = TRY(weights.values(name("bias_ih"), {3 * hidden}));
    auto weight_hh = TRY(weights.matrix(name("weight_hh"), 3 * hidden, hidden));
    auto bias_hh = TRY(weights.values(name("bias_hh"), {3 * hidden}));
    return GruDirection(std::move(weight_ih), std::move(bias_ih), std::move(weight_hh), std::move(bias_hh));
}

// hidden_ is read from the member weight_hh_, not from the moved-from parameter, so it must stay
// declared after weight_hh_. The invariants guarantee the three blocks of H rows that step indexes
// without further checks.
GruDirection::GruDirection(tensor::Matrix weight_ih, std::vector<float> bias_ih, tensor::Matrix weight_hh,
                           std::vector<float> bias_hh)
    : weight_ih_(std::move(weight_ih)),
      bias_ih_(std::move(bias_ih)),
      weight_hh_(std::move(weight_hh)),
      bias_hh_(std::move(bias_hh)),
      hidden_(weight_hh_.cols()) {
    base::invariant(weight_ih_.rows() == 3 * weight_hh_.cols(), "GRU input weights have three gates of the state");
    base::invariant(weight_hh_.rows() == weight_ih_.rows(), "GRU state weights match the input weights");
    base::invariant(bias_ih_.size() == weight_ih_.rows() && bias_hh_.size() == weight_ih_.rows(),
                    "GRU biases have one entry per gate row");
}

void GruDirection::step(std::span<const float> gates, std::span<float> h, std::span<float> scratch) const {
    const std::size_t size = hidden_;
    base::invariant(gates.size() == 3 * size && h.size() == size && scratch.size() == 3 * size,
                    "GRU step buffers match the hidden size");
    // The state side of all three gates is computed before h changes. Merging this loop with the
    // next would let later rows see a half-updated state.
    for (std::size_t j = 0; j < 3 * size; ++j) {
        scratch[j] = tensor::dot(weight_hh_.row(j), h);
        scratch[j] = bias_hh_[j] + scratch[j];
    }
    for (std::size_t i = 0; i < size; ++i) {
        // Each block of H entries is one gate: i is reset, size + i update and 2 * size + i
        // candidate. 1 / (1 + exp(-x)) is the sigmoid, and an exp that overflows to infinity
        // simply gives a gate of 0.
        const float e_r = std::exp(-(gates[i] + scratch[i]));
        const float e_z = std::exp(-(gates[size + i] + scratch[size + i]));
        const float r = 1.0F / (e_r + 1.0F);
        const float reset_candidate = r * scratch[2 * size + i];
        const float n = std::tanh(gates[2 * size + i] + reset_candidate);
        const float z = 1.0F / (e_z + 1.0F);
        // This equals z * h + (1 - z) * n, so z near 1 keeps the old state and z near 0 replaces
        // it. With h = 1, n = 0.5 and z = 0.25 the new state is 0.5 + 0.125 = 0.625.
        const float kept = z * (h[i] - n);
        h[i] = n + kept;
    }
}

tensor::Matrix GruDirection::run(const tensor::Matrix& x, bool reverse) const {
    // The input side does not depend on the state, so it can be projected for all rows at once;
    // only step has to go in sequence.
    const auto gates = tensor::linear_rows(x, weight_ih_, std::span<const float>(bias_ih_));
    std::vector<float> h(hidden_, 0.0F);
    std::vector<float> scratch(3 * hidden_, 0.0F);
    auto output = tensor::Matrix::zeros(x.rows(), hidden_);
    const std::size_t steps = x.rows();
    for (std::size_t k = 0; k < steps; ++k) {
        // With three rows a reverse run visits 2, 1, 0 but writes to those same rows, so its
        // output lines up with the forward one for joining.
        const std::size_t t = reverse ? steps - 1 - k : k;
        step(gates.row(t), h, scratch);
        std::ranges::copy(h, output.row(t).begin());
    }
    return output;
}

base::Result<BidirectionalGru, weights::WeightsError> BidirectionalGru::load(const weights::SafeTensors& weights,
                                                                             std::string_view prefix, std::size_t input,
                                                                             std::size_t hidden, std::size_t layers) {
    std::vector<GruLayer> loaded;
    for (std::size_t k = 0; k < layers; ++k) {
        // Layers after the first read both directions of the one below: with input 256 and hidden
        // 256, layer 0 takes 256 columns and layer 1 takes 512.
        const std::size_t width = k == 0 ? input : 2 * hidden;
        auto forward = TRY(GruDirection::load(weights, prefix, k, "", width, hidden));
        auto backward = TRY(GruDirection::load(weights, prefix, k, "_reverse", width, hidden));
        loaded.push_back(GruLayer{std::move(forward), std::move(backward)});
    }
    return BidirectionalGru(std::move(loaded));
}

tensor::Matrix BidirectionalGru::run(const tensor::Matrix& x) const {
    tensor::Matrix current = x;
    for (const auto& layer : layers_) {
        ScopedWorker<tensor::Matrix> backward([&layer, &current] { return layer.backward.run(current, true); },
                                              "GRU worker panicked");
        const auto forward = layer.forward.run(current, false);
        // The worker reads current by reference, so it must be joined before current is
        // overwritten below.
        const auto reversed = backward.join();
        const tensor::Matrix* halves[] = {&forward, &reversed};
        current = tensor::Matrix::concat_columns(halves);
    }
    return current;
}

}  // namespace quova_virtuoso::net::gru
