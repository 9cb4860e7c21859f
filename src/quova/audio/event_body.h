// A timed MIDI command of a part as real-time playback carries it: the 16-byte body of a plug-in's real-time
// command (kind, channel, two data bytes, a note identity and 8 payload bytes) and the output frame it is due at.
#pragma once

#include <array>
#include <cstdint>

namespace quova_audio::event_body {

/// The channel-message kinds, numbered as the plug-in host numbers them.
enum class EventKind : std::uint8_t {
    NoteOn = 0,
    NoteOff = 1,
    PolyPressure = 2,
    ControlChange = 3,
    ChannelPressure = 4,
    PitchBend = 5,  // data bytes: the low and the high 7 bits of the 14-bit value
    ProgramChange = 6,
    NoteExpression = 7,
};

struct EventBody {
    EventKind kind = EventKind::NoteOn;
    std::uint8_t channel = 0;  // 0 to 15
    std::uint8_t data1 = 0;    // key, controller
    std::uint8_t data2 = 0;    // velocity, value
    std::int32_t note_id = -1;
    std::array<std::uint8_t, 8> payload{};
    friend bool operator==(const EventBody&, const EventBody&) = default;
};
static_assert(sizeof(EventBody) == 16);

/// A body due at an output frame.
struct ScheduledEvent {
    EventBody body;
    std::uint64_t frame = 0;
};

}  // namespace quova_audio::event_body
