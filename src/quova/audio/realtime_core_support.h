// Small pieces the real-time engine's files share: saturating frame arithmetic, the handle that reaches a part's
// hosted instrument, and the plug-in commands a score event or a transport change becomes.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <variant>

#include "base/checked.h"
#include "kavlo/realtime/lanes.h"
#include "quova/audio/event_body.h"
#include "quova/audio/realtime_stems.h"

namespace quova_audio::realtime_stems::support {

namespace rt = kavlo::realtime;

inline constexpr std::uint64_t kMaxFrame = std::numeric_limits<std::uint64_t>::max();

// Saturation keeps a stamp near the top of the range at the maximum, and a difference below zero
// at 0, so neither can wrap round to a frame far away.
inline constexpr auto sat_add = base::saturating_add<std::uint64_t>;
inline constexpr auto sat_sub = base::saturating_sub<std::uint64_t>;
// The counter sticks at its maximum instead of wrapping round to a small count.
inline void count_up(std::uint32_t& counter, std::uint32_t by = 1) {
    counter = base::saturating_add(counter, by);
}
// Taking off more than is left gives 0, not a huge count.
inline void count_down(std::uint32_t& counter, std::uint32_t by = 1) {
    counter = base::saturating_sub(counter, by);
}
// A plain cast would keep the low 32 bits, so 4294967301 would turn into 5; here it becomes
// 4294967295.
[[nodiscard]] inline std::uint32_t clamp_count(std::size_t count) {
    return count > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                             : static_cast<std::uint32_t>(count);
}

/// The handle through which a part's hosted instrument takes commands; none for the other kinds, and for a worker
/// without one.
[[nodiscard]] inline const rt::RealtimeHandle* handle_of(const PartSource& source) {
    if (const auto* in_process = std::get_if<InProcessSource>(&source)) {
        // The pointer borrows from the source's voice, so use it only while the source still holds
        // that voice.
        return &in_process->voice->handle;
    }
    if (const auto* worker = std::get_if<WorkerSource>(&source)) {
        const auto& handle = worker->voice->handle();
        return handle ? &*handle : nullptr;
    }
    return nullptr;
}

/// A score event as a plug-in command at a frame.
[[nodiscard]] inline std::optional<rt::RealtimeCommand> event_command(const event_body::EventBody& body,
                                                                      std::uint64_t frame) {
    using event_body::EventKind;
    // Keeps the low four bits, so a channel of 17 becomes 1.
    std::uint8_t channel = body.channel & 15;
    rt::RealtimeEvent event;
    switch (body.kind) {
        case EventKind::NoteOn:
            event = rt::event::NoteOn{channel, body.data1, body.data2, body.note_id};
            break;
        case EventKind::NoteOff:
            event = rt::event::NoteOff{channel, body.data1, body.data2, body.note_id};
            break;
        case EventKind::PolyPressure:
            event = rt::event::PolyPressure{channel, body.data1, body.data2, body.note_id};
            break;
        case EventKind::ControlChange:
            event = rt::event::ControlChange{channel, body.data1, body.data2};
            break;
        case EventKind::ChannelPressure:
            event = rt::event::ChannelPressure{channel, body.data1};
            break;
        case EventKind::PitchBend:
            // Joins two seven-bit halves, data1 the low one and data2 the high one: 0 and 64 give
            // 8192, the centre of the 14-bit range.
            event = rt::event::PitchBend{channel,
                                         static_cast<std::uint16_t>((body.data1 & 127) | ((body.data2 & 127) << 7))};
            break;
        case EventKind::ProgramChange:
            event = rt::event::Program{channel, body.data1};
            break;
        case EventKind::NoteExpression:
            // The payload holds the bit pattern of a double, so it is reinterpreted, not converted
            // as a number.
            event = rt::event::NoteExpression{channel, body.data1, body.note_id, std::bit_cast<double>(body.payload)};
            break;
        default:
            // A kind without a plug-in command yields nothing, and dispatch_events then sends
            // nothing for it.
            return std::nullopt;
    }
    return rt::command::Event{frame, event, 0};
}

/// The command with its frame raised by `by`, saturating.
[[nodiscard]] inline rt::RealtimeCommand raised(rt::RealtimeCommand command, std::uint64_t by) {
    // The generic visitor compiles only while each alternative of the command has a `frame`
    // member.
    std::visit([&](auto& c) { c.frame = sat_add(c.frame, by); }, command);
    return command;
}

// Zero becomes 1 and 300 becomes 255, where the cast alone would give 44.
[[nodiscard]] inline std::uint8_t meter_byte(std::uint32_t value) {
    return static_cast<std::uint8_t>(std::clamp<std::uint32_t>(value, 1, 255));
}

// NaN, infinite, zero and negative tempos are replaced by 120, so callers may divide by the
// result.
[[nodiscard]] inline double usable_tempo(double bpm) {
    return std::isfinite(bpm) && bpm > 0.0 ? bpm : 120.0;
}

}  // namespace quova_audio::realtime_stems::support
