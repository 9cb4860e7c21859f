// Writes Standard MIDI Files. Every status byte is written in full (no running status) and every variable-length
// quantity in its shortest form, so the same file always gives the same bytes.
#include <limits>
#include <type_traits>

#include "base/midi_codes.h"
#include "base/midi_file.h"

namespace base {

namespace {

// Serializes a MidiFile in memory: a header chunk, then one chunk per track. write_midi_file owns
// the single output vector and lends it to a new TrackWriter for each track, which appends each
// event's delta time and then its message. Values are checked against the width of their field as
// they are reached, and the first failure travels up as text, to which write_midi_file adds the
// track and event indices. Each chunk's length is known only after its events are written, so it
// is filled in last.
class TrackWriter {
  public:
    explicit TrackWriter(std::vector<std::uint8_t>& out) : out_(out) {}

    Result<void, std::string> write(const MidiEvent& event) {
        TRY(variable_length(event.delta, "delta time"));
        // The variant's alternative picks the write_message overload, so a new kind of message
        // needs an overload of its own here.
        return std::visit([this](const auto& message) { return write_message(message); }, event.message);
    }

  private:
    // Splits the value into seven-bit groups, lowest first, then emits them highest first with the
    // top bit set on all but the last. 200 gives the groups 0x48 and 0x01 and is written as 0x81
    // 0x48; zero still gives one byte, because the loop runs before it tests.
    Result<void, std::string> variable_length(std::uint32_t value, std::string_view what) {
        if (value > max_midi_variable_length) {
            return fail("a " + std::string(what) + " of " + std::to_string(value) +
                        " is above the largest a file can hold, 268435455");
        }
        // Four groups hold 28 bits, exactly the limit checked above, so count cannot run past the
        // array.
        std::uint8_t groups[4];
        int count = 0;
        do {
            groups[count++] = static_cast<std::uint8_t>(value & 0x7f);
            value >>= 7;
        } while (value != 0);
        while (count > 1) {
            out_.push_back(groups[--count] | 0x80);
        }
        out_.push_back(groups[0]);
        return {};
    }

    // Everything is checked before the first push, so a refused message adds no bytes of its own,
    // though its delta time is already in the vector.
    Result<void, std::string> channel_message(std::uint8_t kind, std::uint8_t channel,
                                              std::initializer_list<std::uint8_t> data) {
        if (channel > 15) {
            return fail("channel " + std::to_string(channel) + " is above 15");
        }
        // A data byte with its top bit set would be read as a status byte.
        for (std::uint8_t byte : data) {
            if (byte > 127) {
                return fail("the data value " + std::to_string(byte) + " is above 127");
            }
        }
        out_.push_back(midi_status::status_byte(kind, channel));
        out_.insert(out_.end(), data);
        return {};
    }

    Result<void, std::string> counted(std::span<const std::uint8_t> data, std::string_view what) {
        // Tested at full width before the cast below, which would otherwise cut a size of 2^32 + 5
        // down to 5.
        if (data.size() > max_midi_variable_length) {
            return fail("a " + std::string(what) + " of " + std::to_string(data.size()) +
                        " bytes is longer than a file can hold");
        }
        TRY(variable_length(static_cast<std::uint32_t>(data.size()), "length"));
        out_.insert(out_.end(), data.begin(), data.end());
        return {};
    }

    Result<void, std::string> write_message(const NoteOff& m) {
        return channel_message(midi_status::kNoteOff, m.channel, {m.key, m.velocity});
    }
    Result<void, std::string> write_message(const NoteOn& m) {
        return channel_message(midi_status::kNoteOn, m.channel, {m.key, m.velocity});
    }
    Result<void, std::string> write_message(const PolyPressure& m) {
        return channel_message(midi_status::kPolyPressure, m.channel, {m.key, m.pressure});
    }
    Result<void, std::string> write_message(const ControlChange& m) {
        return channel_message(midi_status::kControlChange, m.channel, {m.controller, m.value});
    }
    Result<void, std::string> write_message(const ProgramChange& m) {
        return channel_message(midi_status::kProgramChange, m.channel, {m.program});
    }
    Result<void, std::string> write_message(const ChannelPressure& m) {
        return channel_message(midi_status::kChannelPressure, m.channel, {m.pressure});
    }
    Result<void, std::string> write_message(const PitchBend& m) {
        if (m.value > 0x3FFF) {
            return fail("the pitch bend " + std::to_string(m.value) + " is above 16383");
        }
        // The 14 bits go out as two data bytes, low seven bits first: 8192 becomes 0x00 0x40.
        return channel_message(midi_status::kPitchBend, m.channel,
                               {static_cast<std::uint8_t>(m.value & 0x7f), static_cast<std::uint8_t>(m.value >> 7)});
    }
    Result<void, std::string> write_message(const SetTempo& m) {
        if (m.microseconds_per_quarter > 0xFFFFFF) {
            return fail("the tempo of " + std::to_string(m.microseconds_per_quarter) +
                        " microseconds per quarter does not fit 24 bits");
        }
        // Three bytes, highest first: 500000 is 0x07A120 and is written as 07 A1 20.
        std::uint32_t t = m.microseconds_per_quarter;
        out_.insert(out_.end(), {midi_meta::kStatus, midi_meta::kSetTempo, 0x03, static_cast<std::uint8_t>(t >> 16),
                                 static_cast<std::uint8_t>(t >> 8), static_cast<std::uint8_t>(t)});
        return {};
    }
    Result<void, std::string> write_message(const TimeSignature& m) {
        out_.insert(out_.end(), {midi_meta::kStatus, midi_meta::kTimeSignature, 0x04, m.numerator,
                                 m.denominator_exponent, m.clocks_per_click, m.thirty_seconds_per_quarter});
        return {};
    }
    // The marker comes from the track's own event list; write_midi_file adds none.
    Result<void, std::string> write_message(const EndOfTrack&) {
        out_.insert(out_.end(), {midi_meta::kStatus, midi_meta::kEndOfTrack, 0x00});
        return {};
    }
    Result<void, std::string> write_message(const MetaEvent& m) {
        out_.insert(out_.end(), {midi_meta::kStatus, m.type});
        return counted(m.data, "meta event");
    }
    Result<void, std::string> write_message(const SysEx& m) {
        out_.push_back(static_cast<std::uint8_t>(m.kind));
        return counted(m.data, "system exclusive event");
    }

    // Borrowed from write_midi_file, so the vector must outlive the writer.
    std::vector<std::uint8_t>& out_;
};

// Writes the lowest `bytes` bytes of the value, highest first, and drops any bits above them, so
// callers check the range beforehand.
void append_big_endian(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

Result<std::uint16_t, MidiWriteError> division_of(const MidiTiming& timing) {
    if (const auto* metrical = std::get_if<MetricalTiming>(&timing)) {
        // The top bit of the field marks time code, so a tick count must leave it clear.
        if (metrical->ticks_per_quarter > 0x7FFF) {
            return fail(MidiWriteError{
                0, 0,
                std::to_string(metrical->ticks_per_quarter) + " ticks per quarter do not fit the header's 15 bits"});
        }
        return metrical->ticks_per_quarter;
    }
    const auto& code = std::get<TimeCodeTiming>(timing);
    // 256 minus the rate must lie in 128 to 255: a rate of 0 would need a ninth bit, and one above
    // 128 would leave the time code mark clear.
    if (code.frames_per_second == 0 || code.frames_per_second > 128) {
        return fail(MidiWriteError{
            0, 0, std::to_string(code.frames_per_second) + " frames per second cannot be written in a MIDI header"});
    }
    // The high byte is the negated frame rate in two's complement: 25 frames of 40 ticks give
    // 0xE728.
    return static_cast<std::uint16_t>(((256 - code.frames_per_second) << 8) | code.ticks_per_frame);
}

}  // namespace

// Both indices count from 0, and errors in the header carry 0 for each.
std::string MidiWriteError::message() const {
    return "track " + std::to_string(track) + ", event " + std::to_string(event) + ": " + detail;
}

Result<std::vector<std::uint8_t>, MidiWriteError> write_midi_file(const MidiFile& file) {
    if (file.tracks.size() > std::numeric_limits<std::uint16_t>::max()) {
        return fail(MidiWriteError{0, 0, std::to_string(file.tracks.size()) + " tracks do not fit the header"});
    }
    std::uint16_t division = TRY(division_of(file.timing));
    // The length 6 covers the three 16-bit fields appended next.
    std::vector<std::uint8_t> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
    append_big_endian(out, static_cast<std::uint16_t>(file.format), 2);
    append_big_endian(out, static_cast<std::uint32_t>(file.tracks.size()), 2);
    append_big_endian(out, division, 2);
    for (std::size_t t = 0; t < file.tracks.size(); ++t) {
        // Kept as an index because growing the vector may move its storage.
        std::size_t chunk = out.size();
        out.insert(out.end(), {'M', 'T', 'r', 'k', 0, 0, 0, 0});
        TrackWriter writer(out);
        const auto& events = file.tracks[t].events;
        for (std::size_t e = 0; e < events.size(); ++e) {
            if (auto written = writer.write(events[e]); !written) {
                // The partly filled vector is dropped here, so a caller gets a whole file or an
                // error.
                return fail(MidiWriteError{t, e, std::move(written).error()});
            }
        }
        // The chunk's length leaves out its own eight bytes of tag and length.
        std::size_t length = out.size() - chunk - 8;
        if (length > std::numeric_limits<std::uint32_t>::max()) {
            // No single event is to blame, so the event index is one past the last.
            return fail(MidiWriteError{t, events.size(), "the track's data does not fit a chunk of 4 GiB"});
        }
        // Overwrites the four zeros after the tag, highest byte first: a length of 300 becomes 00
        // 00 01 2C.
        for (int i = 0; i < 4; ++i) {
            out[chunk + 4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * (3 - i)));
        }
    }
    return out;
}

}  // namespace base
