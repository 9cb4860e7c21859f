/*
 * Turns tick-ordered prepared events into the bytes of a Standard MIDI File, either as one track
 * or as a conductor track followed by a track for each part. Both entry points check tick order
 * and limits first, then fill a TrackBuilder event by event, close it with an end-of-track event
 * and hand the builders to write_file. While filling, the builder keeps a running count of the
 * bytes its track will take, so that size limits are enforced before anything is serialized. That
 * arithmetic must agree byte for byte with the file writer, and write_file asserts that it does.
 * The first problem found ends the encoding with an error and no partial file.
 */
#include "stavel/midi/smf/encode.h"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>

#include "base/invariant.h"
#include "base/midi_file.h"

namespace stavel_midi::smf {

namespace {

// A variable-length quantity holds 7 bits a byte in at most four bytes, so the largest value that
// can be written is 2^28 - 1. Deltas and meta payload lengths must both stay below this.
constexpr std::uint64_t kVariableLengthLimit = std::uint64_t{1} << 28;
// The length field in a track chunk's head has 32 bits.
constexpr std::uint64_t kChunkLengthLimit = 0xFFFF'FFFFULL;
// The "MThd" tag and its length take 8 bytes, and format, track count and division 2 bytes each.
constexpr std::uint64_t kHeaderBytes = 14;
constexpr std::uint64_t kChunkHeadBytes = 8;
// Compared with the number of parts before another is added: at 65,533 one more is still let in,
// and 65,534 parts plus the conductor give 65,535 tracks, the most the 16-bit track count can
// hold.
constexpr std::uint64_t kMaxBuckets = 65'533;

// Counts the 7-bit groups of the value. Zero still takes one byte, 127 takes one and 128 takes
// two; 200 shifts once to 1 and so gives 2.
std::uint64_t variable_length_size(std::uint64_t value) {
    std::uint64_t size = 1;
    while (value >= 128) {
        value >>= 7;
        ++size;
    }
    return size;
}

SmfEncodeError error_of(SmfEncodeErrorKind kind) {
    return SmfEncodeError{.kind = kind};
}

// Must match the data that to_file_message produces for the same kind, since the track size is
// built from it. The fixed sizes belong to kinds whose values sit in the message's own fields; the
// other meta kinds carry their bytes in payload().
std::uint64_t meta_payload_size(const PreparedMessage& message) {
    switch (message.kind()) {
        case PreparedMessageKind::SetTempo:
            return 3;
        case PreparedMessageKind::TimeSignature:
            return 4;
        case PreparedMessageKind::KeySignature:
            return 2;
        case PreparedMessageKind::MidiPort:
            return 1;
        default:
            return message.payload().size();
    }
}

// Tempo and time signature are missing because to_file_message gives them message types of their
// own and doesn't ask for a type byte. A new meta kind written as a plain MetaEvent needs a case
// here, or the invariant fails.
std::uint8_t meta_type(PreparedMessageKind kind) {
    switch (kind) {
        case PreparedMessageKind::SequenceName:
        case PreparedMessageKind::TrackName:
            return 0x03;
        case PreparedMessageKind::Text:
            return 0x01;
        case PreparedMessageKind::SequencerSpecific:
            return 0x7F;
        case PreparedMessageKind::Marker:
            return 0x06;
        case PreparedMessageKind::KeySignature:
            return 0x59;
        case PreparedMessageKind::MidiPort:
            return 0x21;
        default:
            base::invariant(false, "a meta kind has a payload length");
            return 0;
    }
}

base::MidiMessage to_file_message(const PreparedMessage& m) {
    using K = PreparedMessageKind;
    switch (m.kind()) {
        case K::SetTempo:
            return base::SetTempo{m.wide()};
        case K::TimeSignature:
            return base::TimeSignature{m.a(), m.b(), m.c(), m.d()};
        // The two fields are swapped on purpose: b() is written as the first data byte and a() as
        // the second.
        case K::KeySignature:
            return base::MetaEvent{meta_type(m.kind()), {m.b(), m.a()}};
        case K::MidiPort:
            return base::MetaEvent{meta_type(m.kind()), {m.a()}};
        case K::ControlChange:
            return base::ControlChange{m.a(), m.b(), m.c()};
        case K::ProgramChange:
            return base::ProgramChange{m.a(), m.b()};
        case K::PitchBend:
            // wide() can hold more than the 16 bits it is cast to, so the range is asserted before
            // the narrowing.
            base::invariant(m.wide() <= 16'383, "a pitch bend fits 14 bits");
            return base::PitchBend{m.a(), static_cast<std::uint16_t>(m.wide())};
        case K::NoteOff:
            return base::NoteOff{m.a(), m.b(), m.c()};
        case K::NoteOn:
            return base::NoteOn{m.a(), m.b(), m.c()};
        // Kinds that reach this point are written as meta events with their payload copied. A new
        // channel message therefore needs its own case above, otherwise meta_type rejects it.
        default:
            return base::MetaEvent{meta_type(m.kind()),
                                   std::vector<std::uint8_t>(m.payload().begin(), m.payload().end())};
    }
}

/// One track being filled: its events with their deltas, the bytes its data will take and the port in force.
struct TrackBuilder {
    PreparedTrack track;
    base::MidiTrack file_track;
    // Size of the track's data alone; write_file adds the 8 bytes of the chunk head.
    std::uint64_t bytes = 0;
    // Events really written, without skipped port messages and without the end-of-track event.
    std::uint64_t count = 0;
    // Tick of the last event written, from which the next delta is measured.
    std::uint64_t last_tick = 0;
    // Empty until the first port message, so that one is written even when it names port 0.
    std::optional<std::uint8_t> port;
};

// Tests the caller's limit first, so TrackLengthOverflow is reported only when that limit is
// itself above what the 32-bit length field can hold. Called after every addition to the size.
base::Result<void, SmfEncodeError> check_track_bytes(const TrackBuilder& builder, const SmfLimits& limits) {
    if (builder.bytes > limits.max_track_bytes) {
        return base::fail(SmfEncodeError{.kind = SmfEncodeErrorKind::TrackTooLarge,
                                         .track = builder.track,
                                         .amount = builder.bytes,
                                         .maximum = limits.max_track_bytes});
    }
    if (builder.bytes > kChunkLengthLimit) {
        return base::fail(SmfEncodeError{
            .kind = SmfEncodeErrorKind::TrackLengthOverflow, .track = builder.track, .amount = builder.bytes});
    }
    return {};
}

// Measures the event, checks it against the limits and only then appends it, so a track that has
// grown too large fails before the event is stored. Ticks must not go down from one call to the
// next; equal ticks give a delta of 0.
base::Result<void, SmfEncodeError> append_event(TrackBuilder& builder, const PreparedMidiEvent& event,
                                                const SmfLimits& limits) {
    const PreparedMessage& message = event.message;
    // A port message that repeats the port in force is dropped before it is counted. last_tick
    // stays as it was, so the next event's delta spans the gap: with events at 0 and 30 and a
    // dropped one at 20, the last delta is 30, not 10.
    if (message.kind() == PreparedMessageKind::MidiPort) {
        if (builder.port == message.a()) {
            return {};
        }
        builder.port = message.a();
    }
    ++builder.count;
    if (builder.count > limits.max_events_per_track) {
        return base::fail(SmfEncodeError{.kind = SmfEncodeErrorKind::TooManyTrackEvents,
                                         .track = builder.track,
                                         .amount = builder.count,
                                         .maximum = limits.max_events_per_track});
    }
    // The subtraction below is unsigned and would wrap to a huge delta. The encoders have already
    // checked the order, so this guards the function's own precondition.
    if (event.tick < builder.last_tick) {
        return base::fail(error_of(SmfEncodeErrorKind::ArithmeticOverflow));
    }
    const std::uint64_t delta = event.tick - builder.last_tick;
    // Besides keeping the delta writable, this bound makes the later cast to 32 bits lossless.
    if (delta >= kVariableLengthLimit) {
        return base::fail(SmfEncodeError{.kind = SmfEncodeErrorKind::DeltaTooLarge,
                                         .track = builder.track,
                                         .previous = builder.last_tick,
                                         .tick = event.tick,
                                         .amount = delta});
    }
    std::uint64_t size = variable_length_size(delta);
    if (is_meta(message.kind())) {
        const std::uint64_t payload = meta_payload_size(message);
        if (payload > limits.max_meta_payload_bytes) {
            return base::fail(SmfEncodeError{.kind = SmfEncodeErrorKind::MetaPayloadTooLong,
                                             .amount = payload,
                                             .maximum = limits.max_meta_payload_bytes,
                                             .message = message.kind()});
        }
        if (payload >= kVariableLengthLimit) {
            return base::fail(SmfEncodeError{
                .kind = SmfEncodeErrorKind::MetaLengthUnencodable, .amount = payload, .message = message.kind()});
        }
        // The 2 is the 0xFF status byte and the type byte. A 200-byte text at delta 200 takes 2
        // for the delta, 2 here, 2 for the length and 200 for the text: 206 bytes.
        size += 2 + variable_length_size(payload) + payload;
    } else {
        // A program change has a status byte and one data byte, the other channel messages two
        // data bytes. The status byte is counted every time, so the sizes assume a file without
        // running status.
        size += message.kind() == PreparedMessageKind::ProgramChange ? 2 : 3;
    }
    builder.bytes += size;
    TRY(check_track_bytes(builder, limits));
    builder.file_track.events.push_back({static_cast<std::uint32_t>(delta), to_file_message(message)});
    builder.last_tick = event.tick;
    return {};
}

// Ends the track at end_tick rather than at its last event, so all tracks of a file last equally
// long. Call it once, after the last append_event.
base::Result<void, SmfEncodeError> close_track(TrackBuilder& builder, std::uint64_t end_tick, const SmfLimits& limits) {
    if (end_tick < builder.last_tick) {
        return base::fail(error_of(SmfEncodeErrorKind::ArithmeticOverflow));
    }
    const std::uint64_t delta = end_tick - builder.last_tick;
    if (delta >= kVariableLengthLimit) {
        return base::fail(SmfEncodeError{.kind = SmfEncodeErrorKind::DeltaTooLarge,
                                         .track = builder.track,
                                         .previous = builder.last_tick,
                                         .tick = end_tick,
                                         .amount = delta});
    }
    // The end-of-track event is always three bytes, FF 2F 00, after its delta. A track without
    // events that ends at tick 0 thus holds 4 bytes.
    builder.bytes += variable_length_size(delta) + 3;
    TRY(check_track_bytes(builder, limits));
    builder.file_track.events.push_back({static_cast<std::uint32_t>(delta), base::EndOfTrack{}});
    return {};
}

// Runs over the whole list before any track is built, so the error can name the event's index.
// Equal ticks are accepted, as is an event exactly at end_tick.
base::Result<void, SmfEncodeError> check_ticks(std::span<const PreparedMidiEvent> events, std::uint64_t end_tick) {
    std::uint64_t previous = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const std::uint64_t tick = events[i].tick;
        if (tick < previous) {
            return base::fail(SmfEncodeError{
                .kind = SmfEncodeErrorKind::TicksOutOfOrder, .index = i, .previous = previous, .tick = tick});
        }
        if (tick > end_tick) {
            return base::fail(SmfEncodeError{
                .kind = SmfEncodeErrorKind::TickAfterEnd, .index = i, .tick = tick, .maximum = end_tick});
        }
        previous = tick;
    }
    return {};
}

// Adds up the file size and checks it after each track, before the bytes are produced. One empty
// track ending at tick 0 gives 14 + 8 + 4 = 26 bytes. The tracks are written in builder order, and
// their events are moved out, so the builders can't be used again.
SmfBytes write_file(base::MidiFileFormat format, std::uint16_t division, std::vector<TrackBuilder>& builders,
                    const SmfLimits& limits) {
    std::uint64_t file_bytes = kHeaderBytes;
    if (file_bytes > limits.max_file_bytes) {
        return base::fail(SmfEncodeError{
            .kind = SmfEncodeErrorKind::FileTooLarge, .amount = file_bytes, .maximum = limits.max_file_bytes});
    }
    base::MidiFile file{format, base::MetricalTiming{division}, {}};
    file.tracks.reserve(builders.size());
    for (TrackBuilder& builder : builders) {
        file_bytes += kChunkHeadBytes + builder.bytes;
        if (file_bytes > limits.max_file_bytes) {
            return base::fail(SmfEncodeError{
                .kind = SmfEncodeErrorKind::FileTooLarge, .amount = file_bytes, .maximum = limits.max_file_bytes});
        }
        file.tracks.push_back(std::move(builder.file_track));
    }
    try {
        auto bytes = base::write_midi_file(file);
        base::invariant(bytes.has_value(), "prepared events are writable");
        // Ties the size arithmetic in append_event and close_track to the writer; a change to how
        // either one encodes an event shows up here.
        base::invariant(bytes->size() == file_bytes, "the file is as large as measured");
        return std::move(*bytes);
    } catch (const std::bad_alloc&) {
        return base::fail(error_of(SmfEncodeErrorKind::AllocationFailed));
    }
}

}  // namespace

std::string SmfEncodeError::text() const {
    // Indexed by the numeric value of the kind, so the names must stand in the order of the
    // enumerators and a new kind needs its name at the matching place.
    constexpr const char* names[] = {
        "DeltaTooLarge",      "TicksOutOfOrder",    "TickAfterEnd",          "TooManyTracks", "TrackCountOverflow",
        "TooManyTrackEvents", "MetaPayloadTooLong", "MetaLengthUnencodable", "TrackTooLarge", "TrackLengthOverflow",
        "FileTooLarge",       "ArithmeticOverflow", "AllocationFailed"};
    return std::string("the MIDI file cannot be written: ") + names[static_cast<std::size_t>(kind)] + " (amount " +
           std::to_string(amount) + ", limit " + std::to_string(maximum) + ", tick " + std::to_string(tick) + ")";
}

SmfBytes encode_smf_format0(std::uint16_t division, std::uint64_t end_tick, std::span<const PreparedMidiEvent> events,
                            const SmfLimits& limits) {
    if (limits.max_tracks == 0) {
        return base::fail(SmfEncodeError{.kind = SmfEncodeErrorKind::TooManyTracks, .amount = 1, .maximum = 0});
    }
    // Counts the events as passed in, including repeated port messages that append_event would
    // later drop.
    if (events.size() > limits.max_events_per_track) {
        return base::fail(SmfEncodeError{.kind = SmfEncodeErrorKind::TooManyTrackEvents,
                                         .track = PreparedTrack::conductor_track(),
                                         .amount = events.size(),
                                         .maximum = limits.max_events_per_track});
    }
    TRY(check_ticks(events, end_tick));
    std::vector<TrackBuilder> builders(1);
    builders[0].file_track.events.reserve(events.size() + 1);
    for (const PreparedMidiEvent& event : events) {
        TRY(append_event(builders[0], event, limits));
    }
    TRY(close_track(builders[0], end_tick, limits));
    return write_file(base::MidiFileFormat::SingleTrack, division, builders, limits);
}

SmfBytes encode_smf_format1(std::uint16_t division, std::uint64_t end_tick, std::span<const PreparedMidiEvent> events,
                            const SmfLimits& limits) {
    // Group and validate in one pass: the conductor first, then one list a part in order of first appearance.
    std::vector<const PreparedMidiEvent*> conductor;
    std::vector<std::pair<std::uint32_t, std::vector<const PreparedMidiEvent*>>> buckets;
    // Maps a part number to its position in buckets. The positions hold only until buckets is
    // sorted below.
    std::unordered_map<std::uint32_t, std::size_t> bucket_of;
    std::uint64_t previous = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const PreparedMidiEvent& event = events[i];
        if (event.tick < previous) {
            return base::fail(SmfEncodeError{
                .kind = SmfEncodeErrorKind::TicksOutOfOrder, .index = i, .previous = previous, .tick = event.tick});
        }
        if (event.tick > end_tick) {
            return base::fail(SmfEncodeError{
                .kind = SmfEncodeErrorKind::TickAfterEnd, .index = i, .tick = event.tick, .maximum = end_tick});
        }
        previous = event.tick;
        std::vector<const PreparedMidiEvent*>* list = &conductor;
        if (!event.track.conductor) {
            auto found = bucket_of.find(event.track.part);
            if (found == bucket_of.end()) {
                // Checked only when a new part appears. The + 2 in the amounts stands for the
                // conductor and the part about to be added: with max_tracks 3, two parts fit and
                // the third fails with amount 4.
                if (buckets.size() > kMaxBuckets) {
                    return base::fail(SmfEncodeError{.kind = SmfEncodeErrorKind::TrackCountOverflow,
                                                     .amount = buckets.size() + 2,
                                                     .maximum = 65'535});
                }
                if (buckets.size() + 2 > limits.max_tracks) {
                    return base::fail(SmfEncodeError{.kind = SmfEncodeErrorKind::TooManyTracks,
                                                     .amount = buckets.size() + 2,
                                                     .maximum = limits.max_tracks});
                }
                found = bucket_of.emplace(event.track.part, buckets.size()).first;
                buckets.emplace_back(event.track.part, std::vector<const PreparedMidiEvent*>{});
            }
            // Taken only after a possible emplace_back, which may reallocate buckets and would
            // leave an earlier pointer dangling.
            list = &buckets[found->second].second;
        }
        if (list->size() >= limits.max_events_per_track) {
            return base::fail(SmfEncodeError{.kind = SmfEncodeErrorKind::TooManyTrackEvents,
                                             .track = event.track,
                                             .amount = list->size() + 1,
                                             .maximum = limits.max_events_per_track});
        }
        // Stores a pointer into the caller's span, so the events aren't copied and must stay in
        // place until the tracks are filled. Each list inherits the tick order just checked.
        list->push_back(&event);
    }
    // Replaces the order of first appearance by ascending part number, so parts first met as 5,
    // then 2 become tracks 2 and 5 after the conductor.
    std::ranges::sort(buckets, {}, &std::pair<std::uint32_t, std::vector<const PreparedMidiEvent*>>::first);
    // The conductor track is counted and written even when it has no events. A max_tracks of 0 is
    // therefore refused here when no part came up in the loop.
    const std::uint64_t track_count = buckets.size() + 1;
    if (track_count > limits.max_tracks) {
        return base::fail(SmfEncodeError{
            .kind = SmfEncodeErrorKind::TooManyTracks, .amount = track_count, .maximum = limits.max_tracks});
    }
    if (track_count > 65'535) {
        return base::fail(
            SmfEncodeError{.kind = SmfEncodeErrorKind::TrackCountOverflow, .amount = track_count, .maximum = 65'535});
    }
    std::vector<TrackBuilder> builders(track_count);
    const auto fill = [&](TrackBuilder& builder, PreparedTrack track,
                          const std::vector<const PreparedMidiEvent*>& list) -> base::Result<void, SmfEncodeError> {
        builder.track = track;
        // One place more than the list, for the end-of-track event.
        builder.file_track.events.reserve(list.size() + 1);
        for (const PreparedMidiEvent* event : list) {
            TRY(append_event(builder, *event, limits));
        }
        return close_track(builder, end_tick, limits);
    };
    TRY(fill(builders[0], PreparedTrack::conductor_track(), conductor));
    for (std::size_t i = 0; i < buckets.size(); ++i) {
        // Builder 0 belongs to the conductor, so part tracks are shifted by one.
        TRY(fill(builders[i + 1], PreparedTrack::musical(buckets[i].first), buckets[i].second));
    }
    return write_file(base::MidiFileFormat::Simultaneous, division, builders, limits);
}

}  // namespace stavel_midi::smf
