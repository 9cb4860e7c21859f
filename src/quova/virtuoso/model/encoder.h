// The score encoder: every note's features become a note row (a note-level and a voice-level recurrent network),
// the notes of each beat are pooled into a beat row run through a beat-level network, and the beats of each
// measure into a measure row run through a measure-level network.
#pragma once

#include <cstdint>
#include <span>

#include "base/result.h"
#include "quova/virtuoso/model/attention.h"
#include "quova/virtuoso/model/gru.h"
#include "quova/virtuoso/model/linear.h"
#include "quova/virtuoso/model/net_error.h"
#include "quova/virtuoso/model/tensor.h"
#include "quova/virtuoso/weights/safetensors.h"

namespace quova_virtuoso::net::encoder {

/// The width of one note's normalised input row.
inline constexpr std::size_t input_width = 84;

struct ScoreEmbedding {
    tensor::Matrix notes;     // N × 1024: the note-level network, then the voice-level network
    tensor::Matrix beats;     // B × 512
    tensor::Matrix measures;  // M × 512
};

class ScoreEncoder {
  public:
    [[nodiscard]] static base::Result<ScoreEncoder, weights::WeightsError> load(const weights::SafeTensors& weights);

    /// Features N × 84 and each note's beat, measure and voice number (voice 0: no voice).
    [[nodiscard]] base::Result<ScoreEmbedding, NetError> encode(const tensor::Matrix& features,
                                                                std::span<const std::uint32_t> beats,
                                                                std::span<const std::uint32_t> measures,
                                                                std::span<const std::uint32_t> voices) const;
    /// The note-level network over the notes in score order; as many trailing rows as there are notes without a
    /// voice are left out and stay zero.
    [[nodiscard]] tensor::Matrix run_notes(const tensor::Matrix& embedded, std::span<const std::uint32_t> voices) const;
    /// The voice-level network over each voice that occurs, on one worker a voice; notes without a voice stay zero.
    [[nodiscard]] tensor::Matrix run_voices(const tensor::Matrix& embedded,
                                            std::span<const std::uint32_t> voices) const;

  private:
    ScoreEncoder(linear::Linear note_embedder, gru::BidirectionalGru lstm, gru::BidirectionalGru voice_net,
                 attention::ContextAttention beat_attention, gru::BidirectionalGru beat_rnn,
                 attention::ContextAttention measure_attention, gru::BidirectionalGru measure_rnn);

    linear::Linear note_embedder_;
    gru::BidirectionalGru lstm_;
    gru::BidirectionalGru voice_net_;
    attention::ContextAttention beat_attention_;
    gru::BidirectionalGru beat_rnn_;
    attention::ContextAttention measure_attention_;
    gru::BidirectionalGru measure_rnn_;
};

}  // namespace quova_virtuoso::net::encoder
