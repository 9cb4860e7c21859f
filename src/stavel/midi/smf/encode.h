// Writes merged MIDI events as a Standard MIDI File of format 0 or 1. The encoder never reorders: it checks that
// ticks never fall, groups events by track, drops a port event that repeats the track's current port, closes every
// track at the end tick and keeps every size within the caller's limits before the bytes are written.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "stavel/midi/smf/prepared_event.h"

namespace stavel_midi::smf {

struct SmfLimits {
    std::uint64_t max_tracks = 65'535;
    std::uint64_t max_events_per_track = 8'000'000;
    std::uint64_t max_track_bytes = 536'870'912;
    std::uint64_t max_file_bytes = 536'870'912;
    std::uint64_t max_meta_payload_bytes = 268'435'455;
};

enum class SmfEncodeErrorKind : std::uint8_t {
    DeltaTooLarge,
    TicksOutOfOrder,
    TickAfterEnd,
    TooManyTracks,
    TrackCountOverflow,
    TooManyTrackEvents,
    MetaPayloadTooLong,
    MetaLengthUnencodable,
    TrackTooLarge,
    TrackLengthOverflow,
    FileTooLarge,
    ArithmeticOverflow,
    AllocationFailed,
};

/// Which fields are meaningful depends on the kind: `index` of the event, `previous` and `tick` ticks, `amount`
/// (a delta, count, length or size) against `maximum`, the `track` and the meta `message` kind.
struct SmfEncodeError {
    SmfEncodeErrorKind kind = SmfEncodeErrorKind::ArithmeticOverflow;
    PreparedTrack track;
    std::uint64_t index = 0;
    std::uint64_t previous = 0;
    std::uint64_t tick = 0;
    std::uint64_t amount = 0;
    std::uint64_t maximum = 0;
    PreparedMessageKind message = PreparedMessageKind::Text;

    [[nodiscard]] std::string text() const;
    friend bool operator==(const SmfEncodeError&, const SmfEncodeError&) = default;
};

using SmfBytes = base::Result<std::vector<std::uint8_t>, SmfEncodeError>;

[[nodiscard]] SmfBytes encode_smf_format0(std::uint16_t division, std::uint64_t end_tick,
                                          std::span<const PreparedMidiEvent> events, const SmfLimits& limits);
[[nodiscard]] SmfBytes encode_smf_format1(std::uint16_t division, std::uint64_t end_tick,
                                          std::span<const PreparedMidiEvent> events, const SmfLimits& limits);

}  // namespace stavel_midi::smf
