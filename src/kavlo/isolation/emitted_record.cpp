/*
 * Converts one emitted event to and from a fixed 1088-byte record: a header in bytes 0 to 31 and a
 * payload from byte 32 whose layout depends on the event kind. The encoder zeroes the record,
 * writes the header and then lets the event's variant choose the payload fields. The decoder takes
 * nothing on faith: it checks the header against the lap the event belongs to (its buses, frame
 * count and block start), then the pairing of source and kind, and only then reads the payload.
 * Bytes that a kind leaves unused must be zero, so both directions have to agree on the same
 * offsets.
 */
#include "kavlo/isolation/emitted_record.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <variant>

#include "base/invariant.h"
#include "base/overloaded.h"
#include "kavlo/isolation/wire_bytes.h"

namespace kavlo_isolation::blockwire {

namespace {

namespace em = kavlo::emitted;
namespace mp = kavlo::midi_protocol;
using wire::load;
using wire::store;

// One past the last byte of the record, and the end of the zero checks behind a payload. Payload
// offsets count from the start of the record, not from byte 32. The longest payload, 1024 bytes
// stored from byte 40, ends at 1064 and so fits within 1088.
constexpr std::size_t kEnd = kEmittedRecordBytes;
constexpr std::uint16_t kVst3FlagMask = 0xC001;  // live, and the two user-reserved flags of VST 3 events
// Upper end of the custom type range, and also the maximum reported for a refused type id, even
// one that falls into the gap between the two ranges.
constexpr std::uint32_t kLargestTypeId = 200'000;

// One more than the matching em::EventSource value; the encoder adds 1 and the decoder subtracts
// it. Since 0 is no source, a record of nothing but zeros is refused.
enum WireSource : std::uint8_t { kVst3 = 1, kMidi1 = 2, kUmp = 3 };

// Payload kinds, numbered from 1 in the order of the event kinds.
enum WireKind : std::uint8_t {
    // Must stay in step with the alternatives of em::EventKind, because the encoder writes the
    // variant index plus 1 instead of naming these constants. Reordering either side alone would
    // make the decoder read a payload with the wrong layout.
    kNoteOn = 1,
    kNoteOff,
    kPolyPressure,
    kNoteExpression,
    kMidiCc,
    kData,
    kNoteExpressionInt,
    kNoteExpressionText,
    kChord,
    kScale,
    kMidi1Bytes,
    kUmpPacket,
};

/// Finite, not negative (-0.0 counts as 0.0) and at most 1.0.
[[nodiscard]] bool normalized(double v) {
    return std::isfinite(v) && !(v < 0.0) && v <= 1.0;
}

/// The predefined note expression types and the custom range.
[[nodiscard]] bool valid_type_id(std::uint32_t id) {
    // 7 and 100000 pass, 8 and 99999 do not, and 200000 is the last id accepted.
    return id <= 7 || (id >= 100'000 && id <= kLargestTypeId);
}

// Writes the length in UTF-16 units, not bytes, and then the units, two bytes apiece. Nothing is
// written behind the last unit, so the zero tail that decode_emitted_text demands comes from the
// fill in encode_emitted_event_record.
void store_text(std::span<std::uint8_t> r, std::size_t length_offset, std::size_t text_offset,
                const em::Text128& text) {
    base::invariant(text.length <= em::kMaxTextUnits, "an emitted text holds at most 128 units");
    store<std::uint16_t>(r, length_offset, text.length);
    for (std::size_t i = 0; i < text.length; ++i) {
        store<std::uint16_t>(r, text_offset + 2 * i, static_cast<std::uint16_t>(text.units[i]));
    }
}

// The bytes start at 40 whichever kind is written; only the place of the length differs, 36 for
// Data and 32 for Midi1. decode_emitted_bytes relies on the same fixed start.
void store_bytes(std::span<std::uint8_t> r, std::size_t length_offset, std::span<const std::uint8_t> bytes) {
    base::invariant(bytes.size() <= mp::kMaxSysExBytes, "emitted bytes hold at most 1024 bytes");
    store<std::uint16_t>(r, length_offset, static_cast<std::uint16_t>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), r.begin() + 40);
}

// Writes only the fields of the active alternative and expects a record already filled with zeros,
// since gaps and tails are left untouched. Any offset changed here has to change in the decode
// function of the same kind, along with its require_zero range.
void encode_payload(const em::EventKind& kind, std::span<std::uint8_t> r) {
    std::visit(base::overloaded{
                   [&](const em::kind::NoteOn& e) {
                       // The width stored follows from the type of the member, so changing a
                       // member's type in the event struct also changes the record layout.
                       store(r, 32, e.channel);
                       store(r, 34, e.pitch);
                       store(r, 36, e.tuning);
                       store(r, 40, e.velocity);
                       store(r, 44, e.length);
                       store(r, 48, e.note_id);
                   },
                   [&](const em::kind::NoteOff& e) {
                       store(r, 32, e.channel);
                       store(r, 34, e.pitch);
                       // Note-off has its own field order: velocity is at 36, where note-on keeps
                       // the tuning, and the tuning comes last at 44.
                       store(r, 36, e.velocity);
                       store(r, 40, e.note_id);
                       store(r, 44, e.tuning);
                   },
                   [&](const em::kind::PolyPressure& e) {
                       store(r, 32, e.channel);
                       store(r, 34, e.pitch);
                       store(r, 36, e.pressure);
                       store(r, 40, e.note_id);
                   },
                   [&](const em::kind::NoteExpression& e) {
                       store(r, 32, e.type_id);
                       store(r, 36, e.note_id);
                       store(r, 40, e.value);
                   },
                   [&](const em::kind::MidiCc& e) {
                       store(r, 32, e.control_number);
                       store(r, 33, e.channel);
                       store(r, 34, e.value);
                       store(r, 35, e.value2);
                   },
                   [&](const em::kind::Data& e) {
                       store<std::uint32_t>(r, 32, 0);  // system exclusive
                       store_bytes(r, 36, e.sysex.view());
                   },
                   [&](const em::kind::NoteExpressionInt& e) {
                       store(r, 32, e.type_id);
                       store(r, 36, e.note_id);
                       store(r, 40, e.value);
                   },
                   [&](const em::kind::NoteExpressionText& e) {
                       store(r, 32, e.type_id);
                       store(r, 36, e.note_id);
                       // The length takes bytes 40 and 41 and the text begins at 48, which leaves
                       // 42 to 47 as a gap that must read as zero.
                       store_text(r, 40, 48, e.text);
                   },
                   [&](const em::kind::Chord& e) {
                       store(r, 32, e.root);
                       store(r, 34, e.bass_note);
                       store(r, 36, e.mask);
                       store_text(r, 38, 40, e.text);
                   },
                   [&](const em::kind::Scale& e) {
                       store(r, 32, e.root);
                       store(r, 34, e.mask);
                       store_text(r, 36, 40, e.text);
                   },
                   [&](const em::kind::Midi1& e) {
                       base::invariant(e.length <= mp::kMaxSysExBytes, "a MIDI 1.0 message holds at most 1024 bytes");
                       store_bytes(r, 32, std::span(e.bytes.data(), e.length));
                   },
                   [&](const em::kind::Ump& e) {
                       // The group is not part of this payload; it travels in header byte 12.
                       // Words past word_count are not written and stay zero, as decode_ump
                       // requires.
                       base::invariant(e.packet.word_count <= 4, "a Universal MIDI Packet holds at most four words");
                       store(r, 32, e.packet.word_count);
                       for (std::size_t i = 0; i < e.packet.word_count; ++i) {
                           store(r, 40 + 4 * i, e.packet.words[i]);
                       }
                   },
               },
               kind);
}

using Decoded = base::Result<em::EventKind, BlockWireError>;

// What the payload decoders need from the header stage: the record cut to its exact size and a
// channel count already known to be above zero, so that channel_bound - 1 cannot wrap around.
struct PayloadContext {
    std::span<const std::uint8_t> r;
    std::uint64_t channel_bound;  // the topology entry of the event's bus
};

// The sign is tested first, because a negative channel cast to 64 bits would become a huge number.
// With a bound of 16, channels 0 to 15 pass; the refusal reports -1 as its 16-bit pattern, 65535.
[[nodiscard]] base::Result<void, BlockWireError> check_channel(const PayloadContext& c, std::int16_t channel) {
    if (channel < 0 || static_cast<std::uint64_t>(channel) >= c.channel_bound) {
        return base::fail(BlockWireError::out_of_range("emitted_event.channel", static_cast<std::uint16_t>(channel),
                                                       c.channel_bound - 1));
    }
    return {};
}

[[nodiscard]] base::Result<void, BlockWireError> check_pitch(std::int16_t pitch) {
    if (pitch < 0 || pitch > 127) {
        return base::fail(BlockWireError::out_of_range("emitted_event.pitch", static_cast<std::uint16_t>(pitch), 127));
    }
    return {};
}

// The float widens to double without loss, so the limit is exactly 1.0 for both widths.
[[nodiscard]] base::Result<void, BlockWireError> check_normalized(float value) {
    if (!normalized(value)) {
        return base::fail(BlockWireError::not_normalized(value));
    }
    return {};
}

// For tunings, which may be negative or above 1.0 but not NaN or infinite. The refusal uses the
// same error as a value outside the normalized range.
[[nodiscard]] base::Result<void, BlockWireError> check_finite(float value) {
    if (!std::isfinite(value)) {
        return base::fail(BlockWireError::not_normalized(value));
    }
    return {};
}

[[nodiscard]] base::Result<void, BlockWireError> check_type_id(std::uint32_t id, const char* field) {
    if (!valid_type_id(id)) {
        return base::fail(BlockWireError::out_of_range(field, id, kLargestTypeId));
    }
    return {};
}

// Reads bytes 32 to 51 and demands zeros from 52 to the end. The braces fill the struct by
// position, so the loads must follow the order of its members. The note id is passed on unchecked,
// negative values included.
Decoded decode_note_on(const PayloadContext& c) {
    TRY(require_zero(c.r, 52, kEnd, "emitted_event.note_on.reserved"));
    em::kind::NoteOn e{load<std::int16_t>(c.r, 32), load<std::int16_t>(c.r, 34), load<float>(c.r, 36),
                       load<float>(c.r, 40),        load<std::int32_t>(c.r, 44), load<std::int32_t>(c.r, 48)};
    TRY(check_channel(c, e.channel));
    TRY(check_pitch(e.pitch));
    TRY(check_finite(e.tuning));
    TRY(check_normalized(e.velocity));
    // A length of 0 is accepted. A negative one is reported as its unsigned pattern, for example
    // -1 as 4294967295, against the largest signed 32-bit value.
    if (e.length < 0) {
        return base::fail(BlockWireError::out_of_range("emitted_event.note_on.length",
                                                       static_cast<std::uint32_t>(e.length), 0x7FFFFFFF));
    }
    return e;
}

Decoded decode_note_off(const PayloadContext& c) {
    TRY(require_zero(c.r, 48, kEnd, "emitted_event.note_off.reserved"));
    em::kind::NoteOff e{load<std::int16_t>(c.r, 32), load<std::int16_t>(c.r, 34), load<float>(c.r, 36),
                        load<std::int32_t>(c.r, 40), load<float>(c.r, 44)};
    TRY(check_channel(c, e.channel));
    TRY(check_pitch(e.pitch));
    TRY(check_normalized(e.velocity));
    TRY(check_finite(e.tuning));
    return e;
}

Decoded decode_poly_pressure(const PayloadContext& c) {
    TRY(require_zero(c.r, 44, kEnd, "emitted_event.poly_pressure.reserved"));
    em::kind::PolyPressure e{load<std::int16_t>(c.r, 32), load<std::int16_t>(c.r, 34), load<float>(c.r, 36),
                             load<std::int32_t>(c.r, 40)};
    TRY(check_channel(c, e.channel));
    TRY(check_pitch(e.pitch));
    TRY(check_normalized(e.pressure));
    return e;
}

// The value is a double at 40, so the payload ends at 48. The type id is checked before the value,
// which decides the error reported when both are wrong.
Decoded decode_note_expression(const PayloadContext& c) {
    TRY(require_zero(c.r, 48, kEnd, "emitted_event.note_expression.reserved"));
    em::kind::NoteExpression e{load<std::uint32_t>(c.r, 32), load<std::int32_t>(c.r, 36), load<double>(c.r, 40)};
    TRY(check_type_id(e.type_id, "emitted_event.note_expression.type_id"));
    if (!normalized(e.value)) {
        return base::fail(BlockWireError::not_normalized(e.value));
    }
    return e;
}

// Four single bytes from 32 to 35. The control number is passed on without a range check; the
// channel and the two values are bounded.
Decoded decode_midi_cc(const PayloadContext& c) {
    TRY(require_zero(c.r, 36, kEnd, "emitted_event.midi_cc.reserved"));
    em::kind::MidiCc e{load<std::uint8_t>(c.r, 32), load<std::int8_t>(c.r, 33), load<std::int8_t>(c.r, 34),
                       load<std::int8_t>(c.r, 35)};
    // The channel must exist on the bus and also be one of the 16 MIDI channels: a bus with 32
    // channels still allows only 0 to 15, and a bus with 2 allows 0 and 1.
    const std::uint64_t bound = std::min<std::uint64_t>(c.channel_bound, 16);
    if (e.channel < 0 || static_cast<std::uint64_t>(e.channel) >= bound) {
        return base::fail(
            BlockWireError::out_of_range("emitted_event.channel", static_cast<std::uint8_t>(e.channel), bound - 1));
    }
    // The values are compared as raw unsigned bytes, because the members are signed: byte 0x80
    // would be -128 there and slip under a test against 127. The larger of the two is the one
    // reported.
    const std::uint8_t value = c.r[34];
    const std::uint8_t value2 = c.r[35];
    if (value > 127 || value2 > 127) {
        return base::fail(BlockWireError::out_of_range("emitted_event.midi_cc.value", std::max(value, value2), 127));
    }
    return e;
}

// The type id is at 32, the length at 36, and the bytes start at 40. The length and the zero tail
// are checked before the bytes are offered to SysExMessage::create, which has the last word on
// whether they form a message.
Decoded decode_data(const PayloadContext& c) {
    TRY(require_zero(c.r, 38, 40, "emitted_event.data.reserved"));
    const auto type = load<std::uint32_t>(c.r, 32);
    if (type != 0) {
        return base::fail(BlockWireError::discriminant("emitted_event.data.type_id", type));
    }
    EmittedBytes bytes = TRY(decode_emitted_bytes(c.r, 36, "emitted_event.data.bytes"));
    auto sysex = mp::SysExMessage::create(bytes.bytes);
    if (!sysex) {
        // An empty payload has no first byte to report, so 0 stands in for it.
        return base::fail(
            BlockWireError::discriminant("emitted_event.data.bytes", bytes.bytes.empty() ? 0 : bytes.bytes[0]));
    }
    return em::kind::Data{*sysex};
}

// The 64-bit value has no range check; any bit pattern is accepted, unlike the normalized double
// of the plain note expression.
Decoded decode_note_expression_int(const PayloadContext& c) {
    TRY(require_zero(c.r, 48, kEnd, "emitted_event.note_expression_int.reserved"));
    em::kind::NoteExpressionInt e{load<std::uint32_t>(c.r, 32), load<std::int32_t>(c.r, 36),
                                  load<std::uint64_t>(c.r, 40)};
    TRY(check_type_id(e.type_id, "emitted_event.note_expression_int.type_id"));
    return e;
}

Decoded decode_note_expression_text(const PayloadContext& c) {
    TRY(require_zero(c.r, 42, 48, "emitted_event.note_expression_text.reserved"));
    em::kind::NoteExpressionText e{load<std::uint32_t>(c.r, 32), load<std::int32_t>(c.r, 36), {}};
    TRY(check_type_id(e.type_id, "emitted_event.note_expression_text.type_id"));
    e.text = TRY(decode_emitted_text(c.r, 40, 48, "emitted_event.note_expression_text.text"));
    return e;
}

// Has no separate zero check for a gap, because the fields are contiguous: the mask ends at 38,
// the length follows, and the text starts at 40. The tail behind the text is checked by
// decode_emitted_text.
Decoded decode_chord(const PayloadContext& c) {
    em::kind::Chord e{load<std::int16_t>(c.r, 32), load<std::int16_t>(c.r, 34), load<std::int16_t>(c.r, 36), {}};
    // Loaded again as unsigned so that one comparison refuses both ends: 12 is too large, and -1
    // reads as 65535. The mask is not checked.
    const auto root = load<std::uint16_t>(c.r, 32);
    const auto bass = load<std::uint16_t>(c.r, 34);
    if (root >= 12) {
        return base::fail(BlockWireError::out_of_range("emitted_event.chord.root", root, 11));
    }
    if (bass >= 12) {
        return base::fail(BlockWireError::out_of_range("emitted_event.chord.bass_note", bass, 11));
    }
    e.text = TRY(decode_emitted_text(c.r, 38, 40, "emitted_event.chord.text"));
    return e;
}

// Without a bass note the length moves up to 36, which leaves bytes 38 and 39 as a gap before the
// text at 40.
Decoded decode_scale(const PayloadContext& c) {
    TRY(require_zero(c.r, 38, 40, "emitted_event.scale.reserved"));
    em::kind::Scale e{load<std::int16_t>(c.r, 32), load<std::int16_t>(c.r, 34), {}};
    const auto root = load<std::uint16_t>(c.r, 32);
    if (root >= 12) {
        return base::fail(BlockWireError::out_of_range("emitted_event.scale.root", root, 11));
    }
    e.text = TRY(decode_emitted_text(c.r, 36, 40, "emitted_event.scale.text"));
    return e;
}

// Checks the length, the padding and that there is at least one byte; whether the bytes form a
// valid MIDI message is not examined here. The bytes are copied into the event, so the result does
// not refer to the record.
Decoded decode_midi1(const PayloadContext& c) {
    TRY(require_zero(c.r, 34, 40, "emitted_event.midi1.reserved"));
    EmittedBytes bytes = TRY(decode_emitted_bytes(c.r, 32, "emitted_event.midi1.bytes"));
    if (bytes.bytes.empty()) {
        return base::fail(BlockWireError::discriminant("emitted_event.midi1.bytes", 0));
    }
    em::kind::Midi1 e{};
    std::copy(bytes.bytes.begin(), bytes.bytes.end(), e.bytes.begin());
    e.length = static_cast<std::uint16_t>(bytes.bytes.size());
    return e;
}

// The group comes from the header, where it has already been limited to 0 to 15. The count must be
// checked before the loop, since it indexes an array of four words.
Decoded decode_ump(const PayloadContext& c, std::uint8_t group) {
    TRY(require_zero(c.r, 33, 40, "emitted_event.ump.reserved"));
    const std::uint8_t count = c.r[32];
    if (count > 4) {
        return base::fail(BlockWireError::out_of_range("emitted_event.ump.word_count", count, 4));
    }
    // Words past the count must be zero: with a count of 2 the words occupy 40 to 47 and the check
    // starts at 48.
    TRY(require_zero(c.r, 40 + 4 * std::size_t{count}, kEnd, "emitted_event.ump.reserved_words"));
    std::array<std::uint32_t, 4> words{};
    for (std::size_t i = 0; i < count; ++i) {
        words[i] = load<std::uint32_t>(c.r, 40 + 4 * i);
    }
    // The count alone has been bounded so far; whether the words fit together as a packet is
    // decided by create, and a refusal reports the count.
    auto packet = mp::UmpPacket::create(group, std::span(words.data(), count));
    if (!packet) {
        return base::fail(BlockWireError::discriminant("emitted_event.ump.packet", count));
    }
    return em::kind::Ump{*packet};
}

// Expects a kind that decode_emitted_event_record has already accepted for its source; there is no
// refusal here for an unknown kind.
Decoded decode_payload(std::uint8_t kind, const PayloadContext& c, std::uint8_t group) {
    switch (kind) {
        case kNoteOn:
            return decode_note_on(c);
        case kNoteOff:
            return decode_note_off(c);
        case kPolyPressure:
            return decode_poly_pressure(c);
        case kNoteExpression:
            return decode_note_expression(c);
        case kMidiCc:
            return decode_midi_cc(c);
        case kData:
            return decode_data(c);
        case kNoteExpressionInt:
            return decode_note_expression_int(c);
        case kNoteExpressionText:
            return decode_note_expression_text(c);
        case kChord:
            return decode_chord(c);
        case kScale:
            return decode_scale(c);
        case kMidi1Bytes:
            return decode_midi1(c);
        // Only kUmpPacket gets here, because the caller has refused 0 and everything above it. A
        // new kind needs its own case, or it would be read as a packet.
        default:
            return decode_ump(c, group);
    }
}

}  // namespace

// The span must be exactly one record long. The source and the kind of the event have to belong
// together, and an event that is not from VST 3 needs flags of 0 and a position of +0.0; none of
// this is checked here, but the decoder refuses such a record.
void encode_emitted_event_record(const em::EmittedEvent& event, std::span<std::uint8_t> r) {
    base::invariant(r.size() == kEmittedRecordBytes, "an emitted-event record is 1088 bytes");
    // Clears what an earlier event may have left in the buffer. The payload writers skip gaps and
    // tails, and the decoder refuses a record with a nonzero byte in them.
    std::fill(r.begin(), r.end(), std::uint8_t{0});
    r[0] = static_cast<std::uint8_t>(event.kind.index() + 1);
    r[1] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(event.source) + 1);
    store(r, 2, event.flags);
    store(r, 4, event.bus_index);
    store(r, 8, event.sample_offset);
    // For the other sources byte 12 stays 0, which the decoder insists on, whatever ump_group
    // holds.
    if (event.source == em::EventSource::Ump) {
        r[12] = event.ump_group;
    }
    store(r, 16, event.block_start_frame);
    store(r, 24, event.ppq_position);
    encode_payload(event.kind, r);
}

// The checks build on one another: the bus gives the channel bound for the payload, and source and
// kind must agree before a layout is chosen. The first failed check decides the error, and no
// partly filled event is returned.
base::Result<em::EmittedEvent, BlockWireError> decode_emitted_event_record(std::span<const std::uint8_t> r,
                                                                           const EmittedLap& lap) {
    if (r.size() < kEmittedRecordBytes) {
        return base::fail(BlockWireError::truncated(kEmittedRecordBytes, r.size()));
    }
    // A longer span is allowed, but whatever lies behind the first 1088 bytes is neither read nor
    // checked.
    r = r.first(kEmittedRecordBytes);
    TRY(require_zero(r, 13, 16, "emitted_event.reserved"));
    const std::uint8_t kind = r[0];
    const std::uint8_t source = r[1];
    const std::uint8_t group = r[12];
    if (source == kVst3 || source == kMidi1) {
        if (group != 0) {
            return base::fail(BlockWireError::discriminant("emitted_event.source_detail", group));
        }
    } else if (source == kUmp) {
        if (group >= 16) {
            return base::fail(BlockWireError::out_of_range("emitted_event.group", group, 15));
        }
    } else {
        return base::fail(BlockWireError::discriminant("emitted_event.source", source));
    }

    const auto bus = load<std::int32_t>(r, 4);
    // Highest valid index for the error report; an empty topology gives 0 instead of wrapping
    // around from 0 - 1.
    const std::uint64_t bus_maximum = lap.bus_topology.empty() ? 0 : lap.bus_topology.size() - 1;
    if (bus < 0 || static_cast<std::uint64_t>(bus) >= lap.bus_topology.size()) {
        return base::fail(
            BlockWireError::out_of_range("emitted_event.bus_index", static_cast<std::uint32_t>(bus), bus_maximum));
    }
    const std::uint64_t channel_bound = lap.bus_topology[static_cast<std::size_t>(bus)];
    // A bus that exists but has no channels cannot carry an event. For a topology of {16, 0}, bus
    // 0 passes, bus 1 is refused here and bus 2 by the check above.
    if (channel_bound == 0) {
        return base::fail(
            BlockWireError::out_of_range("emitted_event.bus_topology", static_cast<std::uint32_t>(bus), bus_maximum));
    }

    const auto offset = load<std::int32_t>(r, 8);
    // The offset must lie inside the lap: with 512 frames, 511 passes and 512 does not. A lap of 0
    // frames refuses every offset.
    if (offset < 0 || static_cast<std::uint32_t>(offset) >= lap.frames) {
        return base::fail(BlockWireError::out_of_range(
            "emitted_event.sample_offset", static_cast<std::uint32_t>(offset), lap.frames == 0 ? 0 : lap.frames - 1));
    }
    const auto block_start = load<std::uint64_t>(r, 16);
    // The start must equal that of the lap exactly, so a record from an earlier or later block is
    // refused even if its other fields are in range.
    if (block_start != lap.block_start) {
        return base::fail(
            BlockWireError::out_of_range("emitted_event.block_start_frame", block_start, lap.block_start));
    }
    // Ensures that block start plus offset, the absolute frame of the event, fits in 64 bits. The
    // subtraction cannot wrap, whereas testing the sum itself could: a start 3 below the maximum
    // passes with offset 3 and fails with offset 4.
    if (block_start > UINT64_MAX - static_cast<std::uint64_t>(offset)) {
        return base::fail(BlockWireError::overflow());
    }
    const auto ppq = load<double>(r, 24);
    if (!std::isfinite(ppq)) {
        return base::fail(BlockWireError::not_normalized(ppq));
    }
    // Compares the bits, not the value, so that -0.0 is refused as well; only VST 3 events carry a
    // position.
    if (source != kVst3 && std::bit_cast<std::uint64_t>(ppq) != 0) {
        return base::fail(
            BlockWireError::out_of_range("emitted_event.ppq_position", std::bit_cast<std::uint64_t>(ppq), 0));
    }
    const auto flags = load<std::uint16_t>(r, 2);
    const std::uint16_t mask = source == kVst3 ? kVst3FlagMask : 0;
    // Any bit outside the mask refuses the record instead of being dropped. A VST 3 event may have
    // 0x8001 but not 0x0002; for the other sources the mask is 0, so no flag may be set.
    if ((flags & ~mask) != 0) {
        return base::fail(BlockWireError::out_of_range("emitted_event.flags", flags, mask));
    }
    // The two MIDI sources each have exactly one kind. For VST 3 this excludes only their two
    // kinds, so 0 or 13 still gets through and is left to the next check.
    const bool payload_fits = source == kVst3    ? (kind != kMidi1Bytes && kind != kUmpPacket)
                              : source == kMidi1 ? kind == kMidi1Bytes
                                                 : kind == kUmpPacket;
    if (!payload_fits) {
        return base::fail(BlockWireError::discriminant("emitted_event.source_payload", kind));
    }
    if (kind == 0 || kind > kUmpPacket) {
        return base::fail(BlockWireError::discriminant("emitted_event.kind", kind));
    }

    em::EventKind payload = TRY(decode_payload(kind, PayloadContext{r, channel_bound}, group));
    em::EmittedEvent event;
    event.block_start_frame = block_start;
    event.ppq_position = ppq;
    event.kind = payload;
    event.bus_index = static_cast<std::uint32_t>(bus);
    event.sample_offset = static_cast<std::uint32_t>(offset);
    event.flags = flags;
    event.source = static_cast<em::EventSource>(source - 1);
    event.ump_group = source == kUmp ? group : 0;
    return event;
}

// Accepts only well-formed UTF-16 of bounded length, followed by zeros up to the end of the
// record. An empty text is valid. The length is checked first, because it bounds both the tail
// check and the writes into the unit array.
base::Result<em::Text128, BlockWireError> decode_emitted_text(std::span<const std::uint8_t> r,
                                                              std::size_t length_offset, std::size_t text_offset,
                                                              const char* field) {
    const auto length = load<std::uint16_t>(r, length_offset);
    if (length > em::kMaxTextUnits) {
        return base::fail(BlockWireError::out_of_range(field, length, em::kMaxTextUnits));
    }
    // First byte behind the text. Three units from offset 40 end at 46, so bytes 46 to 1087 must
    // be zero.
    const std::size_t end = text_offset + 2 * std::size_t{length};
    if (std::size_t at = wire::first_nonzero(r, end, kEnd); at != kEnd) {
        return base::fail(BlockWireError::discriminant(field, r[at]));
    }
    em::Text128 text;
    text.length = length;
    for (std::size_t i = 0; i < length; ++i) {
        text.units[i] = static_cast<char16_t>(load<std::uint16_t>(r, text_offset + 2 * i));
    }
    for (std::size_t i = 0; i < length; ++i) {
        // A low surrogate seen here is always unpaired, since the low half of a valid pair is
        // skipped below. D83D DE00 passes as one pair; DE00 alone, or D83D as the last unit, is
        // refused.
        const char16_t unit = text.units[i];
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (low || (high && (i + 1 >= length || text.units[i + 1] < 0xDC00 || text.units[i + 1] > 0xDFFF))) {
            return base::fail(BlockWireError::discriminant(field, text.units[0]));
        }
        if (high) {
            ++i;
        }
    }
    return text;
}

// Returns a view into the record, not a copy, so it is usable only while the record's buffer lives
// and stays unchanged. An empty result is valid here; decode_midi1 refuses it on its own.
base::Result<EmittedBytes, BlockWireError> decode_emitted_bytes(std::span<const std::uint8_t> r,
                                                                std::size_t length_offset, const char* field) {
    const auto length = load<std::uint16_t>(r, length_offset);
    if (length > mp::kMaxSysExBytes) {
        return base::fail(BlockWireError::out_of_range(field, length, mp::kMaxSysExBytes));
    }
    if (std::size_t at = wire::first_nonzero(r, 40 + std::size_t{length}, kEnd); at != kEnd) {
        return base::fail(BlockWireError::discriminant(field, r[at]));
    }
    return EmittedBytes{r.subspan(40, length)};
}

// Checks the half-open range from `from` up to but not including `to`; first_nonzero returns `to`
// when it finds nothing. The refusal reports the value of the offending byte, not its position, so
// `field` has to tell the ranges apart.
base::Result<void, BlockWireError> require_zero(std::span<const std::uint8_t> r, std::size_t from, std::size_t to,
                                                const char* field) {
    if (std::size_t at = wire::first_nonzero(r, from, to); at != to) {
        return base::fail(BlockWireError::discriminant(field, r[at]));
    }
    return {};
}

}  // namespace kavlo_isolation::blockwire
