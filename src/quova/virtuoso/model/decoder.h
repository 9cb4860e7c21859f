// The performance decoder: from the score encoding, a tempo per beat and ten further values per note, predicted
// step by step on three levels (measures, beats, notes), each level fed back its own previous outputs.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "quova/virtuoso/model/attention.h"
#include "quova/virtuoso/model/encoder.h"
#include "quova/virtuoso/model/gru.h"
#include "quova/virtuoso/model/linear.h"
#include "quova/virtuoso/model/net_error.h"
#include "quova/virtuoso/model/tensor.h"
#include "quova/virtuoso/weights/safetensors.h"

namespace quova_virtuoso::net::decoder {

/// Columns of a prediction row: the beat's tempo, then the ten note outputs.
inline constexpr std::size_t prediction_width = 11;
using PredictionRow = std::array<float, prediction_width>;

/// A one-direction GRU whose input is several parts side by side, its input weights kept as one column block a
/// part, so that parts shared by many steps are projected once.
class SplitInputGru {
  public:
    [[nodiscard]] static base::Result<SplitInputGru, weights::WeightsError> load(const weights::SafeTensors& weights,
                                                                                 std::string_view name,
                                                                                 std::span<const std::size_t> parts);
    /// blocks[k] · v + bias_ih.
    [[nodiscard]] std::vector<float> project_constant(std::size_t part, std::span<const float> v) const;

    [[nodiscard]] const gru::GruDirection& gru() const { return gru_; }
    [[nodiscard]] const tensor::Matrix& block(std::size_t part) const;

  private:
    SplitInputGru(gru::GruDirection gru, std::vector<tensor::Matrix> blocks)
        : gru_(std::move(gru)), blocks_(std::move(blocks)) {}
    gru::GruDirection gru_;
    std::vector<tensor::Matrix> blocks_;
};

class PerformanceDecoder {
  public:
    [[nodiscard]] static base::Result<PerformanceDecoder, weights::WeightsError> load(
        const weights::SafeTensors& weights);

    /// One row of 11 values a note, in note order. `measure_tempo` has one row of 8 a measure group, `style` 16
    /// values; beats and measures have one entry a note.
    [[nodiscard]] base::Result<std::vector<PredictionRow>, NetError> decode(
        const encoder::ScoreEmbedding& embedding, const tensor::Matrix& measure_tempo, std::span<const float> style,
        std::span<const std::uint32_t> beats, std::span<const std::uint32_t> measures) const;

  private:
    PerformanceDecoder() = default;
    [[nodiscard]] tensor::Matrix decode_measures(const tensor::Matrix& measures, const tensor::Matrix& measure_tempo,
                                                 std::span<const float> style) const;
    [[nodiscard]] base::Result<std::vector<PredictionRow>, NetError> decode_notes(
        const encoder::ScoreEmbedding& embedding, const tensor::Matrix& measure_rows, std::span<const float> style,
        std::span<const std::uint32_t> beats, std::span<const std::uint32_t> measures) const;

    linear::Linear style_vector_expandor_;
    std::optional<SplitInputGru> measure_decoder_rnn_;
    linear::Linear measure_decoder_fc_;
    std::optional<attention::ContextAttention> result_for_tempo_attention_;
    std::optional<SplitInputGru> beat_tempo_forward_;
    linear::Linear beat_tempo_fc_;
    std::optional<SplitInputGru> output_lstm_;
    linear::Linear fc_;
};

}  // namespace quova_virtuoso::net::decoder
