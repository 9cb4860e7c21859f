/*
 * Receives the events a plug-in emits during a block, checks them and keeps the accepted ones in a
 * bounded buffer. begin_block sets the frame range and resets the buffer, then the plug-in calls
 * add through the interface table, and swap_buffer exchanges the buffer's contents with the
 * host's. An event passes the type test, the common fields, its payload and the space test in that
 * order; the first failure raises one counter and sends back an error. Reading through the
 * interface goes the other way, rebuilding a VST 3 event from a stored one.
 */
#include "kavlo/vst3/hostside/emitted_list.h"

#include <cmath>
#include <limits>

namespace kavlo::hostside::emitted_list {
namespace {

using emitted::Counter;
using emitted::EmittedEvent;
namespace kind = emitted::kind;

EmittedEventListObject* self_of(void* self) {
    return owner_of<EmittedEventListObject>(self, 0);
}

// An event with a flag bit outside this set is refused whole; the extra bits are not masked off.
constexpr std::uint16_t kAllowedFlags = vst::kIsLive | vst::kUserReserved1 | vst::kUserReserved2;

// Both ends are included. NaN and the infinities are refused.
bool unit_interval(float value) {
    return std::isfinite(value) && value >= 0.0f && value <= 1.0f;
}

// Ids 0 to 7 and the custom range pass; those from 8 up to, but not including, kCustomStart are
// refused.
bool expression_type(std::uint32_t id) {
    return id <= 7 || (id >= vst::kCustomStart && id <= vst::kCustomEnd);
}

/// The checked payload of one event, or the counter its refusal raises.
struct Checked {
    // A value here means the event was accepted, and refusal is then ignored.
    std::optional<emitted::EventKind> kind;
    Counter refusal = Counter::Invalid;
};

Checked refuse(Counter why) {
    return {std::nullopt, why};
}

Checked text_refusal(emitted::TextError error) {
    return refuse(error == emitted::TextError::TooLong ? Counter::Oversized : Counter::Invalid);
}

// Checks the fields that depend on the event type and builds the host's payload from them. The
// channel count is that of the event's bus, which add has already found to exist and to be
// nonzero. Nothing is counted or stored here; add does both from the returned value.
Checked check_payload(const vst::Event& e, std::uint64_t channels) {
    // With 2 channels, 0 and 1 pass while 2 and -1 fail. The sign is tested before the cast to
    // unsigned.
    auto channel_ok = [&](std::int64_t channel) {
        return channel >= 0 && static_cast<std::uint64_t>(channel) < channels;
    };
    switch (e.type) {
        case vst::kNoteOnEvent: {
            const auto& n = e.noteOn;
            if (n.pitch >= 128 || !channel_ok(n.channel) || !unit_interval(n.velocity) || n.length < 0 ||
                !std::isfinite(n.tuning)) {
                return refuse(Counter::Invalid);
            }
            return {kind::NoteOn{n.channel, n.pitch, n.tuning, n.velocity, n.length, n.noteId}};
        }
        case vst::kNoteOffEvent: {
            const auto& n = e.noteOff;
            if (n.pitch >= 128 || !channel_ok(n.channel) || !unit_interval(n.velocity) || !std::isfinite(n.tuning)) {
                return refuse(Counter::Invalid);
            }
            return {kind::NoteOff{n.channel, n.pitch, n.velocity, n.noteId, n.tuning}};
        }
        case vst::kPolyPressureEvent: {
            const auto& p = e.polyPressure;
            if (p.pitch >= 128 || !channel_ok(p.channel) || !unit_interval(p.pressure)) {
                return refuse(Counter::Invalid);
            }
            return {kind::PolyPressure{p.channel, p.pitch, p.pressure, p.noteId}};
        }
        case vst::kDataEvent: {
            const auto& d = e.data;
            if (d.type != vst::kMidiSysEx) {
                return refuse(Counter::Unsupported);
            }
            // The size is tested before the bytes are looked at, so an oversized message is
            // counted as Oversized even when its pointer is null.
            if (d.size > midi_protocol::kMaxSysExBytes) {
                return refuse(Counter::Oversized);
            }
            // A null pointer with size 0 gets past this test, and SysExMessage::create decides on
            // the empty message.
            if (d.bytes == nullptr && d.size > 0) {
                return refuse(Counter::Invalid);
            }
            auto sysex = midi_protocol::SysExMessage::create({d.bytes, d.size});
            if (!sysex) {
                return refuse(Counter::Invalid);
            }
            return {kind::Data{*sysex}};
        }
        case vst::kNoteExpressionValueEvent: {
            const auto& x = e.noteExpressionValue;
            // The range is tested on the value as passed instead of through unit_interval, whose
            // float parameter would round a double such as 1.00000001 to 1 and accept it.
            if (!expression_type(x.typeId) || !std::isfinite(x.value) || x.value < 0.0 || x.value > 1.0) {
                return refuse(Counter::Invalid);
            }
            return {kind::NoteExpression{x.typeId, x.noteId, x.value}};
        }
        case vst::kNoteExpressionIntValueEvent: {
            const auto& x = e.noteExpressionIntValue;
            // Only the type id is checked; the integer value is passed on with no range of its
            // own.
            if (!expression_type(x.typeId)) {
                return refuse(Counter::Invalid);
            }
            return {kind::NoteExpressionInt{x.typeId, x.noteId, x.value}};
        }
        case vst::kNoteExpressionTextEvent: {
            const auto& x = e.noteExpressionText;
            if (!expression_type(x.typeId)) {
                return refuse(Counter::Invalid);
            }
            auto text = emitted::copy_vst_text(x.text, x.textLen);
            if (!text) {
                return text_refusal(text.error());
            }
            return {kind::NoteExpressionText{x.typeId, x.noteId, *text}};
        }
        case vst::kChordEvent: {
            const auto& c = e.chord;
            // Root and bass note are each limited to 0 to 11, so 12 is refused rather than wrapped
            // to 0.
            if (c.root < 0 || c.root > 11 || c.bassNote < 0 || c.bassNote > 11) {
                return refuse(Counter::Invalid);
            }
            auto text = emitted::copy_vst_text(c.text, c.textLen);
            if (!text) {
                return text_refusal(text.error());
            }
            return {kind::Chord{c.root, c.bassNote, c.mask, *text}};
        }
        case vst::kScaleEvent: {
            const auto& s = e.scale;
            if (s.root < 0 || s.root > 11) {
                return refuse(Counter::Invalid);
            }
            auto text = emitted::copy_vst_text(s.text, s.textLen);
            if (!text) {
                return text_refusal(text.error());
            }
            return {kind::Scale{s.root, s.mask, *text}};
        }
        case vst::kLegacyMIDICCOutEvent: {
            const auto& m = e.midiCCOut;
            // Two channel limits apply: a bus with 32 channels still accepts only 0 to 15, and a
            // bus with 2 accepts only 0 and 1.
            if (m.channel < 0 || m.channel > 15 || !channel_ok(m.channel) || m.value < 0 || m.value2 < 0) {
                return refuse(Counter::Invalid);
            }
            return {kind::MidiCc{m.controlNumber, m.channel, m.value, m.value2}};
        }
        default:
            return refuse(Counter::Unsupported);
    }
}

/// The VST 3 event of an emitted event, for the kinds a plug-in can read back.
std::optional<vst::Event> rebuild(const EmittedEvent& emitted) {
    // Events that reached the buffer from another source are not offered back as VST 3 events.
    if (emitted.source != emitted::EventSource::Vst3EventList) {
        return std::nullopt;
    }
    vst::Event e{};
    // For events stored by add these casts lose nothing, because both numbers came from
    // non-negative values of the same event fields.
    e.busIndex = static_cast<vst::int32>(emitted.bus_index);
    e.sampleOffset = static_cast<vst::int32>(emitted.sample_offset);
    e.ppqPosition = emitted.ppq_position;
    e.flags = emitted.flags;
    if (const auto* n = std::get_if<kind::NoteOn>(&emitted.kind)) {
        e.type = vst::kNoteOnEvent;
        e.noteOn = {n->channel, n->pitch, n->tuning, n->velocity, n->length, n->note_id};
    } else if (const auto* f = std::get_if<kind::NoteOff>(&emitted.kind)) {
        e.type = vst::kNoteOffEvent;
        e.noteOff = {f->channel, f->pitch, f->velocity, f->note_id, f->tuning};
    } else if (const auto* p = std::get_if<kind::PolyPressure>(&emitted.kind)) {
        e.type = vst::kPolyPressureEvent;
        e.polyPressure = {p->channel, p->pitch, p->pressure, p->note_id};
    } else if (const auto* x = std::get_if<kind::NoteExpression>(&emitted.kind)) {
        e.type = vst::kNoteExpressionValueEvent;
        e.noteExpressionValue = {x->type_id, x->note_id, x->value};
    } else if (const auto* c = std::get_if<kind::MidiCc>(&emitted.kind)) {
        e.type = vst::kLegacyMIDICCOutEvent;
        e.midiCCOut = {c->control_number, c->channel, c->value, c->value2};
    } else {
        // The remaining kinds, such as system exclusive data, chords, scales and expression texts,
        // stay in the buffer for the host but have no rebuilt form.
        return std::nullopt;
    }
    return e;
}

vst::tresult query(vst::FUnknown* self, const char* iid, void** obj) {
    return query_single<vst::IEventList>(self_of(self), self, iid, obj);
}

// The order of the entries must match the interface's table: count, then read, then add after the
// three base functions.
constexpr vst::IEventListVtbl kTable{
    {query, [](vst::FUnknown* self) { return add_reference(self_of(self)); },
     [](vst::FUnknown* self) { return release_reference(self_of(self)); }},
    [](vst::IEventList* self) -> vst::int32 {
        // The interface returns a signed 32-bit count, so a larger size is capped instead of
        // turning negative. Events that cannot be rebuilt are included, so a read at an index
        // below this count can still fail.
        return static_cast<vst::int32>(std::min<std::size_t>(self_of(self)->buffer.events().size(), INT32_MAX));
    },
    [](vst::IEventList* self, vst::int32 index, vst::Event* event) -> vst::tresult {
        EmittedEventListObject* list = self_of(self);
        return guarded_call(list->count, [&] {
            const auto& events = list->buffer.events();
            if (index < 0 || event == nullptr || static_cast<std::size_t>(index) >= events.size()) {
                return vst::kInvalidArgument;
            }
            auto rebuilt = rebuild(events[static_cast<std::size_t>(index)]);
            // The caller's event is left untouched on failure.
            if (!rebuilt) {
                return vst::kInvalidArgument;
            }
            *event = *rebuilt;
            return vst::kResultOk;
        });
    },
    [](vst::IEventList* self, vst::Event* event) -> vst::tresult {
        EmittedEventListObject* list = self_of(self);
        return guarded_call(list->count, [&] { return list->add(event); });
    },
};

}  // namespace

// Entry i of channels is the channel count of bus i; a count of 0 makes add refuse events for that
// bus.
EmittedEventListObject::EmittedEventListObject(std::size_t capacity, std::vector<std::uint64_t> channels)
    : vtbl(&kTable), bus_channels(std::move(channels)), buffer(capacity) {}

// Stores one event or refuses it. A null pointer is refused without touching a counter; any other
// refusal raises exactly one.
vst::tresult EmittedEventListObject::add(const vst::Event* event) {
    if (event == nullptr) {
        return vst::kInvalidArgument;
    }
    const vst::Event& e = *event;
    // The type is tested before the other fields, so an unknown type on a bad bus counts as
    // Unsupported, not Invalid. The MIDI controller type is let through by name because it lies
    // outside the contiguous range.
    if (e.type > vst::kNoteExpressionIntValueEvent && e.type != vst::kLegacyMIDICCOutEvent) {
        buffer.count(Counter::Unsupported);
        return vst::kInvalidArgument;
    }
    std::uint64_t end = 0;
    // The bounds tests come first so that the lookup stays inside the vector. With channel counts
    // {2, 0}, bus 0 passes, bus 1 fails for having no channels and bus 2 fails for being out of
    // range.
    bool bus_ok = e.busIndex >= 0 && static_cast<std::size_t>(e.busIndex) < bus_channels.size() &&
                  bus_channels[static_cast<std::size_t>(e.busIndex)] != 0;
    // Offsets run from 0 to block_frames - 1, so a 64-frame block accepts 63 and refuses 64, and a
    // block of 0 frames accepts nothing. The addition only proves that the absolute frame fits in
    // 64 bits; its sum is not stored, since the event keeps the start frame and the offset apart.
    if (!bus_ok || e.sampleOffset < 0 || static_cast<std::uint64_t>(e.sampleOffset) >= block_frames ||
        !std::isfinite(e.ppqPosition) || (e.flags & ~kAllowedFlags) != 0 ||
        __builtin_add_overflow(block_start_frame, static_cast<std::uint64_t>(e.sampleOffset), &end)) {
        buffer.count(Counter::Invalid);
        return vst::kInvalidArgument;
    }
    Checked checked = check_payload(e, bus_channels[static_cast<std::size_t>(e.busIndex)]);
    if (!checked.kind) {
        buffer.count(checked.refusal);
        return vst::kInvalidArgument;
    }
    // Space is tested last, so a malformed event sent to a full list counts as Invalid or similar
    // and ListFull counts only events that would have been stored.
    if (buffer.full()) {
        buffer.count(Counter::ListFull);
        return vst::kOutOfMemory;
    }
    EmittedEvent out;
    out.block_start_frame = block_start_frame;
    out.sample_offset = static_cast<std::uint32_t>(e.sampleOffset);
    out.bus_index = static_cast<std::uint32_t>(e.busIndex);
    out.ppq_position = e.ppqPosition;
    out.flags = e.flags;
    out.source = emitted::EventSource::Vst3EventList;
    out.kind = *checked.kind;
    buffer.push(out);
    return vst::kResultOk;
}

EmittedEventList::EmittedEventList(std::size_t capacity, std::vector<std::uint64_t> bus_channels)
    : object_(make_host<EmittedEventListObject>(capacity, std::move(bus_channels))) {}

// Call this before the plug-in processes a block: add checks offsets against these frames and
// stamps events with this start. Take the previous block's events with swap_buffer first, because
// the buffer is reset here.
void EmittedEventList::begin_block(std::uint64_t start_frame, std::uint64_t frames) {
    object_->block_start_frame = start_frame;
    object_->block_frames = frames;
    object_->buffer.reset();
}

void EmittedEventList::swap_buffer(emitted::EmittedEventBuffer& buffer) {
    object_->buffer.swap_contents(buffer);
}

}  // namespace kavlo::hostside::emitted_list
