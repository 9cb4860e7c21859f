/*
 * Translates one scheduled message into one VST 3 event. The common header is filled first, then a
 * visitor picks the event type and writes the matching union member. Notes, poly pressure and note
 * expression have event types of their own, while the remaining channel messages travel as legacy
 * controller events.
 */
#include "kavlo/vst3/midi_event.h"

#include <array>

#include "base/overloaded.h"

namespace kavlo::midi {
namespace {

namespace vst = sys::vst;

// Indexed by the numeric value of a note expression's kind, so the order here must follow that
// enumeration, and a kind past the fifth entry would read out of bounds.
constexpr std::array<vst::NoteExpressionTypeID, 5> kExpressionTypes = {
    vst::kVolumeTypeID, vst::kPanTypeID, vst::kTuningTypeID, vst::kExpressionTypeID, vst::kBrightnessTypeID};

vst::LegacyMIDICCOutEvent controller(std::uint8_t number, std::uint8_t channel, std::uint8_t value,
                                     std::uint8_t value2) {
    return {number, static_cast<vst::int8>(channel), static_cast<vst::int8>(value), static_cast<vst::int8>(value2)};
}

}  // namespace

vst::Event to_sys_event_on_bus(const MidiMessage& message, std::int32_t bus_index, std::int32_t sample_offset) {
    // Zeroing the whole event leaves fields that no branch sets at zero.
    vst::Event event{};
    event.busIndex = bus_index;
    event.sampleOffset = sample_offset;
    event.ppqPosition = 0;
    event.flags = 0;
    std::visit(
        base::overloaded{
            [&](const NoteOn& m) {
                event.type = vst::kNoteOnEvent;
                // Velocity is scaled from 0..127 to 0..1, so 127 gives 1.0 and 64 about 0.504. The
                // initializer is positional: tuning comes before velocity here, whereas the
                // note-off struct has tuning last.
                event.noteOn = {m.channel, m.pitch, 0.0f, m.velocity / 127.0f, 0, m.note_id};
            },
            [&](const NoteOff& m) {
                event.type = vst::kNoteOffEvent;
                event.noteOff = {m.channel, m.pitch, m.velocity / 127.0f, m.note_id, 0.0f};
            },
            [&](const PolyPressure& m) {
                event.type = vst::kPolyPressureEvent;
                event.polyPressure = {m.channel, m.pitch, m.pressure / 127.0f, m.note_id};
            },
            [&](const ControlChange& m) {
                event.type = vst::kLegacyMIDICCOutEvent;
                event.midiCCOut = controller(m.controller, m.channel, m.value, 0);
            },
            [&](const ChannelPressure& m) {
                event.type = vst::kLegacyMIDICCOutEvent;
                // Channel pressure has no event type here; it is marked by a special controller
                // number, as are pitch bend and program change.
                event.midiCCOut = controller(vst::kAfterTouch, m.channel, m.pressure, 0);
            },
            [&](const PitchBend& m) {
                event.type = vst::kLegacyMIDICCOutEvent;
                // The 14-bit bend is split into two 7-bit halves, low half first: a value of 8192
                // gives 0 and 64, and 16383 gives 127 and 127.
                event.midiCCOut = controller(vst::kPitchBend, m.channel, static_cast<std::uint8_t>(m.value & 0x7F),
                                             static_cast<std::uint8_t>((m.value >> 7) & 0x7F));
            },
            [&](const ProgramChange& m) {
                event.type = vst::kLegacyMIDICCOutEvent;
                event.midiCCOut = controller(vst::kCtrlProgramChange, m.channel, m.program, 0);
            },
            [&](const NoteExpression& m) {
                event.type = vst::kNoteExpressionValueEvent;
                // The value is passed through as it is, without the division by 127 used for
                // velocities and pressures.
                event.noteExpressionValue = {kExpressionTypes[static_cast<std::size_t>(m.kind)], m.note_id, m.value};
            },
        },
        message);
    return event;
}

}  // namespace kavlo::midi
