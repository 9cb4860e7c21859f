// The whole network: the score encoder followed by the performance decoder, both from one weights file, run on a
// score's flat input rows and note locations.
#pragma once

#include <span>
#include <vector>

#include "base/result.h"
#include "quova/virtuoso/features/features.h"
#include "quova/virtuoso/model/decoder.h"
#include "quova/virtuoso/model/encoder.h"
#include "quova/virtuoso/model/net_error.h"
#include "quova/virtuoso/weights/safetensors.h"

namespace quova_virtuoso::net {

/// The width of the style vector the decoder is given.
inline constexpr std::size_t style_width = 16;

class VirtuosoNet {
  public:
    [[nodiscard]] static base::Result<VirtuosoNet, NetError> from_weights(const weights::SafeTensors& weights);

    /// One row of 11 predictions a note, from 84 inputs a note (row-major) and one location of each kind a note.
    [[nodiscard]] base::Result<std::vector<decoder::PredictionRow>, NetError> predict_flat(
        std::span<const float> inputs, const features::NoteLocations& locations, std::span<const float> style) const;

  private:
    VirtuosoNet(encoder::ScoreEncoder encoder, decoder::PerformanceDecoder decoder)
        : encoder_(std::move(encoder)), decoder_(std::move(decoder)) {}
    encoder::ScoreEncoder encoder_;
    decoder::PerformanceDecoder decoder_;
};

}  // namespace quova_virtuoso::net
