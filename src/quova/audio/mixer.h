// The mixer settings of each part in plain playback, and the stereo gains they give: a linear balance pan, mute,
// and solo (with any part soloed, the others are silent).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "quova/audio/plan.h"

namespace quova_audio::mixer {

inline constexpr float kDefaultPartGain = 0.35f;

struct PartMixerChannel {
    std::string name;
    std::uint64_t key = 0;  // the part's key
    float gain = kDefaultPartGain;
    float pan = 0.0f;
    bool mute = false;
    bool solo = false;
};

struct MixerState {
    std::vector<PartMixerChannel> parts;

    /// One channel per route, in route order.
    [[nodiscard]] static MixerState from_plan(std::span<const plan::PartRoute> routes);
    /// One (left, right) pair per entry of `gains`; entries beyond the channels are (0, 0).
    void fill_stereo_gains(std::span<std::pair<float, float>> gains) const;
};

/// Left and right factors of a linear balance: the far side fades out, the near side stays whole.
[[nodiscard]] std::pair<float, float> balance(float pan);

}  // namespace quova_audio::mixer
