/*
 * Turns each part's mixer settings into a left and a right gain. Channels and gains are matched by
 * index, so both must keep the route order that from_plan sets up.
 */
#include "quova/audio/mixer.h"

#include <algorithm>
#include <cmath>

namespace quova_audio::mixer {

// Expects a pan from -1 to 1 and does not clamp: 0.25 gives (0.75, 1).
std::pair<float, float> balance(float pan) {
    return {pan <= 0.0f ? 1.0f : 1.0f - pan, pan >= 0.0f ? 1.0f : 1.0f + pan};
}

MixerState MixerState::from_plan(std::span<const plan::PartRoute> routes) {
    MixerState state;
    for (const plan::PartRoute& route : routes) {
        state.parts.push_back({route.instrument, route.part.value});
    }
    return state;
}

void MixerState::fill_stereo_gains(std::span<std::pair<float, float>> gains) const {
    bool any_solo = std::ranges::any_of(parts, &PartMixerChannel::solo);
    for (std::size_t i = 0; i < gains.size(); ++i) {
        if (i >= parts.size()) {
            gains[i] = {0.0f, 0.0f};
            continue;
        }
        const PartMixerChannel& channel = parts[i];
        if (channel.mute || (any_solo && !channel.solo)) {
            gains[i] = {0.0f, 0.0f};
            continue;
        }
        // Non-finite values are replaced before clamping, so an infinite pan becomes centre, not a
        // hard side. Gain 1.5 with pan -0.5 gives (1.5, 0.75).
        float pan = std::clamp(std::isfinite(channel.pan) ? channel.pan : 0.0f, -1.0f, 1.0f);
        float gain = std::clamp(std::isfinite(channel.gain) ? channel.gain : kDefaultPartGain, 0.0f, 2.0f);
        auto [left, right] = balance(pan);
        gains[i] = {gain * left, gain * right};
    }
}

}  // namespace quova_audio::mixer
