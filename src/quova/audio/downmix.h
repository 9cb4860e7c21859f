// Folds a hosted instrument's output buses onto the stereo mix: which buses take part, and how each bus's channels
// fall on left and right (a mono bus feeds both at full level; wider buses alternate, even channels left).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace quova_audio::downmix {

struct BusFlags {
    bool main = false;
    bool default_active = false;
};

/// The main buses and those active by default, in bus order; all buses when none is either.
[[nodiscard]] std::vector<std::size_t> default_downmix_buses(std::span<const BusFlags> buses);

/// Adds the buses (their channel counts in `layout`, channels numbered across them) into left and right, with unit
/// gain, over the frames all three lengths allow. A missing, empty or short channel adds what it has.
void downmix_planar_to_stereo(std::span<const std::uint32_t> layout, std::span<const std::span<const float>> channels,
                              std::span<float> left, std::span<float> right, std::size_t frames);

/// Gives the samples of one (bus, channel of the bus) position, or nothing.
using ChannelPicker = std::function<std::optional<std::span<const float>>(std::size_t bus, std::size_t channel)>;

/// As above, with each numbered channel below `available` read through `pick`.
void downmix_with(std::span<const std::uint32_t> layout, std::size_t available, const ChannelPicker& pick,
                  std::span<float> left, std::span<float> right, std::size_t frames);

}  // namespace quova_audio::downmix
