#include "kavlo/isolation/blockwire.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <variant>

#include "base/invariant.h"
#include "base/overloaded.h"
#include "kavlo/isolation/wire_bytes.h"

namespace kavlo_isolation::blockwire {

namespace {

namespace rt = kavlo::realtime;
using wire::load;
using wire::store;

// Command record tags.
enum Tag : std::uint8_t {
    kParameter = 1,
    kEvent = 2,
    kTempo = 3,
    kTimeSignature = 4,
    kTransport = 5,
    kAllNotesOff = 6,
    kMusicalPosition = 7,
    kAudioUnitParameter = 8,
};

// Event kinds of a tag-2 record. The last two are swapped against the order of the event cases.
enum EventKind : std::uint8_t {
    kNoteOn = 0,
    kNoteOff = 1,
    kPolyPressure = 2,
    kControlChange = 3,
    kChannelPressure = 4,
    kPitchBend = 5,
    kNoteExpression = 6,
    kProgramChange = 7,
};

constexpr std::uint64_t kLargestParameterId = 0xFFFFFFFF;
constexpr std::uint64_t kLargestBusIndex = 0x7FFFFFFF;
constexpr std::uint8_t kExpressionTypes = 5;
constexpr std::size_t kStatusFaultOffset = 24;  // the fault word of a status block

[[nodiscard]] bool normalized(double v) {
    return std::isfinite(v) && !(v < 0.0) && v <= 1.0;
}

void copy_samples(const std::uint8_t* source, std::uint8_t* destination, std::size_t bytes) {
    std::memcpy(destination, source, bytes);
}

void encode_event(const rt::command::Event& command, std::span<std::uint8_t> r) {
    r[0] = kEvent;
    store(r, 16, command.bus_index);
    std::visit(
        base::overloaded{
            [&](const rt::event::NoteOn& e) {
                r[1] = kNoteOn, r[2] = e.channel, r[3] = e.note;
                store(r, 4, e.note_id);
                store<std::uint64_t>(r, 8, e.velocity);
            },
            [&](const rt::event::NoteOff& e) {
                r[1] = kNoteOff, r[2] = e.channel, r[3] = e.note;
                store(r, 4, e.note_id);
                store<std::uint64_t>(r, 8, e.velocity);
            },
            [&](const rt::event::PolyPressure& e) {
                r[1] = kPolyPressure, r[2] = e.channel, r[3] = e.note;
                store(r, 4, e.note_id);
                store<std::uint64_t>(r, 8, e.pressure);
            },
            [&](const rt::event::ControlChange& e) {
                r[1] = kControlChange, r[2] = e.channel, r[3] = e.controller;
                store<std::uint64_t>(r, 8, e.value);
            },
            [&](const rt::event::ChannelPressure& e) { r[1] = kChannelPressure, r[2] = e.channel, r[3] = e.pressure; },
            [&](const rt::event::PitchBend& e) {
                r[1] = kPitchBend, r[2] = e.channel;
                store<std::uint64_t>(r, 8, e.value);
            },
            [&](const rt::event::Program& e) { r[1] = kProgramChange, r[2] = e.channel, r[3] = e.program; },
            [&](const rt::event::NoteExpression& e) {
                r[1] = kNoteExpression, r[2] = e.channel, r[3] = e.expression;
                store(r, 4, e.note_id);
                store(r, 8, e.value);
            },
        },
        command.event);
}

void encode_command(const rt::RealtimeCommand& command, std::span<std::uint8_t> r) {
    std::fill(r.begin(), r.end(), std::uint8_t{0});
    store(r, 24, rt::frame_of(command));
    std::visit(base::overloaded{
                   [&](const rt::command::Parameter& c) {
                       r[0] = kParameter;
                       store<std::uint64_t>(r, 8, c.id);
                       store(r, 16, c.value);
                   },
                   [&](const rt::command::AudioUnitParameter& c) {
                       r[0] = kAudioUnitParameter;
                       store(r, 4, c.parameter);
                       store(r, 8, c.scope);
                       store(r, 12, c.element);
                       store(r, 16, static_cast<double>(c.value));
                   },
                   [&](const rt::command::Event& c) { encode_event(c, r); },
                   [&](const rt::command::Tempo& c) {
                       r[0] = kTempo;
                       store(r, 16, c.bpm);
                   },
                   [&](const rt::command::TimeSignature& c) {
                       r[0] = kTimeSignature, r[1] = c.numerator, r[2] = c.denominator;
                   },
                   [&](const rt::command::Transport& c) {
                       r[0] = kTransport;
                       r[1] = c.playing ? 1 : 0;
                   },
                   [&](const rt::command::MusicalPosition& c) {
                       r[0] = kMusicalPosition;
                       store(r, 8, c.quarter_notes);
                       store(r, 16, c.bar_start_quarter_notes);
                   },
                   [&](const rt::command::AllNotesOff&) { r[0] = kAllNotesOff; },
               },
               command);
}

[[nodiscard]] base::Result<void, BlockWireError> at_most(const char* field, std::uint64_t value,
                                                         std::uint64_t maximum) {
    if (value > maximum) {
        return base::fail(BlockWireError::out_of_range(field, value, maximum));
    }
    return {};
}

[[nodiscard]] base::Result<rt::RealtimeCommand, BlockWireError> decode_event(std::span<const std::uint8_t> r,
                                                                             std::uint64_t frame) {
    const auto bus = load<std::uint64_t>(r, 16);
    TRY(at_most("event.bus_index", bus, kLargestBusIndex));
    const std::uint8_t channel = r[2];
    TRY(at_most("event.channel", channel, 15));
    const std::uint8_t byte3 = r[3];
    const auto note_id = load<std::int32_t>(r, 4);
    const auto value = load<std::uint64_t>(r, 8);
    rt::RealtimeEvent event;
    switch (r[1]) {
        case kNoteOn:
        case kNoteOff:
            TRY(at_most("event.note", byte3, 127));
            TRY(at_most("event.velocity", value, 127));
            if (r[1] == kNoteOn) {
                event = rt::event::NoteOn{channel, byte3, static_cast<std::uint8_t>(value), note_id};
            } else {
                event = rt::event::NoteOff{channel, byte3, static_cast<std::uint8_t>(value), note_id};
            }
            break;
        case kPolyPressure:
            TRY(at_most("event.note", byte3, 127));
            TRY(at_most("event.pressure", value, 127));
            event = rt::event::PolyPressure{channel, byte3, static_cast<std::uint8_t>(value), note_id};
            break;
        case kControlChange:
            TRY(at_most("event.controller", byte3, 127));
            TRY(at_most("event.value", value, 127));
            event = rt::event::ControlChange{channel, byte3, static_cast<std::uint8_t>(value)};
            break;
        case kChannelPressure:
            TRY(at_most("event.pressure", byte3, 127));
            event = rt::event::ChannelPressure{channel, byte3};
            break;
        case kPitchBend:
            TRY(at_most("event.pitch_bend", value, 16383));
            event = rt::event::PitchBend{channel, static_cast<std::uint16_t>(value)};
            break;
        case kNoteExpression: {
            if (byte3 >= kExpressionTypes) {
                return base::fail(BlockWireError::discriminant("event.expression", byte3));
            }
            const double normalized_value = std::bit_cast<double>(value);
            if (!normalized(normalized_value)) {
                return base::fail(BlockWireError::not_normalized(normalized_value));
            }
            event = rt::event::NoteExpression{channel, byte3, note_id, normalized_value};
            break;
        }
        case kProgramChange:
            TRY(at_most("event.program", byte3, 127));
            event = rt::event::Program{channel, byte3};
            break;
        default:
            return base::fail(BlockWireError::discriminant("event.kind", r[1]));
    }
    return rt::command::Event{frame, event, bus};
}

[[nodiscard]] base::Result<rt::RealtimeCommand, BlockWireError> decode_command(std::span<const std::uint8_t> r) {
    const auto frame = load<std::uint64_t>(r, 24);
    switch (r[0]) {
        case kParameter: {
            const auto id = load<std::uint64_t>(r, 8);
            TRY(at_most("parameter.id", id, kLargestParameterId));
            const auto value = load<double>(r, 16);
            if (!normalized(value)) {
                return base::fail(BlockWireError::not_normalized(value));
            }
            return rt::command::Parameter{frame, static_cast<std::uint32_t>(id), value};
        }
        case kEvent:
            return decode_event(r, frame);
        case kTempo:
            return rt::command::Tempo{frame, load<double>(r, 16)};
        case kTimeSignature:
            return rt::command::TimeSignature{frame, r[1], r[2]};
        case kTransport:
            return rt::command::Transport{frame, r[1] != 0};
        case kAllNotesOff:
            return rt::command::AllNotesOff{frame};
        case kMusicalPosition: {
            const auto position = load<double>(r, 8);
            const auto bar_start = load<double>(r, 16);
            if (!std::isfinite(position)) {
                return base::fail(BlockWireError::not_finite("musical_position.quarter_notes", position));
            }
            if (!std::isfinite(bar_start)) {
                return base::fail(BlockWireError::not_finite("musical_position.bar_start_quarter_notes", bar_start));
            }
            return rt::command::MusicalPosition{frame, position, bar_start};
        }
        case kAudioUnitParameter: {
            const auto value = load<double>(r, 16);
            const bool exact = std::isfinite(value) && static_cast<double>(static_cast<float>(value)) == value;
            if (!exact) {
                return base::fail(BlockWireError::out_of_range("audio_unit_parameter.value",
                                                               std::bit_cast<std::uint64_t>(value), UINT64_MAX));
            }
            return rt::command::AudioUnitParameter{frame, load<std::uint32_t>(r, 4), load<std::uint32_t>(r, 8),
                                                   load<std::uint32_t>(r, 12), static_cast<float>(value)};
        }
        default:
            return base::fail(BlockWireError::discriminant("command.tag", r[0]));
    }
}

/// The header checks both audio decoders share after their frame check: kind, channels, size, length.
template <class Sample>
[[nodiscard]] base::Result<void, BlockWireError> copy_audio(std::span<const std::uint8_t> bytes, std::uint32_t frames,
                                                            std::span<const std::span<Sample>> outputs) {
    const auto channels = load<std::uint32_t>(bytes, 4);
    constexpr std::uint64_t width = sizeof(Sample);
    std::uint64_t sample_bytes = 0;
    if (__builtin_mul_overflow(std::uint64_t{channels}, std::uint64_t{frames}, &sample_bytes) ||
        __builtin_mul_overflow(sample_bytes, width, &sample_bytes) || sample_bytes > UINT64_MAX - kAudioHeaderBytes) {
        return base::fail(BlockWireError::overflow());
    }
    const std::uint64_t needed = kAudioHeaderBytes + sample_bytes;
    if (bytes.size() < needed) {
        return base::fail(BlockWireError::truncated(needed, bytes.size()));
    }
    // Each output must hold the frames the block carries; a short one is refused rather than overrun.
    for (const auto& output : outputs) {
        if (output.size() < frames) {
            return base::fail(BlockWireError::pair(BlockWireError::Kind::OutputTooSmall, frames, output.size()));
        }
    }
    const std::size_t channel_bytes = std::size_t{frames} * width;
    for (std::size_t c = 0; c < channels; ++c) {
        copy_samples(bytes.data() + kAudioHeaderBytes + c * channel_bytes,
                     reinterpret_cast<std::uint8_t*>(outputs[c].data()), channel_bytes);
    }
    return {};
}

[[nodiscard]] base::Result<void, BlockWireError> check_audio_header(std::span<const std::uint8_t> bytes,
                                                                    std::size_t output_channels) {
    if (bytes[0] != kAudioBlockKind) {
        return base::fail(BlockWireError::bad_kind(kAudioBlockKind, bytes[0]));
    }
    const auto channels = load<std::uint32_t>(bytes, 4);
    if (channels != output_channels) {
        return base::fail(BlockWireError::pair(BlockWireError::Kind::ChannelsMismatch, output_channels, channels));
    }
    return {};
}

}  // namespace

template <class Sample>
std::size_t AudioBlock<Sample>::encode_into(std::span<const std::span<const Sample>> channels, std::uint32_t frames,
                                            std::span<std::uint8_t> output) {
    base::invariant(output.size() >= kAudioHeaderBytes + channels.size() * std::size_t{frames} * kWidth,
                    "an audio slot holds the block it is given");
    for (const auto& channel : channels) {
        base::invariant(channel.size() >= frames, "every channel of an audio block holds its frames");
    }
    std::fill_n(output.begin(), kAudioHeaderBytes, std::uint8_t{0});
    output[0] = kAudioBlockKind;
    store(output, 4, static_cast<std::uint32_t>(channels.size()));
    store(output, 8, frames);
    const std::size_t channel_bytes = std::size_t{frames} * kWidth;
    for (std::size_t c = 0; c < channels.size(); ++c) {
        copy_samples(reinterpret_cast<const std::uint8_t*>(channels[c].data()),
                     output.data() + kAudioHeaderBytes + c * channel_bytes, channel_bytes);
    }
    return kAudioHeaderBytes + channels.size() * channel_bytes;
}

template <class Sample>
std::size_t AudioBlock<Sample>::encode_padded_channels_into(std::uint32_t frames, std::uint32_t channel_count,
                                                            std::span<const std::span<const Sample>> channels,
                                                            std::span<std::uint8_t> output) {
    base::invariant(output.size() >= kAudioHeaderBytes + std::size_t{channel_count} * frames * kWidth,
                    "an audio slot holds the block it is given");
    std::fill_n(output.begin(), kAudioHeaderBytes, std::uint8_t{0});
    output[0] = kAudioBlockKind;
    store(output, 4, channel_count);
    store(output, 8, frames);
    const std::size_t channel_bytes = std::size_t{frames} * kWidth;
    for (std::size_t c = 0; c < channel_count; ++c) {
        std::uint8_t* target = output.data() + kAudioHeaderBytes + c * channel_bytes;
        std::size_t copied = 0;
        if (c < channels.size()) {
            copied = std::min<std::size_t>(frames, channels[c].size()) * kWidth;
            copy_samples(reinterpret_cast<const std::uint8_t*>(channels[c].data()), target, copied);
        }
        std::fill(target + copied, target + channel_bytes, std::uint8_t{0});
    }
    return kAudioHeaderBytes + std::size_t{channel_count} * channel_bytes;
}

template <class Sample>
base::Result<void, BlockWireError> AudioBlock<Sample>::decode(std::span<const std::uint8_t> bytes,
                                                              std::uint32_t expected_frames,
                                                              std::span<const std::span<Sample>> outputs) {
    if (bytes.size() < kAudioHeaderBytes) {
        return base::fail(BlockWireError::truncated(kAudioHeaderBytes, bytes.size()));
    }
    TRY(check_audio_header(bytes, outputs.size()));
    const auto frames = load<std::uint32_t>(bytes, 8);
    if (frames != expected_frames) {
        return base::fail(BlockWireError::pair(BlockWireError::Kind::FramesMismatch, expected_frames, frames));
    }
    return copy_audio<Sample>(bytes, frames, outputs);
}

template <class Sample>
base::Result<std::uint32_t, BlockWireError> AudioBlock<Sample>::decode_bounded(
    std::span<const std::uint8_t> bytes, std::uint32_t max_frames, std::span<const std::span<Sample>> outputs) {
    if (bytes.size() < kAudioHeaderBytes) {
        return base::fail(BlockWireError::truncated(kAudioHeaderBytes, bytes.size()));
    }
    const auto frames = load<std::uint32_t>(bytes, 8);
    if (frames == 0 || frames > max_frames) {
        return base::fail(BlockWireError::out_of_range("audio.frames", frames, max_frames));
    }
    TRY(check_audio_header(bytes, outputs.size()));
    TRY(copy_audio<Sample>(bytes, frames, outputs));
    return frames;
}

template struct AudioBlock<float>;
template struct AudioBlock<double>;

std::size_t CommandBatch::encode_into(std::span<std::uint8_t> output) const {
    base::invariant(output.size() >= kCommandHeaderBytes + commands.size() * kCommandRecordBytes,
                    "a command slot holds the batch it is given");
    std::fill_n(output.begin(), kCommandHeaderBytes, std::uint8_t{0});
    output[0] = kCommandBatchKind;
    output[1] = flags;
    store(output, 4, static_cast<std::uint32_t>(commands.size()));
    store(output, 16, input_bus_mask);
    for (std::size_t i = 0; i < commands.size(); ++i) {
        encode_command(commands[i], output.subspan(kCommandHeaderBytes + i * kCommandRecordBytes, kCommandRecordBytes));
    }
    return kCommandHeaderBytes + commands.size() * kCommandRecordBytes;
}

base::Result<CommandBatch::Decoded, BlockWireError> CommandBatch::decode(std::span<const std::uint8_t> bytes,
                                                                         std::uint32_t max_commands,
                                                                         std::span<rt::RealtimeCommand> output) {
    if (bytes.size() < kCommandHeaderBytes) {
        return base::fail(BlockWireError::truncated(kCommandHeaderBytes, bytes.size()));
    }
    if (bytes[0] != kCommandBatchKind) {
        return base::fail(BlockWireError::bad_kind(kCommandBatchKind, bytes[0]));
    }
    if (const auto reserved = load<std::uint32_t>(bytes, 12); reserved != 0) {
        return base::fail(BlockWireError::out_of_range("commands.reserved", reserved, 0));
    }
    Decoded decoded{load<std::uint64_t>(bytes, 16), load<std::uint32_t>(bytes, 4), load<std::uint32_t>(bytes, 8),
                    bytes[1]};
    if (decoded.command_count > max_commands) {
        return base::fail(
            BlockWireError::pair(BlockWireError::Kind::CountExceeded, max_commands, decoded.command_count));
    }
    if (output.size() < decoded.command_count) {
        return base::fail(
            BlockWireError::pair(BlockWireError::Kind::OutputTooSmall, decoded.command_count, output.size()));
    }
    const std::uint64_t needed = kCommandHeaderBytes + std::uint64_t{decoded.command_count} * kCommandRecordBytes;
    if (bytes.size() < needed) {
        return base::fail(BlockWireError::truncated(needed, bytes.size()));
    }
    for (std::size_t i = 0; i < decoded.command_count; ++i) {
        output[i] =
            TRY(decode_command(bytes.subspan(kCommandHeaderBytes + i * kCommandRecordBytes, kCommandRecordBytes)));
    }
    return decoded;
}

void StatusBlock::encode_into(std::span<std::uint8_t> output) const {
    base::invariant(output.size() >= kStatusBlockBytes, "a status slot holds a status block");
    std::fill_n(output.begin(), kStatusBlockBytes, std::uint8_t{0});
    output[0] = kStatusBlockKind;
    output[1] = flags;
    store(output, 4, engine_word);
    store(output, 8, stream_position);
    store(output, 16, processed_blocks);
    store(output, kStatusFaultOffset, fault);
    store(output, 32, refused_commands);
    store(output, 40, event_overflows);
    store(output, 48, parameter_overflows);
}

std::uint64_t StatusBlock::fault_of(std::span<const std::uint8_t> bytes) {
    base::invariant(bytes.size() >= kStatusBlockBytes, "a fault word is read from a whole status block");
    return load<std::uint64_t>(bytes, kStatusFaultOffset);
}

base::Result<std::size_t, BlockWireError> StatusEventBatch::encode_into(
    std::span<const kavlo::emitted::EmittedEvent> events, const StatusBlock& status, const Statistics& statistics,
    std::span<std::uint8_t> output, std::uint32_t event_capacity) {
    if (events.size() > UINT32_MAX) {
        return base::fail(BlockWireError::overflow());
    }
    if (events.size() > event_capacity) {
        return base::fail(BlockWireError::pair(BlockWireError::Kind::CountExceeded, event_capacity, events.size()));
    }
    const std::size_t needed = kStatusHeaderBytes + events.size() * kEmittedRecordBytes;
    if (output.size() < needed) {
        return base::fail(BlockWireError::truncated(needed, output.size()));
    }
    status.encode_into(output);
    store(output, 64, static_cast<std::uint32_t>(events.size()));
    store<std::uint32_t>(output, 68, 0);
    for (std::size_t i = 0; i < kEmittedStatisticsCount; ++i) {
        store(output, 72 + 8 * i, statistics[i]);
    }
    for (std::size_t i = 0; i < events.size(); ++i) {
        encode_emitted_event_record(events[i],
                                    output.subspan(kStatusHeaderBytes + i * kEmittedRecordBytes, kEmittedRecordBytes));
    }
    return needed;
}

base::Result<StatusEventBatch::Decoded, BlockWireError> StatusEventBatch::decode(
    std::span<const std::uint8_t> bytes, std::uint32_t max_events, const EmittedLap& lap,
    std::span<kavlo::emitted::EmittedEvent> output) {
    if (bytes.size() < kStatusHeaderBytes) {
        return base::fail(BlockWireError::truncated(kStatusHeaderBytes, bytes.size()));
    }
    if (bytes[0] != kStatusBlockKind) {
        return base::fail(BlockWireError::bad_kind(kStatusBlockKind, bytes[0]));
    }
    struct Reserved {
        std::size_t from, to;
        const char* field;
    };
    for (const Reserved& area : {Reserved{2, 4, "status.reserved0"}, Reserved{56, 64, "status.reserved1"},
                                 Reserved{68, 72, "status_events.reserved"}}) {
        if (std::size_t at = wire::first_nonzero(bytes, area.from, area.to); at != area.to) {
            return base::fail(BlockWireError::discriminant(area.field, bytes[at]));
        }
    }
    const auto count = load<std::uint32_t>(bytes, 64);
    if (count > max_events) {
        return base::fail(BlockWireError::pair(BlockWireError::Kind::CountExceeded, max_events, count));
    }
    if (output.size() < count) {
        return base::fail(BlockWireError::pair(BlockWireError::Kind::OutputTooSmall, count, output.size()));
    }
    const std::uint64_t needed = kStatusHeaderBytes + std::uint64_t{count} * kEmittedRecordBytes;
    if (bytes.size() < needed) {
        return base::fail(BlockWireError::truncated(needed, bytes.size()));
    }
    if (bytes.size() > needed) {
        return base::fail(BlockWireError::out_of_range("status_events.trailing_bytes", bytes.size(), needed));
    }
    for (std::size_t i = 0; i < count; ++i) {
        output[i] = TRY(decode_emitted_event_record(
            bytes.subspan(kStatusHeaderBytes + i * kEmittedRecordBytes, kEmittedRecordBytes), lap));
    }
    Decoded decoded;
    decoded.status = StatusBlock{bytes[1],
                                 load<std::uint32_t>(bytes, 4),
                                 load<std::uint64_t>(bytes, 8),
                                 load<std::uint64_t>(bytes, 16),
                                 load<std::uint64_t>(bytes, kStatusFaultOffset),
                                 load<std::uint64_t>(bytes, 32),
                                 load<std::uint64_t>(bytes, 40),
                                 load<std::uint64_t>(bytes, 48)};
    for (std::size_t i = 0; i < kEmittedStatisticsCount; ++i) {
        decoded.statistics[i] = load<std::uint64_t>(bytes, 72 + 8 * i);
    }
    decoded.event_count = count;
    return decoded;
}

base::Result<SlotCapacities, BlockWireError> derive_capacities_for_format(const rt::RealtimeCapacities& capacities,
                                                                          std::uint32_t channels, std::uint32_t frames,
                                                                          std::uint32_t format) {
    constexpr std::uint64_t kCommandRecordLimit = std::uint64_t{1} << 27;
    if (capacities.emergency_capacity > UINT32_MAX || capacities.max_commands_per_chunk > UINT32_MAX) {
        return base::fail(BlockWireError::overflow());
    }
    std::uint32_t records = 0;
    if (__builtin_add_overflow(static_cast<std::uint32_t>(capacities.emergency_capacity),
                               static_cast<std::uint32_t>(capacities.max_commands_per_chunk), &records) ||
        records >= kCommandRecordLimit) {
        return base::fail(BlockWireError::overflow());
    }
    const std::uint64_t width = format == kSampleFormatF32 ? 4 : format == kSampleFormatF64 ? 8 : 0;
    const std::uint64_t samples = std::uint64_t{channels} * frames;
    if (samples > UINT32_MAX) {
        return base::fail(BlockWireError::overflow());
    }
    const std::uint64_t sample_bytes = samples * width;
    if (sample_bytes > UINT32_MAX || kAudioHeaderBytes + sample_bytes > UINT32_MAX) {
        return base::fail(BlockWireError::overflow());
    }
    if (capacities.event_capacity > (UINT32_MAX - kStatusHeaderBytes) / kEmittedRecordBytes) {
        return base::fail(BlockWireError::overflow());
    }
    SlotCapacities slots;
    slots.audio_slot_bytes = static_cast<std::uint32_t>(kAudioHeaderBytes + sample_bytes);
    slots.command_slot_bytes =
        static_cast<std::uint32_t>(kCommandHeaderBytes + std::uint64_t{records} * kCommandRecordBytes);
    slots.status_slot_bytes =
        static_cast<std::uint32_t>(kStatusHeaderBytes + capacities.event_capacity * kEmittedRecordBytes);
    slots.command_capacity = records;
    return slots;
}

}  // namespace kavlo_isolation::blockwire
