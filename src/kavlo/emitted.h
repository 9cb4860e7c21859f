// Events a plug-in emitted, in the program's own bounded form: copied out of the plug-in's memory, checked,
// and stamped with the stream frame of the block they came from. A buffer of them counts what it refused.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "kavlo/midi_protocol.h"

namespace kavlo::emitted {

inline constexpr std::size_t kMaxTextUnits = 128;

/// UTF-16 text of at most 128 units, held inline without terminator.
struct Text128 {
    std::array<char16_t, kMaxTextUnits> units{};
    std::uint16_t length = 0;
    [[nodiscard]] std::u16string_view view() const { return {units.data(), length}; }
};

enum class TextError : std::uint8_t { TooLong, Invalid };

/// Copies plug-in text: over 128 units is too long, a missing pointer with a length or an unpaired surrogate is
/// invalid.
[[nodiscard]] base::Result<Text128, TextError> copy_vst_text(const char16_t* text, std::size_t length);

enum class EventSource : std::uint8_t { Vst3EventList, AudioUnitMidi, Ump };

namespace kind {
struct NoteOn {
    std::int16_t channel, pitch;
    float tuning, velocity;
    std::int32_t length, note_id;
};
struct NoteOff {
    std::int16_t channel, pitch;
    float velocity;
    std::int32_t note_id;
    float tuning;
};
struct PolyPressure {
    std::int16_t channel, pitch;
    float pressure;
    std::int32_t note_id;
};
struct NoteExpression {
    std::uint32_t type_id;
    std::int32_t note_id;
    double value;
};
struct MidiCc {
    std::uint8_t control_number;
    std::int8_t channel, value, value2;
};
struct Data {
    midi_protocol::SysExMessage sysex;
};
struct NoteExpressionInt {
    std::uint32_t type_id;
    std::int32_t note_id;
    std::uint64_t value;
};
struct NoteExpressionText {
    std::uint32_t type_id;
    std::int32_t note_id;
    Text128 text;
};
struct Chord {
    std::int16_t root, bass_note, mask;
    Text128 text;
};
struct Scale {
    std::int16_t root, mask;
    Text128 text;
};
struct Midi1 {
    std::array<std::uint8_t, midi_protocol::kMaxSysExBytes> bytes;
    std::uint16_t length;
};
struct Ump {
    midi_protocol::UmpPacket packet;
};
}  // namespace kind

using EventKind =
    std::variant<kind::NoteOn, kind::NoteOff, kind::PolyPressure, kind::NoteExpression, kind::MidiCc, kind::Data,
                 kind::NoteExpressionInt, kind::NoteExpressionText, kind::Chord, kind::Scale, kind::Midi1, kind::Ump>;

struct EmittedEvent {
    std::uint64_t block_start_frame = 0;
    std::uint32_t sample_offset = 0;
    std::uint32_t bus_index = 0;
    double ppq_position = 0.0;
    std::uint16_t flags = 0;
    EventSource source = EventSource::Vst3EventList;
    std::uint8_t ump_group = 0;  // for EventSource::Ump
    EventKind kind;
};

/// The refusal counters of an emitted-event buffer, in their published order.
enum class Counter : std::size_t {
    ListFull = 0,     // the output event list was at capacity
    CaptureFull = 1,  // an Audio Unit MIDI-output capture buffer was at capacity
    Oversized = 2,    // SysEx over 1024 bytes, text over 128 units, a MIDI output packet over 1024 bytes
    Invalid = 3,      // a malformed event
    Unsupported = 4,  // an event type that is not accepted
    Unpublished = 5,  // events that did not fit the realtime event ring
    Reserved = 6,
};
inline constexpr std::size_t kCounterCount = 7;

class EmittedEventBuffer {
  public:
    explicit EmittedEventBuffer(std::size_t capacity);

    [[nodiscard]] std::size_t capacity() const { return capacity_; }
    [[nodiscard]] const std::vector<EmittedEvent>& events() const { return events_; }
    [[nodiscard]] std::uint64_t counter(Counter which) const { return counters_[static_cast<std::size_t>(which)]; }
    [[nodiscard]] const std::array<std::uint64_t, kCounterCount>& counters() const { return counters_; }
    [[nodiscard]] bool full() const { return events_.size() >= capacity_; }

    /// Adds a counted refusal; counters stop at their maximum.
    void count(Counter which);
    /// Appends an event; the caller has checked that the buffer is not full.
    void push(const EmittedEvent& event);
    /// Empties the events and sets every counter to 0.
    void reset();
    /// Exchanges events and counters with another buffer of the same capacity.
    void swap_contents(EmittedEventBuffer& other);

  private:
    std::vector<EmittedEvent> events_;
    std::size_t capacity_;
    std::array<std::uint64_t, kCounterCount> counters_{};
};

}  // namespace kavlo::emitted
