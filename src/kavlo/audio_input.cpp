/*
 * Checks audio input buffers against the plug-in's bus shapes before they are used, and turns
 * failures into readable text. Input comes either as a list of bus entries or as one flat channel
 * list with a count per bus, and each form has its own validator. Both stop at the first mismatch
 * and return an error whose kind decides which fields are filled; message reads the same fields
 * for that kind. The checks only read sizes and indices, never samples.
 */
#include "kavlo/audio_input.h"

namespace kavlo::audio_input {

std::string message(const AudioInputError& e) {
    auto n = [](std::size_t v) { return std::to_string(v); };
    switch (e.kind) {
        case AudioInputError::Kind::BusCount:
            return "audio input has " + n(e.actual) + " buses; expected " + n(e.expected);
        case AudioInputError::Kind::BusOrder:
            return "audio input buses are not strictly ordered: " + n(e.previous) + " then " + n(e.current);
        case AudioInputError::Kind::BusOutOfRange:
            return "audio input bus " + n(e.bus) + " is out of range (the plug-in has " + n(e.bus_count) + ")";
        case AudioInputError::Kind::InactiveBus:
            return "audio input bus " + n(e.bus) + " is inactive";
        case AudioInputError::Kind::ChannelCount:
            return "audio input bus " + n(e.bus) + " has " + n(e.actual) + " channels; expected " + n(e.expected);
        case AudioInputError::Kind::FrameCount:
            return "audio input bus " + n(e.bus) + " channel " + n(e.channel) + " has " + n(e.actual) +
                   " frames; expected " + n(e.expected);
        case AudioInputError::Kind::FrameWindow:
            return "audio input window " + n(e.offset) + "..+" + n(e.frames) + " exceeds " + n(e.total) +
                   " total frames";
    }
    // Reached only when kind holds none of the listed values.
    return "";
}

// Validates the sparse form, where buses may be left out: an empty input passes, and no error is
// raised for an active bus without an entry. Each channel must hold exactly total frames.
template <class Sample>
base::Result<void, AudioInputError> validate_buses(AudioInput<Sample> input, std::span<const InputBusShape> buses,
                                                   std::size_t total) {
    using K = AudioInputError::Kind;
    for (std::size_t i = 0; i < input.size(); ++i) {
        const BusInput<Sample>& entry = input[i];
        // Strict ordering also rules out duplicates: buses 0, 2 pass, while 2, 2 and 2, 1 fail.
        // Comparing neighbours is enough because every earlier pair has already passed.
        if (i > 0 && entry.bus <= input[i - 1].bus) {
            AudioInputError e{K::BusOrder};
            e.previous = input[i - 1].bus;
            e.current = entry.bus;
            return base::fail(e);
        }
        // This must come before the shape lookup below, which indexes buses with the caller's
        // number.
        if (entry.bus >= buses.size()) {
            AudioInputError e{K::BusOutOfRange};
            e.bus = entry.bus;
            e.bus_count = buses.size();
            return base::fail(e);
        }
        const InputBusShape& shape = buses[entry.bus];
        if (!shape.active) {
            AudioInputError e{K::InactiveBus};
            e.bus = entry.bus;
            return base::fail(e);
        }
        if (entry.channels.size() != shape.channel_count) {
            AudioInputError e{K::ChannelCount};
            e.bus = entry.bus;
            e.expected = shape.channel_count;
            e.actual = entry.channels.size();
            return base::fail(e);
        }
        for (std::size_t c = 0; c < entry.channels.size(); ++c) {
            if (entry.channels[c].size() != total) {
                AudioInputError e{K::FrameCount};
                e.bus = entry.bus;
                e.channel = c;
                e.expected = total;
                e.actual = entry.channels[c].size();
                return base::fail(e);
            }
        }
    }
    return {};
}

// Validates the flat form, where the channels of all buses lie one after another and bus_channels
// says how many belong to each. With counts 2 and 1, bus 0 takes channels 0 and 1 and bus 1 takes
// channel 2. Every bus needs a count, inactive ones included, since the active flag is not
// consulted here.
template <class Sample>
base::Result<void, AudioInputError> validate_flat(std::span<const std::span<const Sample>> channels,
                                                  std::span<const std::size_t> bus_channels,
                                                  std::span<const InputBusShape> buses, std::size_t total) {
    using K = AudioInputError::Kind;
    if (bus_channels.size() != buses.size()) {
        AudioInputError e{K::BusCount};
        e.expected = buses.size();
        e.actual = bus_channels.size();
        return base::fail(e);
    }
    std::size_t used = 0;
    for (std::size_t bus = 0; bus < buses.size(); ++bus) {
        std::size_t given = bus_channels[bus];
        if (given != buses[bus].channel_count) {
            AudioInputError e{K::ChannelCount};
            e.bus = bus;
            e.expected = buses[bus].channel_count;
            e.actual = given;
            return base::fail(e);
        }
        // The subtraction cannot wrap, because used grows only by counts that already fitted into
        // what was left.
        std::size_t available = channels.size() - used;
        if (given > available) {
            AudioInputError e{K::ChannelCount};
            e.bus = bus;
            e.expected = given;
            e.actual = available;
            return base::fail(e);
        }
        for (std::size_t c = 0; c < given; ++c) {
            // Longer channels are accepted here, unlike in validate_buses, so total is a minimum.
            // The error's channel index is relative to the bus, not to the flat list.
            if (channels[used + c].size() < total) {
                AudioInputError e{K::FrameCount};
                e.bus = bus;
                e.channel = c;
                e.expected = total;
                e.actual = channels[used + c].size();
                return base::fail(e);
            }
        }
        used += given;
    }
    // Surplus channels belong to no bus, so the error names the last one, or 0 if there are none,
    // and carries totals over all buses. Shapes of 2 and 1 channels with 5 supplied give bus 1,
    // expected 3, actual 5.
    if (used != channels.size()) {
        AudioInputError e{K::ChannelCount};
        e.bus = buses.empty() ? 0 : buses.size() - 1;
        e.expected = used;
        e.actual = channels.size();
        return base::fail(e);
    }
    return {};
}

// Accepts a window that ends at or before total. For a total of 512, offset 256 with 256 frames
// passes and offset 257 fails; an empty window at offset 512 also passes. The overflow test keeps
// a huge offset from wrapping round to a small end that would look valid.
base::Result<void, AudioInputError> check_window(std::size_t offset, std::size_t frames, std::size_t total) {
    std::size_t end = 0;
    if (__builtin_add_overflow(offset, frames, &end) || end > total) {
        AudioInputError e{AudioInputError::Kind::FrameWindow};
        e.offset = offset;
        e.frames = frames;
        e.total = total;
        return base::fail(e);
    }
    return {};
}

// The template bodies live in this source file, so other files can link only against the sample
// types instantiated here, float and double.
template base::Result<void, AudioInputError> validate_buses<float>(AudioInput<float>, std::span<const InputBusShape>,
                                                                   std::size_t);
template base::Result<void, AudioInputError> validate_buses<double>(AudioInput<double>, std::span<const InputBusShape>,
                                                                    std::size_t);
template base::Result<void, AudioInputError> validate_flat<float>(std::span<const std::span<const float>>,
                                                                  std::span<const std::size_t>,
                                                                  std::span<const InputBusShape>, std::size_t);
template base::Result<void, AudioInputError> validate_flat<double>(std::span<const std::span<const double>>,
                                                                   std::span<const std::size_t>,
                                                                   std::span<const InputBusShape>, std::size_t);

}  // namespace kavlo::audio_input
