/*
 * Hosts one Audio Unit: finds the exact component, negotiates planar float buses, renders blocks
 * and tears the unit down. A block is staged into per-bus storage first, then MIDI is sent, then
 * render pulls each output bus. During that pull the unit calls back into this code for input, for
 * scheduled parameters and with the MIDI it emits. The callbacks reach their data through heap
 * contexts whose addresses must outlive the unit. position_ is the sample time that ties staging,
 * rendering and captured MIDI together, and it moves on only after a successful render or a silent
 * advance.
 */
#include "kavlo/audio_unit/instance.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "base/checked.h"
#include "base/invariant.h"
#include "base/overloaded.h"
#include "kavlo/audio_unit/platform/core_foundation.h"

namespace kavlo::audio_unit {
namespace {

namespace p = platform;
using E = AudioUnitInstanceError;

constexpr std::uint32_t kPlanarFloatFlags =
    p::kAudioFormatFlagIsFloat | p::kAudioFormatFlagIsPacked | p::kAudioFormatFlagIsNonInterleaved;
// AudioBufferList ends in a variable-length array, so its memory is sized by hand: 8 bytes for the
// buffer count and padding, then room for the largest bus. Channel counts must be checked against
// kMaxBusChannels before a list is filled.
constexpr std::size_t kBufferListBytes = 8 + kMaxBusChannels * sizeof(AudioBuffer);
constexpr std::size_t kMaxMidiPacketBytes = 1024;

E unexpected_size() {
    return E::invalid("Audio Unit property returned an unexpected size");
}

base::Result<AudioStreamBasicDescription, E> stream_format(p::AudioUnit unit, AudioUnitScope scope,
                                                           AudioUnitElement element) {
    // The returned size is compared as well as the status, because a short answer would leave part
    // of the structure at its zero defaults.
    AudioStreamBasicDescription format{};
    std::uint32_t size = sizeof format;
    if (OSStatus s = p::AudioUnitGetProperty(unit, p::kAudioUnitProperty_StreamFormat, scope, element, &format, &size);
        s != p::noErr) {
        return base::fail(E::of_call("AudioUnitGetProperty", s));
    }
    if (size != sizeof format) {
        return base::fail(unexpected_size());
    }
    return format;
}

std::string bus_name(bool input, std::uint32_t bus) {
    if (bus == 0) {
        return input ? "Main Input" : "Main Output";
    }
    return (input ? "Input " : "Output ") + std::to_string(bus);
}

// The role follows from the bus's place alone; the unit is not asked.
routing::BusRole bus_role(bool input, std::uint32_t bus) {
    if (bus == 0) {
        return routing::BusRole::Main;
    }
    // Input buses beyond the side chain are recorded with the value the output direction gives its aux buses.
    return input && bus == 1 ? routing::BusRole::AuxInput : routing::BusRole::AuxOutput;
}

routing::AudioBusInfo bus_info(bool input, std::uint32_t bus, std::uint32_t channels) {
    return {std::nullopt, bus_name(input, bus), bus, channels, bus == 0, true, true, bus_role(input, bus)};
}

// Empty text counts as blank too, since all_of holds for an empty range. The cast matters because
// std::isspace is undefined for negative char values.
bool blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

constexpr auto saturating_add = base::saturating_add<std::uint64_t>;

void raise(std::uint64_t& counter) {
    counter = saturating_add(counter, 1);
}

std::size_t counter_index(emitted::Counter c) {
    return static_cast<std::size_t>(c);
}

}  // namespace

base::Result<std::uint32_t, E> get_property_u32(p::AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                                                AudioUnitElement element) {
    std::uint32_t value = 0;
    std::uint32_t size = sizeof value;
    if (OSStatus s = p::AudioUnitGetProperty(unit, id, scope, element, &value, &size); s != p::noErr) {
        return base::fail(E::of_call("AudioUnitGetProperty", s));
    }
    if (size != sizeof value) {
        return base::fail(unexpected_size());
    }
    return value;
}

// Converts a property given in seconds to whole frames, as in 0.01 s at 48000 Hz giving 480. A
// failed read, a wrong size, a negative value or a non-finite one all yield 0, so a unit that
// reports an infinite tail gets 0 frames. Results too large for 32 bits are clamped to the
// maximum.
std::uint32_t seconds_property_frames(p::AudioUnit unit, AudioUnitPropertyID id, double sample_rate) {
    double seconds = 0;
    std::uint32_t size = sizeof seconds;
    if (p::AudioUnitGetProperty(unit, id, p::kAudioUnitScope_Global, 0, &seconds, &size) != p::noErr ||
        size != sizeof seconds || !std::isfinite(seconds) || seconds < 0) {
        return 0;
    }
    double frames = std::round(seconds * sample_rate);
    return static_cast<std::uint32_t>(std::clamp(frames, 0.0, 4294967295.0));
}

// Sets the format and then reads it back, since a successful set does not prove that the unit kept
// every field. The render code relies on one float buffer per channel.
base::Result<void, E> set_and_verify_planar_format(p::AudioUnit unit, AudioUnitScope scope, AudioUnitElement element,
                                                   std::uint32_t channels, double sample_rate) {
    // In a non-interleaved format the byte counts describe one channel, so a packet and a frame
    // are 4 bytes each however many channels there are.
    AudioStreamBasicDescription wanted{
        sample_rate, p::kAudioFormatLinearPCM, kPlanarFloatFlags, 4, 1, 4, channels, 32, 0};
    if (OSStatus s =
            p::AudioUnitSetProperty(unit, p::kAudioUnitProperty_StreamFormat, scope, element, &wanted, sizeof wanted);
        s != p::noErr) {
        return base::fail(E::of_call("AudioUnitSetProperty", s));
    }
    auto got = TRY(stream_format(unit, scope, element));
    // The flags need only contain the required bits, so a unit may report further ones. The other
    // fields compared here must match exactly.
    bool accepted = got.mSampleRate == sample_rate && got.mFormatID == p::kAudioFormatLinearPCM &&
                    (got.mFormatFlags & kPlanarFloatFlags) == kPlanarFloatFlags && got.mBytesPerPacket == 4 &&
                    got.mFramesPerPacket == 1 && got.mBytesPerFrame == 4 && got.mChannelsPerFrame == channels &&
                    got.mBitsPerChannel == 32;
    if (!accepted) {
        return base::fail(E::invalid("Audio Unit did not accept the negotiated planar f32 stream format"));
    }
    return {};
}

// Returns the unit's state as a binary property list, the form set_component_state can decode
// again. A state that is not a dictionary, or that cannot be serialised, is reported as
// InvalidState.
base::Result<std::vector<std::uint8_t>, E> component_state_for_unit(p::AudioUnit unit) {
    CFPropertyListRef info = nullptr;
    std::uint32_t size = sizeof info;
    if (OSStatus s =
            p::AudioUnitGetProperty(unit, p::kAudioUnitProperty_ClassInfo, p::kAudioUnitScope_Global, 0, &info, &size);
        s != p::noErr) {
        return base::fail(E::of_call("AudioUnitGetProperty(ClassInfo)", s));
    }
    // The unit hands over a reference that the caller must release, and adopting it does so on
    // every return path. With an unexpected size the pointer is not trusted and null is adopted
    // instead.
    cf::Ref owned = cf::Ref::adopt(size == sizeof info ? info : nullptr);
    if (cf::type_of(owned.get()) != kQuovaCfDictionary) {
        return base::fail(E{E::Kind::InvalidState});
    }
    auto bytes = cf::property_list_data(owned.get(), cf::PropertyListFormat::Binary);
    if (!bytes) {
        return base::fail(E{E::Kind::InvalidState});
    }
    return std::move(*bytes);
}

// Decoding and the dictionary check come before the unit is touched, so InvalidState tells the
// caller that the unit is unchanged. restore_component_state_for_unit depends on that distinction.
base::Result<void, E> set_component_state(p::AudioUnit unit, std::span<const std::uint8_t> bytes) {
    cf::Ref state = cf::Ref::adopt(cf::property_list_from_data(bytes));
    if (cf::type_of(state.get()) != kQuovaCfDictionary) {
        return base::fail(E{E::Kind::InvalidState});
    }
    // The property takes the address of the reference, hence the named variable; state keeps the
    // object alive across the call.
    CFPropertyListRef value = state.get();
    if (OSStatus s = p::AudioUnitSetProperty(unit, p::kAudioUnitProperty_ClassInfo, p::kAudioUnitScope_Global, 0,
                                             &value, sizeof value);
        s != p::noErr) {
        return base::fail(E::of_call("AudioUnitSetProperty", s));
    }
    return {};
}

// Captures the current state, applies the new one and, if the unit refuses it, puts the captured
// one back. The error kind tells the caller what the unit now holds: NotApplied means it was not
// touched, RolledBack that the old state was accepted again, and RollbackFailed that its state is
// uncertain.
base::Result<void, ComponentStateError> restore_component_state_for_unit(p::AudioUnit unit,
                                                                         std::span<const std::uint8_t> bytes) {
    using K = ComponentStateError::Kind;
    auto captured = component_state_for_unit(unit);
    if (!captured) {
        return base::fail(ComponentStateError{K::NotApplied, captured.error()});
    }
    auto applied = set_component_state(unit, bytes);
    if (applied) {
        return {};
    }
    // The bytes could not be decoded, so the unit never saw them and there is nothing to roll
    // back.
    if (applied.error().kind == E::Kind::InvalidState) {
        return base::fail(ComponentStateError{K::NotApplied, applied.error()});
    }
    // A refused set may have changed the unit partway, so the captured state is applied again even
    // though the call failed.
    if (auto rolled = set_component_state(unit, *captured); !rolled) {
        return base::fail(ComponentStateError{K::RollbackFailed, applied.error(), rolled.error()});
    }
    return base::fail(ComponentStateError{K::RolledBack, applied.error()});
}

// Checks one message, encodes it as a status byte and two data bytes, and sends it at a frame
// offset inside the coming block. The index serves only to name the event in an error. Nothing
// reaches the unit unless the offset and the data values pass.
base::Result<void, E> send_midi(p::AudioUnit unit, const midi::MidiMessage& message, std::uint32_t offset,
                                std::uint32_t frames, std::size_t index) {
    auto invalid_event = [&](const char* reason) {
        E e{E::Kind::InvalidEvent};
        e.index = index;
        e.text = reason;
        return e;
    };
    if (offset >= frames) {
        return base::fail(invalid_event("frame offset beyond block"));
    }
    struct Bytes {
        std::uint32_t status = 0, data1 = 0, data2 = 0;
        const char* problem = nullptr;
        bool unsupported = false;
    };
    // Data bytes have seven bits. The first value out of range picks the reason, and messages with
    // one data byte pass 0 as the second, which always fits.
    auto range = [](std::uint32_t first, const char* first_reason, std::uint32_t second, const char* second_reason) {
        return first > 127 ? first_reason : second > 127 ? second_reason : nullptr;
    };
    Bytes b = std::visit(
        base::overloaded{
            [&](const midi::NoteOn& m) {
                // The channel is added to the message's high nibble, so channel 2 gives 0x92. It
                // must lie in 0 to 15, because 16 would turn the note-on into 0xA0, a different
                // message.
                return Bytes{0x90u + m.channel, m.pitch, m.velocity,
                             range(m.pitch, "note out of range", m.velocity, "value out of range")};
            },
            [&](const midi::NoteOff& m) {
                return Bytes{0x80u + m.channel, m.pitch, m.velocity,
                             range(m.pitch, "note out of range", m.velocity, "value out of range")};
            },
            [&](const midi::PolyPressure& m) {
                return Bytes{0xA0u + m.channel, m.pitch, m.pressure,
                             range(m.pitch, "note out of range", m.pressure, "pressure out of range")};
            },
            [&](const midi::ControlChange& m) {
                return Bytes{0xB0u + m.channel, m.controller, m.value,
                             range(m.controller, "controller out of range", m.value, "value out of range")};
            },
            [&](const midi::ChannelPressure& m) {
                return Bytes{0xD0u + m.channel, m.pressure, 0, range(m.pressure, "pressure out of range", 0, nullptr)};
            },
            [&](const midi::PitchBend& m) {
                // The 14-bit value is split low seven bits first: the centre, 8192, becomes 0 and
                // 64, and the maximum, 16383, becomes 127 and 127.
                return Bytes{0xE0u + m.channel, m.value & 0x7Fu, static_cast<std::uint32_t>(m.value >> 7),
                             m.value >= 16384 ? "pitch bend out of range" : nullptr};
            },
            [&](const midi::ProgramChange& m) {
                return Bytes{0xC0u + m.channel, m.program, 0, range(m.program, "program out of range", 0, nullptr)};
            },
            [&](const midi::NoteExpression&) {
                // These status and data values are placeholders that are never sent, as the
                // unsupported flag returns an error first.
                return Bytes{0, 0, 0, nullptr, true};
            },
        },
        message);
    if (b.unsupported) {
        E e{E::Kind::UnsupportedEvent};
        e.index = index;
        return base::fail(e);
    }
    if (b.problem != nullptr) {
        return base::fail(invalid_event(b.problem));
    }
    if (OSStatus s = p::MusicDeviceMIDIEvent(unit, b.status, b.data1, b.data2, offset); s != p::noErr) {
        return base::fail(E::of_call("MusicDeviceMIDIEvent", s));
    }
    return {};
}

// The unit calls this while rendering to pull one input bus. It may ask for the staged block in
// slices, so the time stamp selects where to read. A request that does not lie wholly inside the
// staged block is refused with a parameter error.
OSStatus render_input_callback(void* context, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* stamp,
                               std::uint32_t bus, std::uint32_t frames, AudioBufferList* data) {
    auto* c = static_cast<InputRenderContext*>(context);
    if (c == nullptr || stamp == nullptr || data == nullptr || (stamp->mFlags & kAudioTimeStampSampleTimeValid) == 0) {
        return p::kAudio_ParamError;
    }
    // With a block staged at 1000 for 512 frames, a request for 256 frames at time 1256 gives
    // offset 256 and ends exactly at 512. One frame more would be refused below.
    double offset = stamp->mSampleTime - c->staged_start;
    // The offset must be a whole, non-negative number that fits 32 bits. These tests also make the
    // cast to an integer well defined, which it would not be for NaN or a negative value.
    if (!std::isfinite(offset) || offset < 0 || std::trunc(offset) != offset || offset > 4294967295.0) {
        return p::kAudio_ParamError;
    }
    auto first = static_cast<std::uint64_t>(offset);
    // The frame limit of 2^30 keeps frames * 4, used below for byte sizes, from overflowing 32
    // bits. The sum first + frames is taken in 64 bits and cannot wrap.
    if (frames == 0 || bus != c->bus || first + frames > c->staged_frames || frames > c->capacity ||
        data->mNumberBuffers != c->storage.channel_count() || frames >= (1u << 30)) {
        return p::kAudio_ParamError;
    }
    for (std::uint32_t i = 0; i < data->mNumberBuffers; ++i) {
        AudioBuffer& buffer = data->mBuffers[i];
        if (buffer.mNumberChannels != 1) {
            return p::kAudio_ParamError;
        }
        float* source = c->storage.channel(i).data() + first;
        // A null pointer asks the host to provide the memory, so the unit is pointed straight at
        // the staged samples without a copy. Otherwise its own buffer is filled, once its size is
        // known to suffice.
        if (buffer.mData == nullptr) {
            buffer.mData = source;
        } else {
            if (buffer.mDataByteSize < frames * 4) {
                return p::kAudio_ParamError;
            }
            std::copy_n(source, frames, static_cast<float*>(buffer.mData));
        }
        buffer.mDataByteSize = frames * 4;
    }
    // An absent bus still delivers its staged samples; the flag additionally tells the unit that
    // it may treat them as silence.
    if (c->absent && flags != nullptr) {
        *flags |= p::kAudioUnitRenderAction_OutputIsSilence;
    }
    return p::noErr;
}

// Runs around each render call and acts in the pre-render phase, handing the block's parameter
// events to the unit before it produces audio. Outside render the event pointer is null, so
// nothing is scheduled.
OSStatus parameter_render_notify(void* context, AudioUnitRenderActionFlags* flags, const AudioTimeStamp*, std::uint32_t,
                                 std::uint32_t, AudioBufferList*) {
    auto* c = static_cast<ParameterNotifyContext*>(context);
    if (c == nullptr || flags == nullptr) {
        return p::kAudio_ParamError;
    }
    if ((*flags & p::kAudioUnitRenderAction_PreRender) != 0 && c->events != nullptr && c->count > 0) {
        return p::AudioUnitScheduleParameters(c->unit, c->events, c->count);
    }
    return p::noErr;
}

// Captures the MIDI a unit emits during render into the context's preallocated buffer. It reports
// success even for packets it refuses, so bad MIDI shows up in the counters and does not disturb
// the render.
OSStatus midi_output_callback(void* context, const AudioTimeStamp* stamp, std::uint32_t output,
                              const MIDIPacketList* packets) {
    auto* c = static_cast<MidiOutputCallbackContext*>(context);
    if (c == nullptr) {
        return p::noErr;
    }
    std::uint8_t free = 0;
    // The flag admits one call at a time, as the buffer and the plain counters are not atomic. A
    // nested or concurrent call is dropped rather than made to wait, and is counted in a separate
    // atomic that needs no flag.
    if (!c->busy.compare_exchange_strong(free, 1, std::memory_order_acquire)) {
        std::uint64_t seen = c->reentries.load(std::memory_order_relaxed);
        while (seen != std::numeric_limits<std::uint64_t>::max() &&
               !c->reentries.compare_exchange_weak(seen, seen + 1, std::memory_order_relaxed)) {
        }
        return p::noErr;
    }
    auto release = [&] { c->busy.store(0, std::memory_order_release); };
    std::uint64_t& invalid = c->counters[counter_index(emitted::Counter::Invalid)];
    // The call must fall within an armed render and carry exactly that block's start time.
    // Otherwise its packet offsets could not be placed in the stream, so the whole call counts as
    // one invalid event.
    if (packets == nullptr || stamp == nullptr || !c->armed || (stamp->mFlags & kAudioTimeStampSampleTimeValid) == 0 ||
        !std::isfinite(stamp->mSampleTime) || stamp->mSampleTime != static_cast<double>(c->start) ||
        output >= c->outputs) {
        raise(invalid);
        release();
        return p::noErr;
    }
    // A cap on packets bounds the work done on the render thread. Those beyond it are not
    // examined, but each is added to the invalid count.
    std::uint32_t considered = std::min(packets->numPackets, kMaxPacketsPerCallback);
    if (packets->numPackets > kMaxPacketsPerCallback) {
        invalid = saturating_add(invalid, packets->numPackets - kMaxPacketsPerCallback);
    }
    const auto* at = reinterpret_cast<const std::uint8_t*>(&packets->packet[0]);
    for (std::uint32_t i = 0; i < considered; ++i) {
        const auto* packet = reinterpret_cast<const MIDIPacket*>(at);
        // The length is read before the checks because even a refused packet must be stepped over
        // by its true size to reach the next one.
        std::uint16_t length = packet->length;
        if (length == 0) {
            raise(invalid);
        } else if (length > kMaxMidiPacketBytes) {
            c->buffer.count(emitted::Counter::Oversized);
        } else if (packet->timeStamp >= (std::uint64_t{1} << 31) || packet->timeStamp >= c->frames) {
            // The packet's time stamp is used as a frame offset from the block start, so it must
            // be less than the block's frame count. In a block of 512 frames, 511 is accepted and
            // 512 is not.
            raise(invalid);
        } else if (c->start > std::numeric_limits<std::uint64_t>::max() - packet->timeStamp) {
            c->buffer.count(emitted::Counter::Invalid);
        } else if (c->buffer.full()) {
            // A full buffer keeps the earlier events and only counts the later ones, so the buffer
            // does not have to grow during a render.
            c->buffer.count(emitted::Counter::CaptureFull);
        } else {
            emitted::kind::Midi1 bytes{};
            std::copy_n(packet->data, length, bytes.bytes.begin());
            bytes.length = length;
            emitted::EmittedEvent event;
            event.block_start_frame = c->start;
            event.sample_offset = static_cast<std::uint32_t>(packet->timeStamp);
            event.bus_index = output;
            event.source = emitted::EventSource::AudioUnitMidi;
            event.kind = bytes;
            c->buffer.push(event);
        }
        // The next packet starts after this one's time stamp, length and bytes, on a four-byte boundary.
        at += (10 + static_cast<std::size_t>(length) + 3) & ~std::size_t{3};
    }
    release();
    return p::noErr;
}

// The contexts live on the heap because the unit keeps raw pointers to them. Moving the instance
// moves only the owning pointers, so the addresses stay valid.
AudioUnitInstance::AudioUnitInstance(p::AudioUnit unit, std::uint32_t max_frames, std::size_t emitted_capacity,
                                     bool accepts_midi)
    : unit_(unit),
      notify_context_(std::make_unique<ParameterNotifyContext>()),
      midi_context_(std::make_unique<MidiOutputCallbackContext>(emitted_capacity)),
      max_frames_(max_frames),
      accepts_midi_(accepts_midi) {
    notify_context_->unit = unit;
}

// The handle and the installed and initialized flags are cleared in the source, so its destructor
// finds a null unit and does nothing. Without that the unit would be disposed of twice.
AudioUnitInstance::AudioUnitInstance(AudioUnitInstance&& other) noexcept
    : unit_(std::exchange(other.unit_, nullptr)),
      input_buses_(std::move(other.input_buses_)),
      output_bus_infos_(std::move(other.output_bus_infos_)),
      output_buses_(std::move(other.output_buses_)),
      midi_output_names_(std::move(other.midi_output_names_)),
      notify_context_(std::move(other.notify_context_)),
      midi_context_(std::move(other.midi_context_)),
      max_frames_(other.max_frames_),
      position_(other.position_),
      latency_frames_(other.latency_frames_),
      tail_frames_(other.tail_frames_),
      total_input_channels_(other.total_input_channels_),
      render_notify_status_(other.render_notify_status_),
      render_notify_installed_(std::exchange(other.render_notify_installed_, false)),
      initialized_(std::exchange(other.initialized_, false)),
      accepts_midi_(other.accepts_midi_),
      midi_output_callback_supported_(other.midi_output_callback_supported_),
      midi_event_list_output_available_(other.midi_event_list_output_available_),
      midi_output_callback_installed_(std::exchange(other.midi_output_callback_installed_, false)) {}

// A destructor cannot report the teardown error; finish does so for callers that need it.
AudioUnitInstance::~AudioUnitInstance() {
    (void)teardown();
}

// Checks the arguments, looks for the one installed component that matches the description
// exactly, instantiates it and configures it. Sample rate and block size are checked first, so bad
// values fail without a search.
base::Result<AudioUnitInstance, E> AudioUnitInstance::open_with_emitted_event_capacity(
    const AudioUnitComponent& component, std::uint64_t max_frames, bool offline,
    std::optional<std::span<const std::uint8_t>> state, std::size_t emitted_event_capacity, double sample_rate) {
    if (!std::isfinite(sample_rate) || sample_rate <= 0) {
        return base::fail(E::invalid("sample rate must be finite and positive"));
    }
    if (max_frames > std::numeric_limits<std::uint32_t>::max()) {
        return base::fail(E::invalid("maximum block size exceeds the Audio Unit range"));
    }
    if (max_frames == 0) {
        return base::fail(E::invalid("maximum block size must be nonzero"));
    }
    // The zero flags and mask place no further condition on the search, which therefore matches on
    // type, subtype and manufacturer alone.
    AudioComponentDescription wanted{component.id.component_type.value, component.id.subtype.value,
                                     component.id.manufacturer.value, 0, 0};
    p::AudioComponent hit = nullptr;
    std::size_t hits = 0;
    bool near_miss = false;
    // The walk goes on after a match, because a second identical component has to be noticed. A
    // component that cannot be observed ends the search with its error, while one with no
    // observation is skipped.
    for (auto c = p::AudioComponentFindNext(nullptr, &wanted); c != nullptr;
         c = p::AudioComponentFindNext(c, &wanted)) {
        auto observed = macos::component_observation(c);
        if (!observed) {
            return base::fail(E::of_lookup(observed.error()));
        }
        if (!*observed) {
            continue;
        }
        const AudioUnitComponent& o = **observed;
        if (o.name == component.name && o.version == component.version &&
            o.bundle_provenance == component.bundle_provenance) {
            hit = c;
            ++hits;
        } else {
            near_miss = true;
        }
    }
    using LK = AudioUnitLookupError::Kind;
    if (hits > 1) {
        return base::fail(E::of_lookup({LK::Ambiguous}));
    }
    // Changed means that the identifier is still installed but under another name, version or
    // bundle provenance. NotFound means that no observed component carried the identifier.
    if (hits == 0) {
        return base::fail(E::of_lookup({near_miss ? LK::Changed : LK::NotFound}));
    }
    p::AudioUnit unit = nullptr;
    if (OSStatus s = p::AudioComponentInstanceNew(hit, &unit); s != p::noErr) {
        return base::fail(E::of_call("AudioComponentInstanceNew", s));
    }
    // Success with a null instance is treated as a failure too; the status is 0 because the call
    // itself reported no error.
    if (unit == nullptr) {
        return base::fail(E::of_call("AudioComponentInstanceNew(null)", 0));
    }
    std::uint32_t type = component.id.component_type.value;
    // Only music devices and music effects are marked as accepting MIDI; for other types
    // process_block_with_flat_input_and_parameters refuses any events.
    AudioUnitInstance instance(unit, static_cast<std::uint32_t>(max_frames), emitted_event_capacity,
                               type == p::kAudioUnitType_MusicDevice || type == p::kAudioUnitType_MusicEffect);
    TRY(instance.configure(offline, state, emitted_event_capacity, sample_rate));  // a failure tears it down
    return instance;
}

// Does all the setup that must precede AudioUnitInitialize: block size, bus formats, callbacks and
// saved state. On failure it returns at once and leaves the cleanup to teardown, which undoes only
// the steps whose flags were set.
base::Result<void, E> AudioUnitInstance::configure(bool offline, std::optional<std::span<const std::uint8_t>> state,
                                                   std::size_t emitted_capacity, double sample_rate) {
    constexpr AudioUnitScope kGlobal = p::kAudioUnitScope_Global;
    if (OSStatus s = p::AudioUnitSetProperty(unit_, p::kAudioUnitProperty_MaximumFramesPerSlice, kGlobal, 0,
                                             &max_frames_, sizeof max_frames_);
        s != p::noErr) {
        return base::fail(E::of_call("AudioUnitSetProperty", s));
    }
    // Offline rendering is a request the unit may refuse, so the result is ignored and opening
    // continues.
    if (offline) {
        std::uint32_t on = 1;
        (void)p::AudioUnitSetProperty(unit_, p::kAudioUnitProperty_OfflineRender, kGlobal, 0, &on, sizeof on);
    }

    // Keeps the channel count the unit already has on the bus and imposes only the sample rate and
    // planar float layout. The running total covers all buses of one direction, so several small
    // buses cannot together exceed the bound.
    auto negotiate = [&](bool input, std::uint32_t bus, std::uint32_t& total) -> base::Result<std::uint32_t, E> {
        AudioUnitScope scope = input ? p::kAudioUnitScope_Input : p::kAudioUnitScope_Output;
        auto format = TRY(stream_format(unit_, scope, bus));
        std::uint32_t channels = format.mChannelsPerFrame;
        if (channels < 1 || channels > kMaxBusChannels) {
            return base::fail(E::invalid("Audio Unit bus channel count is outside the worker bound"));
        }
        total += channels;
        if (total > kMaxBusChannels) {
            return base::fail(E::invalid("Audio Unit total channel count exceeds the worker bound"));
        }
        TRY(set_and_verify_planar_format(unit_, scope, bus, channels, sample_rate));
        return channels;
    };

    std::uint32_t inputs =
        TRY(get_property_u32(unit_, p::kAudioUnitProperty_ElementCount, p::kAudioUnitScope_Input, 0));
    // Each input bus takes one bit of the 64-bit presence mask used by stage_flat_input.
    if (inputs > kMaxInputBuses) {
        return base::fail(E::invalid("Audio Unit input bus count exceeds the presence-mask bound"));
    }
    for (std::uint32_t bus = 0; bus < inputs; ++bus) {
        std::uint32_t channels = TRY(negotiate(true, bus, total_input_channels_));
        // The callback receives this context's raw address, so it is allocated separately:
        // input_buses_ may relocate its elements as it grows, and the context stays where it is.
        auto context = std::make_unique<InputRenderContext>(
            InputRenderContext{prepared::BusStorage<float>(channels, max_frames_), bus, max_frames_, 0, 0.0, false});
        AURenderCallbackStruct callback{render_input_callback, context.get()};
        if (OSStatus s = p::AudioUnitSetProperty(unit_, p::kAudioUnitProperty_SetRenderCallback,
                                                 p::kAudioUnitScope_Input, bus, &callback, sizeof callback);
            s != p::noErr) {
            return base::fail(E::of_call("AudioUnitSetProperty", s));
        }
        input_buses_.push_back(InputBus{bus_info(true, bus, channels), std::move(context)});
    }
    // The input callback may hand the unit pointers into the staged storage, and in-place
    // processing would let it write its output there. The result is ignored, so a unit without
    // this property still opens.
    if (inputs > 0) {
        std::uint32_t off = 0;
        (void)p::AudioUnitSetProperty(unit_, p::kAudioUnitProperty_InPlaceProcessing, kGlobal, 0, &off, sizeof off);
    }

    std::uint32_t outputs =
        TRY(get_property_u32(unit_, p::kAudioUnitProperty_ElementCount, p::kAudioUnitScope_Output, 0));
    if (outputs == 0) {
        return base::fail(E::invalid("the Audio Unit exposes no output bus"));
    }
    std::uint32_t total_outputs = 0;
    for (std::uint32_t bus = 0; bus < outputs && bus < kMaxBusChannels; ++bus) {
        std::uint32_t channels = TRY(negotiate(false, bus, total_outputs));
        output_bus_infos_.push_back(bus_info(false, bus, channels));
        OutputBus out{prepared::BusStorage<float>(channels, max_frames_),
                      std::make_unique<std::uint8_t[]>(kBufferListBytes)};
        // Only the shape of the list is fixed here. The data pointers and byte sizes depend on the
        // block, and render fills them in.
        out.list()->mNumberBuffers = channels;
        for (std::uint32_t c = 0; c < channels; ++c) {
            out.list()->mBuffers[c] = AudioBuffer{1, 0, nullptr};
        }
        output_buses_.push_back(std::move(out));
    }

    // Applied after the formats are negotiated and before initialization. A refusal fails the
    // opening, with no rollback as in restore_component_state_for_unit, since the new unit is
    // discarded anyway.
    if (state) {
        TRY(set_component_state(unit_, *state));
    }
    if (emitted_capacity != 0) {
        TRY(configure_midi_output_callback(emitted_capacity));
    }
    // A failure here does not prevent opening. The status is kept, and render reports it only when
    // there are parameter events, the one case that needs the notification.
    render_notify_status_ = p::AudioUnitAddRenderNotify(unit_, parameter_render_notify, notify_context_.get());
    render_notify_installed_ = render_notify_status_ == p::noErr;
    if (OSStatus s = p::AudioUnitInitialize(unit_); s != p::noErr) {
        return base::fail(E::of_call("AudioUnitInitialize", s));
    }
    initialized_ = true;
    // Both are read once, after initialization, so later changes that the unit makes to its
    // latency or tail do not appear here.
    latency_frames_ = seconds_property_frames(unit_, p::kAudioUnitProperty_Latency, sample_rate);
    tail_frames_ = seconds_property_frames(unit_, p::kAudioUnitProperty_TailTime, sample_rate);
    return {};
}

// Reads the names of the unit's MIDI outputs and, where the unit supports it, installs the capture
// callback. A unit without the names property is not an error: it simply ends up with no outputs
// and no callback.
base::Result<void, E> AudioUnitInstance::configure_midi_output_callback(std::size_t capacity) {
    constexpr AudioUnitScope kGlobal = p::kAudioUnitScope_Global;
    std::vector<std::string> names;
    std::uint32_t size = 0;
    if (p::AudioUnitGetPropertyInfo(unit_, p::kAudioUnitProperty_MIDIOutputCallbackInfo, kGlobal, 0, &size, nullptr) ==
        p::noErr) {
        // The property is a single CFArray reference, which takes 8 bytes; another size means the
        // answer cannot be read as one.
        if (size != 8) {
            return base::fail(E::invalid("Audio Unit MIDI output callback-info has an invalid size"));
        }
        CFArrayRef array = nullptr;
        size = sizeof array;
        if (OSStatus s =
                p::AudioUnitGetProperty(unit_, p::kAudioUnitProperty_MIDIOutputCallbackInfo, kGlobal, 0, &array, &size);
            s != p::noErr) {
            return base::fail(E::of_call("AudioUnitGetProperty(MIDIOutputCallbackInfo)", s));
        }
        cf::Ref owned = cf::Ref::adopt(array);
        if (size != sizeof array || cf::type_of(owned.get()) != kQuovaCfArray) {
            return base::fail(E::invalid("Audio Unit MIDI output callback-info returned no CFArray"));
        }
        std::size_t count = cf::array_count(owned.get());
        // The output number later becomes an event's bus index, so counts of 2^31 and above are
        // refused.
        if (count >= (std::size_t{1} << 31)) {
            return base::fail(E::invalid("Audio Unit MIDI output count exceeds the event bus range"));
        }
        // The count comes from the plug-in, so running out of memory here is turned into an
        // ordinary error rather than an exception leaving the open call.
        try {
            names.reserve(count);
        } catch (const std::bad_alloc&) {
            return base::fail(E::invalid("Audio Unit MIDI output names exceed host memory limits"));
        }
        for (std::size_t i = 0; i < count; ++i) {
            CFTypeRef element = cf::array_get(owned.get(), i);
            if (element == nullptr) {
                return base::fail(E::invalid("Audio Unit MIDI output callback-info contains a null name"));
            }
            std::string name(cf::string_view(element).value_or(""));
            // An unnamed output, or one whose name is not readable as a string, is named by its
            // index: the first becomes "MIDI Output 0".
            names.push_back(blank(name) ? "MIDI Output " + std::to_string(i) : std::move(name));
        }
    }
    midi_output_names_ = std::move(names);
    // Set before the callback is installed, because the callback refuses output numbers at or
    // above this count.
    midi_context_->outputs = static_cast<std::uint32_t>(midi_output_names_.size());

    Boolean32 writable = 0;
    size = 0;
    // The property must exist, be writable and have the 16 bytes of a callback and context pointer
    // pair. Anything else is recorded as unsupported and is not an error.
    midi_output_callback_supported_ = p::AudioUnitGetPropertyInfo(unit_, p::kAudioUnitProperty_MIDIOutputCallback,
                                                                  kGlobal, 0, &size, &writable) == p::noErr &&
                                      writable != 0 && size == 16;
    midi_event_list_output_available_ =
        p::AudioUnitGetPropertyInfo(unit_, p::kAudioUnitProperty_MIDIOutputEventListCallback, kGlobal, 0, nullptr,
                                    nullptr) == p::noErr;
    // With no named outputs every call would be rejected as out of range, so the callback is left
    // out altogether.
    if (midi_output_callback_supported_ && !midi_output_names_.empty() && capacity != 0) {
        AUMIDIOutputCallbackStruct callback{midi_output_callback, midi_context_.get()};
        if (OSStatus s = p::AudioUnitSetProperty(unit_, p::kAudioUnitProperty_MIDIOutputCallback, kGlobal, 0, &callback,
                                                 sizeof callback);
            s != p::noErr) {
            return base::fail(E::of_call("AudioUnitSetProperty", s));
        }
        midi_output_callback_installed_ = true;
    }
    return {};
}

std::vector<routing::AudioBusInfo> AudioUnitInstance::input_buses() const {
    std::vector<routing::AudioBusInfo> infos;
    infos.reserve(input_buses_.size());
    for (const auto& bus : input_buses_) {
        infos.push_back(bus.info);
    }
    return infos;
}

// Copies one block of input into the bus storage that render_input_callback reads from. The
// channels come as one flat list, bus after bus: with a stereo bus 0 and a mono bus 1, entry 2 is
// the mono channel. Call it before each render, because it also records the start time the
// callback measures from.
base::Result<void, E> AudioUnitInstance::stage_flat_input(std::uint32_t frames,
                                                          std::span<const std::span<const float>> channels,
                                                          std::uint64_t presence) {
    if (frames < 1 || frames > max_frames_) {
        E e{E::Kind::FrameCount};
        e.frames = frames;
        e.max = max_frames_;
        return base::fail(e);
    }
    if (channels.size() != total_input_channels_) {
        return base::fail(E::invalid("Audio Unit input channel count does not match the negotiated buses"));
    }
    // Bits beyond the last bus are refused: with two buses a mask of 0b100 shifts to 1 and fails.
    // The size test comes first because shifting a 64-bit value by 64 is undefined.
    if (input_buses_.size() < 64 && (presence >> input_buses_.size()) != 0) {
        return base::fail(E::invalid("Audio Unit input presence names an unknown bus"));
    }
    std::size_t running = 0;
    for (auto& bus : input_buses_) {
        InputRenderContext& c = *bus.context;
        // A clear bit only marks the bus as silent. Its channels must still be present in the flat
        // list at full length, and they are copied like the others.
        c.absent = (presence & (std::uint64_t{1} << c.bus)) == 0;
        c.staged_frames = frames;
        c.staged_start = static_cast<double>(position_);
        for (std::size_t ch = 0; ch < bus.info.channel_count; ++ch, ++running) {
            if (channels[running].size() < frames) {
                return base::fail(E::invalid("Audio Unit input channel is shorter than the render block"));
            }
            if (ch >= c.storage.channel_count()) {
                return base::fail(E::invalid("Audio Unit input channel storage is inconsistent"));
            }
            std::copy_n(channels[running].begin(), frames, c.storage.channel(ch).begin());
        }
    }
    return {};
}

// Starts an empty capture for the block at position_. The start and length stored here are what
// midi_output_callback checks calls and packet offsets against, so this must run before the
// context is armed.
void AudioUnitInstance::reset_capture(std::uint32_t frames) {
    MidiOutputCallbackContext& c = *midi_context_;
    c.buffer.reset();
    c.counters.fill(0);
    c.reentries.store(0, std::memory_order_relaxed);
    c.start = position_;
    c.frames = frames;
}

// Renders the staged block at position_ into the output storage and leaves the captured MIDI for
// the caller to read. The stream advances only when every output bus succeeded.
base::Result<void, E> AudioUnitInstance::render(std::uint32_t frames,
                                                std::span<const RawAudioUnitParameterEvent> events) {
    if (frames < 1 || frames > max_frames_) {
        E e{E::Kind::FrameCount};
        e.frames = frames;
        e.max = max_frames_;
        return base::fail(e);
    }
    // Without the notification the parameter changes would be lost unnoticed, so the block fails
    // with the status recorded at opening.
    if (!events.empty() && !render_notify_installed_) {
        return base::fail(E::of_call("AudioUnitAddRenderNotify", render_notify_status_));
    }
    if (events.size() > std::numeric_limits<std::uint32_t>::max()) {
        return base::fail(E::invalid("too many Audio Unit parameter events for one render block"));
    }
    // The context borrows the caller's events for the length of this call. clear_events drops the
    // pointer on both the success and the failure path, so no later notification can read an
    // expired span.
    notify_context_->events = events.empty() ? nullptr : events.data();
    notify_context_->count = static_cast<std::uint32_t>(events.size());
    reset_capture(frames);
    midi_context_->armed = true;
    AudioTimeStamp stamp{};
    stamp.mSampleTime = static_cast<double>(position_);
    stamp.mFlags = kAudioTimeStampSampleTimeValid;
    auto clear_events = [&] {
        notify_context_->events = nullptr;
        notify_context_->count = 0;
    };
    // All output buses are pulled with the same time stamp and frame count, which marks them as
    // parts of one block.
    for (std::uint32_t bus = 0; bus < output_buses_.size(); ++bus) {
        OutputBus& out = output_buses_[bus];
        for (std::uint32_t c = 0; c < out.storage.channel_count() && c < kMaxBusChannels; ++c) {
            // The storage is cleared first, so samples the unit leaves unwritten are silent rather
            // than left over from the previous block. The byte size follows the block: 512 frames
            // give 2048 bytes a channel.
            std::fill_n(out.storage.channel(c).begin(), frames, 0.0F);
            out.list()->mBuffers[c] = AudioBuffer{1, frames * 4, out.storage.channel(c).data()};
        }
        AudioUnitRenderActionFlags flags = 0;
        if (OSStatus s = p::AudioUnitRender(unit_, &flags, &stamp, bus, frames, out.list()); s != p::noErr) {
            clear_events();
            // MIDI captured from earlier buses of a failed block is discarded, so no reader takes
            // it for the output of a finished one. position_ stays where it was.
            reset_capture(frames);
            midi_context_->armed = false;
            return base::fail(E::of_call("AudioUnitRender", s));
        }
    }
    clear_events();
    midi_context_->armed = false;
    position_ = saturating_add(position_, frames);
    return {};
}

// Runs a whole block with its events: staging, checks, MIDI, then render. Every bus index is
// checked before the first message is sent, so an event for a wrong bus does not leave earlier
// ones already delivered. A message refused by send_midi can still follow others that the unit
// received.
base::Result<void, E> AudioUnitInstance::process_block_with_flat_input_and_parameters(
    std::uint32_t frames, std::span<const std::span<const float>> channels, std::uint64_t presence,
    std::span<const midi::BlockEvent> events, std::span<const RawAudioUnitParameterEvent> parameters) {
    TRY(stage_flat_input(frames, channels, presence));
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i].bus != 0) {
            E e{E::Kind::InvalidEvent};
            e.index = i;
            e.text = "event input bus out of range";
            return base::fail(e);
        }
    }
    if (!events.empty() && !accepts_midi_) {
        E e{E::Kind::UnsupportedEvent};
        e.index = 0;
        return base::fail(e);
    }
    for (std::size_t i = 0; i < events.size(); ++i) {
        TRY(send_midi(unit_, events[i].message, events[i].sample_offset, frames, i));
    }
    return render(frames, parameters);
}

// Spreads the rendered channels over a flat list of targets, bus after bus. Output channels
// without a target are left out, and targets without an output channel are zeroed: two channels
// into four targets leave the last two silent.
void AudioUnitInstance::copy_output(std::span<const std::span<float>> targets, std::uint32_t frames) const {
    std::size_t t = 0;
    for (const OutputBus& out : output_buses_) {
        for (std::size_t c = 0; c < out.storage.channel_count() && t < targets.size(); ++c, ++t) {
            std::span<float> target = targets[t];
            // A target shorter than the block receives only what fits; samples of a longer one
            // beyond frames are not touched.
            std::size_t n = std::min<std::size_t>(target.size(), frames);
            auto source = out.storage.channel(c);
            std::size_t copied = std::min(n, source.size());
            std::copy_n(source.begin(), copied, target.begin());
            // Fills the rest of the requested length with silence when the storage holds fewer
            // samples than asked for.
            std::fill(target.begin() + static_cast<std::ptrdiff_t>(copied),
                      target.begin() + static_cast<std::ptrdiff_t>(n), 0.0F);
        }
    }
    for (; t < targets.size(); ++t) {
        std::size_t n = std::min<std::size_t>(targets[t].size(), frames);
        std::fill_n(targets[t].begin(), n, 0.0F);
    }
}

// Clears the full storage, not just the last block's length, so a later copy_output of any size
// reads silence.
void AudioUnitInstance::silence_outputs() {
    for (OutputBus& out : output_buses_) {
        for (std::size_t c = 0; c < out.storage.channel_count(); ++c) {
            std::ranges::fill(out.storage.channel(c), 0.0F);
        }
    }
}

// Stands in for a render when the unit may not be used. Staging and capture take their time from
// position_, so it has to move on for the next real block to match the stream.
void AudioUnitInstance::advance_silently(std::uint32_t frames) {
    silence_outputs();
    position_ = saturating_add(position_, frames);
}

// Adds the counts kept by the buffer to those kept by the callback, without wrapping. Calls
// dropped for reentry are folded into the invalid count. The figures cover the last block only, as
// each render resets them.
EmittedEventStats AudioUnitInstance::emitted_event_stats() const {
    EmittedEventStats stats{};
    const MidiOutputCallbackContext& c = *midi_context_;
    for (std::size_t i = 0; i < stats.size(); ++i) {
        stats[i] = saturating_add(c.buffer.counters()[i], c.counters[i]);
    }
    std::size_t invalid = counter_index(emitted::Counter::Invalid);
    stats[invalid] = saturating_add(stats[invalid], c.reentries.load(std::memory_order_relaxed));
    return stats;
}

// Undoes the setup in reverse and is harmless when repeated, because the unit is null afterwards.
// Every step runs even after one has failed, and the first failure is the one returned.
std::optional<E> AudioUnitInstance::teardown() {
    if (unit_ == nullptr) {
        return std::nullopt;
    }
    std::optional<E> failure;
    if (render_notify_installed_) {
        // The flag is cleared before the call, so a refused removal is not attempted again.
        render_notify_installed_ = false;
        if (OSStatus s = p::AudioUnitRemoveRenderNotify(unit_, parameter_render_notify, notify_context_.get());
            s != p::noErr) {
            failure = E::of_call("AudioUnitRemoveRenderNotify", s);
        }
    }
    if (initialized_) {
        initialized_ = false;
        if (OSStatus s = p::AudioUnitUninitialize(unit_); s != p::noErr && !failure) {
            failure = E::of_call("AudioUnitUninitialize", s);
        }
    }
    // Disposal must come before the bus storage below is released, because until then the unit
    // still holds pointers to the input contexts.
    if (OSStatus s = p::AudioComponentInstanceDispose(unit_); s != p::noErr && !failure) {
        failure = E::of_call("AudioComponentInstanceDispose", s);
    }
    unit_ = nullptr;
    midi_output_callback_installed_ = false;
    input_buses_.clear();
    output_buses_.clear();
    midi_output_names_.clear();
    return failure;
}

// Leaves the unit null, so the destructor that follows has nothing more to tear down.
base::Result<void, E> AudioUnitInstance::finish() && {
    if (auto failure = teardown()) {
        return base::fail(std::move(*failure));
    }
    return {};
}

}  // namespace kavlo::audio_unit
