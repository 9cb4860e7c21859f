/*
 * Mixes multi-bus audio into a stereo pair by adding to what the pair already holds, so the caller
 * clears or fills it first. Both public mixing functions run the same fold() walk and differ only
 * in how they fetch a channel's samples; choosing buses is a separate step whose result the caller
 * applies.
 */
#include "quova/audio/downmix.h"

#include <algorithm>
#include <limits>

namespace quova_audio::downmix {

namespace {

// Stops at the end of a short source; target must hold at least the given frames, which fold()
// ensures.
void add_into(std::span<float> target, std::span<const float> source, std::size_t frames) {
    std::size_t n = std::min(frames, source.size());
    for (std::size_t i = 0; i < n; ++i) {
        target[i] += source[i];
    }
}

template <class Channel>
void fold(std::span<const std::uint32_t> layout, std::size_t available, Channel channel, std::span<float> left,
          std::span<float> right, std::size_t frames) {
    frames = std::min({frames, left.size(), right.size()});
    std::size_t first = 0;  // the number of the bus's first channel
    for (std::size_t bus = 0; bus < layout.size(); ++bus) {
        std::uint32_t width = layout[bus];
        for (std::uint32_t i = 0; i < width; ++i) {
            // Holds the number at the maximum instead of wrapping, since a wrapped number would
            // pass the check below and read an early channel again.
            std::size_t number = first > std::numeric_limits<std::size_t>::max() - i
                                     ? std::numeric_limits<std::size_t>::max()
                                     : first + i;
            if (number >= available) {
                continue;
            }
            std::optional<std::span<const float>> samples = channel(bus, i, number);
            if (!samples || samples->empty()) {
                continue;
            }
            if (width == 1) {
                add_into(left, *samples, frames);
                add_into(right, *samples, frames);
            } else {
                // With layout {2, 1}, channels 0 and 1 go left and right, and channel 2, alone in
                // its bus, goes to both.
                add_into(i % 2 == 0 ? left : right, *samples, frames);
            }
        }
        // Advances by the full width even when channels were skipped, so later buses keep their
        // numbers.
        first = width > std::numeric_limits<std::size_t>::max() - first ? std::numeric_limits<std::size_t>::max()
                                                                        : first + width;
    }
}

}  // namespace

std::vector<std::size_t> default_downmix_buses(std::span<const BusFlags> buses) {
    std::vector<std::size_t> taken;
    for (std::size_t i = 0; i < buses.size(); ++i) {
        if (buses[i].main || buses[i].default_active) {
            taken.push_back(i);
        }
    }
    // With no bus flagged, taking none would leave the instrument silent.
    if (taken.empty()) {
        for (std::size_t i = 0; i < buses.size(); ++i) {
            taken.push_back(i);
        }
    }
    return taken;
}

void downmix_planar_to_stereo(std::span<const std::uint32_t> layout, std::span<const std::span<const float>> channels,
                              std::span<float> left, std::span<float> right, std::size_t frames) {
    fold(
        layout, channels.size(),
        [&](std::size_t, std::size_t, std::size_t number) -> std::optional<std::span<const float>> {
            // The index is in range because fold() skips numbers at or beyond channels.size().
            return channels[number];
        },
        left, right, frames);
}

void downmix_with(std::span<const std::uint32_t> layout, std::size_t available, const ChannelPicker& pick,
                  std::span<float> left, std::span<float> right, std::size_t frames) {
    // The picker gets the position within the bus; the running number serves only for the limit
    // check.
    fold(
        layout, available, [&](std::size_t bus, std::size_t channel, std::size_t) { return pick(bus, channel); }, left,
        right, frames);
}

}  // namespace quova_audio::downmix
