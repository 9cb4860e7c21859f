// The audio a host feeds a processor, in either of its two shapes, and the one set of checks every path
// applies before anything is copied, so that a caller gets the same refusal whichever path it uses.
//
// Per bus: a list of (input bus, one slice per channel), buses in strictly increasing order; a bus not listed
// gets silence. Flat: one slice per channel of all input buses, bus after bus (inactive buses included), with the
// channel count of every bus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "base/result.h"

namespace kavlo::audio_input {

template <class Sample>
struct BusInput {
    std::size_t bus = 0;
    std::span<const std::span<const Sample>> channels;
};

template <class Sample>
using AudioInput = std::span<const BusInput<Sample>>;

/// What validation needs to know of one prepared input bus.
struct InputBusShape {
    std::size_t channel_count = 0;
    bool active = false;
};

struct AudioInputError {
    enum class Kind : std::uint8_t {
        BusCount,
        BusOrder,
        BusOutOfRange,
        InactiveBus,
        ChannelCount,
        FrameCount,
        FrameWindow
    };
    Kind kind = Kind::BusCount;
    std::size_t bus = 0;        // BusOutOfRange, InactiveBus, ChannelCount, FrameCount
    std::size_t channel = 0;    // FrameCount
    std::size_t expected = 0;   // BusCount, ChannelCount, FrameCount
    std::size_t actual = 0;     // BusCount, ChannelCount, FrameCount
    std::size_t previous = 0;   // BusOrder
    std::size_t current = 0;    // BusOrder
    std::size_t bus_count = 0;  // BusOutOfRange
    std::size_t offset = 0;     // FrameWindow
    std::size_t frames = 0;     // FrameWindow
    std::size_t total = 0;      // FrameWindow

    friend bool operator==(const AudioInputError&, const AudioInputError&) = default;
};

[[nodiscard]] std::string message(const AudioInputError& error);

/// Every listed slice must hold exactly `total` samples.
template <class Sample>
[[nodiscard]] base::Result<void, AudioInputError> validate_buses(AudioInput<Sample> input,
                                                                 std::span<const InputBusShape> buses,
                                                                 std::size_t total);

/// Every channel must hold at least `total` samples; activation plays no part.
template <class Sample>
[[nodiscard]] base::Result<void, AudioInputError> validate_flat(std::span<const std::span<const Sample>> channels,
                                                                std::span<const std::size_t> bus_channels,
                                                                std::span<const InputBusShape> buses,
                                                                std::size_t total);

/// The window of `frames` frames from `offset` must lie within `total` frames.
[[nodiscard]] base::Result<void, AudioInputError> check_window(std::size_t offset, std::size_t frames,
                                                               std::size_t total);

}  // namespace kavlo::audio_input
