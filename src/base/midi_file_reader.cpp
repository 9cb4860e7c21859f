// Reads Standard MIDI Files under the reader's limits. Every length in the file is checked against the bytes that
// are really there before it is used, and nothing is sized from a count the file declares.
#include <algorithm>
#include <optional>
#include <string_view>

#include "base/midi_codes.h"
#include "base/midi_file.h"

namespace base {

namespace {

// Gives two upper-case digits in every case, so 10 reads "0x0A".
std::string hex_byte(std::uint8_t byte) {
    static constexpr char digits[] = "0123456789ABCDEF";
    return std::string("0x") + digits[byte >> 4] + digits[byte & 0xf];
}

// A read position in the whole file's bytes, bounded by the end of one track chunk. Positions
// count from the start of the file, so `offset` can go straight into an error. None of the reading
// methods checks the bound: callers ask `at_end` or `remaining` first.
class Cursor {
  public:
    Cursor(std::span<const std::uint8_t> bytes, std::size_t begin, std::size_t end)
        : bytes_(bytes), at_(begin), end_(end) {}

    [[nodiscard]] std::size_t offset() const { return at_; }
    [[nodiscard]] std::size_t remaining() const { return end_ - at_; }
    [[nodiscard]] bool at_end() const { return at_ == end_; }
    [[nodiscard]] std::uint8_t peek() const { return bytes_[at_]; }
    std::uint8_t take() { return bytes_[at_++]; }
    // The piece is a view into the file's bytes, not a copy. `count` must not exceed
    // `remaining()`.
    std::span<const std::uint8_t> take(std::size_t count) {
        auto piece = bytes_.subspan(at_, count);
        at_ += count;
        return piece;
    }
    void skip(std::size_t count) { at_ += count; }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_;
    std::size_t end_;
};

MidiReadError malformed(std::size_t offset, std::string detail) {
    return {MidiReadErrorKind::Malformed, offset, std::move(detail)};
}

MidiReadError invalid(std::size_t offset, std::string detail) {
    return {MidiReadErrorKind::Invalid, offset, std::move(detail)};
}

// Holds for at most four bytes; with more, the first ones would be shifted out of the result.
std::uint32_t big_endian(std::span<const std::uint8_t> bytes) {
    std::uint32_t value = 0;
    for (std::uint8_t byte : bytes) {
        value = (value << 8) | byte;
    }
    return value;
}

// A variable-length quantity: 7 bits a byte, most significant first, bit 7 set on every byte but the last.
Result<std::uint32_t, MidiReadError> read_variable_length(Cursor& cursor, std::string_view what) {
    // Errors name the first byte of the quantity, not the byte where reading stopped.
    std::size_t start = cursor.offset();
    std::uint32_t value = 0;
    // Four groups of 7 bits make 28, so the result never exceeds 0x0FFFFFFF. The bytes 0x81 0x48
    // give 1, then (1 << 7) | 0x48 = 200.
    for (int i = 0; i < 4; ++i) {
        if (cursor.at_end()) {
            return fail(malformed(start, "the track ends inside a " + std::string(what)));
        }
        std::uint8_t byte = cursor.take();
        value = (value << 7) | (byte & 0x7f);
        if ((byte & 0x80) == 0) {
            return value;
        }
    }
    return fail(malformed(start, "a " + std::string(what) + " runs over four bytes"));
}

Result<std::uint8_t, MidiReadError> read_data_byte(Cursor& cursor, std::uint8_t status) {
    if (cursor.at_end()) {
        return fail(malformed(cursor.offset(), "the track ends inside a channel message " + hex_byte(status)));
    }
    // The byte is only peeked at until it has passed, so that the offset in the error is still
    // that of the offending byte.
    if ((cursor.peek() & 0x80) != 0) {
        return fail(invalid(cursor.offset(), "the channel message " + hex_byte(status) + " holds the byte " +
                                                 hex_byte(cursor.peek()) + " where a data byte of 0 to 127 belongs"));
    }
    return cursor.take();
}

// Expects the cursor on the first data byte, whether the status was just read or is carried over.
// `status` must be a channel status, 0x80 to 0xEF, because the last switch takes whatever it does
// not name for a pitch bend.
Result<MidiMessage, MidiReadError> read_channel_message(Cursor& cursor, std::uint8_t status) {
    auto channel = static_cast<std::uint8_t>(status & 0x0f);
    std::uint8_t first = TRY(read_data_byte(cursor, status));
    // The two kinds with a single data byte have to return before the second read, which would
    // otherwise swallow the start of the next event's delta time.
    switch (status >> 4) {
        case midi_status::kProgramChange:
            return ProgramChange{channel, first};
        case midi_status::kChannelPressure:
            return ChannelPressure{channel, first};
        default:
            break;
    }
    std::uint8_t second = TRY(read_data_byte(cursor, status));
    switch (status >> 4) {
        case midi_status::kNoteOff:
            return NoteOff{channel, first, second};
        case midi_status::kNoteOn:
            return NoteOn{channel, first, second};
        case midi_status::kPolyPressure:
            return PolyPressure{channel, first, second};
        case midi_status::kControlChange:
            return ControlChange{channel, first, second};
        default:  // the pitch bend, the one channel status left
            // The low 7 bits come first: the data bytes 0x00 0x40 give 0 | (64 << 7) = 8192, the
            // centre.
            return PitchBend{channel, static_cast<std::uint16_t>(first | (second << 7))};
    }
}

Result<std::span<const std::uint8_t>, MidiReadError> read_counted_bytes(Cursor& cursor, std::string_view what) {
    std::size_t start = cursor.offset();
    std::uint32_t length = TRY(read_variable_length(cursor, std::string(what) + " length"));
    // Compared after the length itself has been consumed, so `remaining` counts just the bytes
    // that can follow it. This is the check that `take` relies on.
    if (length > cursor.remaining()) {
        return fail(malformed(start, "a " + std::string(what) + " of " + std::to_string(length) +
                                         " bytes runs past the end of its track"));
    }
    return cursor.take(length);
}

Result<MidiMessage, MidiReadError> read_meta_event(Cursor& cursor) {
    // The caller has already consumed the 0xFF status byte; stepping back one makes errors point
    // at it.
    std::size_t start = cursor.offset() - 1;
    if (cursor.at_end()) {
        return fail(malformed(start, "the track ends inside a meta event"));
    }
    std::uint8_t type = cursor.take();
    auto data = TRY(read_counted_bytes(cursor, "meta event"));
    // Has to pass before the bytes are used below, since the time signature indexes `data`
    // directly and a tempo must stay within 24 bits.
    auto expect_length = [&](std::size_t length, std::string_view name) -> Result<void, MidiReadError> {
        if (data.size() != length) {
            return fail(invalid(start, "the " + std::string(name) + " event holds " + std::to_string(data.size()) +
                                           " bytes instead of " + std::to_string(length)));
        }
        return {};
    };
    switch (type) {
        case midi_meta::kEndOfTrack:
            TRY(expect_length(0, "End of Track"));
            return EndOfTrack{};
        case midi_meta::kSetTempo:
            TRY(expect_length(3, "Set Tempo"));
            // The bytes 0x07 0xA1 0x20 give 500,000 microseconds, or 120 quarters a minute.
            return SetTempo{big_endian(data)};
        case midi_meta::kTimeSignature:
            TRY(expect_length(4, "Time Signature"));
            return TimeSignature{data[0], data[1], data[2], data[3]};
        default:
            return MetaEvent{type, {data.begin(), data.end()}};
    }
}

// Reads the events of one track chunk. Each track gets its own reader, so a running status never
// carries over from one track to the next, while the event allowance is shared by reference and
// counts down across the whole file.
class TrackReader {
  public:
    TrackReader(Cursor cursor, std::size_t& events_left) : cursor_(cursor), events_left_(events_left) {}

    Result<MidiTrack, MidiReadError> read() {
        MidiTrack track;
        // Only the end of the chunk stops the loop; an End of Track is stored like any other
        // event.
        while (!cursor_.at_end()) {
            std::size_t start = cursor_.offset();
            // Tested before an event is read, so a file with exactly the permitted number passes.
            // With a limit of 2, the error points at the delta time of the third event.
            if (events_left_ == 0) {
                return fail(invalid(start, "the file holds more events than the reader's limit"));
            }
            --events_left_;
            std::uint32_t delta = TRY(read_variable_length(cursor_, "delta time"));
            if (cursor_.at_end()) {
                return fail(malformed(cursor_.offset(), "the track ends after a delta time"));
            }
            MidiMessage message = TRY(read_message());
            track.events.push_back({delta, std::move(message)});
        }
        return track;
    }

  private:
    Result<MidiMessage, MidiReadError> read_message() {
        std::size_t start = cursor_.offset();
        // Left in place for now: under running status this byte is already the first data byte,
        // and `read_channel_message` must find it there.
        std::uint8_t status = cursor_.peek();
        if (status < 0x80) {
            // Running status: the data bytes of another message with the last channel status. Meta and system
            // exclusive events are meant to cancel it, but files that go on with it after them are common and
            // unambiguous, so it is kept.
            if (!running_status_) {
                return fail(
                    invalid(start, "the data byte " + hex_byte(status) + " stands where a status byte is needed"));
            }
            return read_channel_message(cursor_, *running_status_);
        }
        cursor_.skip(1);
        if ((status >> 4) != midi_status::kSystem) {
            // Only channel statuses are remembered, which keeps 0xF0 to 0xFF away from
            // `read_channel_message`.
            running_status_ = status;
            return read_channel_message(cursor_, status);
        }
        switch (status) {
            case midi_meta::kStatus:
                return read_meta_event(cursor_);
            case static_cast<std::uint8_t>(SysExKind::Message):
            case static_cast<std::uint8_t>(SysExKind::Escape): {
                auto data = TRY(read_counted_bytes(cursor_, "system exclusive event"));
                return SysEx{static_cast<SysExKind>(status), {data.begin(), data.end()}};
            }
            // What gets here is 0xF1 to 0xF6 and 0xF8 to 0xFE.
            default:
                return fail(invalid(start, "the status byte " + hex_byte(status) + " has no place in a MIDI file"));
        }
    }

    Cursor cursor_;
    std::size_t& events_left_;
    std::optional<std::uint8_t> running_status_;
};

struct Header {
    MidiFileFormat format;
    std::uint16_t track_count;
    MidiTiming timing;
    std::size_t end;
};

// The checks build on each other: 8 bytes must exist before the length is read and before 8 is
// subtracted from the size, and a length of at least 6 that fits the file guarantees bytes 8 to
// 13, which are read next.
Result<Header, MidiReadError> read_header(std::span<const std::uint8_t> bytes) {
    static constexpr std::uint8_t tag[] = {'M', 'T', 'h', 'd'};
    if (bytes.size() < 8 || !std::equal(std::begin(tag), std::end(tag), bytes.begin())) {
        return fail(malformed(0, "the bytes do not begin with a MIDI file header"));
    }
    std::uint32_t length = big_endian(bytes.subspan(4, 4));
    if (length < 6) {
        return fail(malformed(4, "the header chunk holds " + std::to_string(length) + " bytes; it needs 6"));
    }
    if (length > bytes.size() - 8) {
        return fail(malformed(4, "the header chunk runs past the end of the file"));
    }
    auto format = static_cast<std::uint16_t>(big_endian(bytes.subspan(8, 2)));
    if (format > 2) {
        return fail(invalid(8, "the header names format " + std::to_string(format) + "; only 0, 1 and 2 exist"));
    }
    auto track_count = static_cast<std::uint16_t>(big_endian(bytes.subspan(10, 2)));
    std::uint8_t high = bytes[12];
    std::uint8_t low = bytes[13];
    MidiTiming timing = MetricalTiming{static_cast<std::uint16_t>((high << 8) | low)};
    // Bit 15 chooses time code. A high byte of 0xE7 is 231, and 256 - 231 gives 25 frames per
    // second; the low byte is the ticks per frame.
    if ((high & 0x80) != 0) {
        // The high byte is minus the frame rate as a signed byte.
        timing = TimeCodeTiming{static_cast<std::uint8_t>(256 - high), low};
    }
    // The end follows the declared length, so anything a longer header holds after its first 6
    // bytes is skipped.
    return Header{static_cast<MidiFileFormat>(format), track_count, timing, 8 + std::size_t{length}};
}

}  // namespace

std::string MidiReadError::message() const {
    return "byte " + std::to_string(offset) + ": " + detail;
}

Result<MidiFile, MidiReadError> read_midi_file(std::span<const std::uint8_t> bytes, const MidiReadLimits& limits) {
    Header header = TRY(read_header(bytes));
    MidiFile file{header.format, header.timing, {}};
    // Every track chunk takes at least its 8-byte header, which bounds what the declared count may reserve.
    file.tracks.reserve(std::min<std::size_t>(header.track_count, (bytes.size() - header.end) / 8));
    std::size_t events_left = limits.max_events;
    std::size_t at = header.end;
    // Counts the tracks read, not the chunks passed, so skipped chunks do not use up the announced
    // number. `at` never exceeds the file size, which keeps the subtractions below from wrapping.
    while (file.tracks.size() < header.track_count) {
        if (bytes.size() - at < 8) {
            return fail(malformed(at, "the file ends before track " + std::to_string(file.tracks.size() + 1) +
                                          " of the " + std::to_string(header.track_count) + " it announces"));
        }
        std::uint32_t length = big_endian(bytes.subspan(at + 4, 4));
        // Compares with what is left instead of adding `length` to `at`, so a huge length cannot
        // overflow the sum.
        if (length > bytes.size() - at - 8) {
            return fail(malformed(at, "a chunk of " + std::to_string(length) + " bytes runs past the end of the file"));
        }
        bool is_track = bytes[at] == 'M' && bytes[at + 1] == 'T' && bytes[at + 2] == 'r' && bytes[at + 3] == 'k';
        std::size_t data = at + 8;
        // Moved on before the track is read, because the new `at` is both the end of this chunk's
        // data and the start of the next chunk.
        at = data + length;
        if (is_track) {
            file.tracks.push_back(TRY(TrackReader(Cursor(bytes, data, at), events_left).read()));
        }
    }
    return file;
}

}  // namespace base
