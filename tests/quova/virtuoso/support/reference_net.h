// The network's layers once more in plain double precision, written straight from their equations (whole
// concatenated inputs, textbook gates, no blocked sums), to check the single-precision runtime against.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quova/virtuoso/model/encoder.h"
#include "quova/virtuoso/weights/safetensors.h"

namespace quova_virtuoso_tests::reference {

using Vector = std::vector<double>;
using Rows = std::vector<Vector>;

[[nodiscard]] Rows rows_of(const quova_virtuoso::tensor::Matrix& m);

struct Gru {
    Rows w_ih, w_hh;
    Vector b_ih, b_hh;
    /// One step from state h on input x.
    [[nodiscard]] Vector step(const Vector& x, const Vector& h) const;
    [[nodiscard]] Rows run(const Rows& x, bool reverse) const;
};

[[nodiscard]] Gru gru(const quova_virtuoso::weights::SafeTensors& w, const std::string& prefix, int layer,
                      const std::string& suffix);

/// Stacked bidirectional layers.
[[nodiscard]] Rows bidirectional(const quova_virtuoso::weights::SafeTensors& w, const std::string& prefix, int layers,
                                 const Rows& x);

struct Attention {
    Rows weight;
    Vector bias, context;
    std::size_t heads = 1;
    [[nodiscard]] Vector pool(const Rows& x, bool mask_zero_rows) const;
};

[[nodiscard]] Attention attention(const quova_virtuoso::weights::SafeTensors& w, const std::string& prefix,
                                  std::size_t heads);

/// The whole decoder over an embedding, with every GRU fed its full concatenated input.
[[nodiscard]] Rows decode(const quova_virtuoso::weights::SafeTensors& w,
                          const quova_virtuoso::net::encoder::ScoreEmbedding& embedding, const Rows& measure_tempo,
                          const Vector& style, const std::vector<std::uint32_t>& beats,
                          const std::vector<std::uint32_t>& measures);

}  // namespace quova_virtuoso_tests::reference
