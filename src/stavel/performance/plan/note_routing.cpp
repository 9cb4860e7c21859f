/*
 * Walks the notes and the controls with one forward cursor while a map holds the current address
 * of each instrument. Before a note is stamped, the controls up to its start go through apply,
 * which edits the map in place. The cursor never moves back, so both lists must already be in
 * ascending time order; a control out of place would reach the wrong notes.
 */
#include "stavel/performance/plan/note_routing.h"

#include <map>

namespace stavel_performance::plan {

namespace playback = stavel_model::playback;

namespace {

void apply(const PerformedControl& control, std::map<InstrumentId, MidiWireAddress>& routes) {
    const auto* sound = std::get_if<control_kind::Sound>(&control.kind);
    const auto* action = sound ? std::get_if<sound_change::Action>(&sound->change) : nullptr;
    if (!action) {
        return;
    }
    if (const auto* device = std::get_if<playback::MidiDevice>(&action->action)) {
        // A port outside 1 to 16 drops the whole change, whereas an absent port passes and clears
        // the stored one. Written port 16 is stored as 15.
        if (device->port && (*device->port < 1 || *device->port > 16)) {
            return;
        }
        std::optional<std::uint8_t> port;
        if (device->port) {
            port = static_cast<std::uint8_t>(*device->port - 1);
        }
        if (control.instrument) {
            if (const auto route = routes.find(*control.instrument); route != routes.end()) {
                route->second.port = port;
            }
            return;
        }
        // Without a named instrument, the port goes to every instrument of the control's part.
        for (auto& [instrument, address] : routes) {
            if (instrument.part == control.part) {
                address.port = port;
            }
        }
        return;
    }
    const auto* instrument = std::get_if<playback::MidiInstrument>(&action->action);
    if (!instrument || !control.instrument) {
        return;
    }
    const auto route = routes.find(*control.instrument);
    if (route == routes.end()) {
        return;
    }
    MidiWireAddress& address = route->second;
    // Each field is checked on its own: channel 17 with program 1 keeps the old channel and sets
    // program 0.
    if (instrument->midi_channel && *instrument->midi_channel >= 1 && *instrument->midi_channel <= 16) {
        address.channel = static_cast<std::uint8_t>(*instrument->midi_channel - 1);
    }
    if (instrument->midi_bank && *instrument->midi_bank >= 1 && *instrument->midi_bank <= 16384) {
        address.bank = static_cast<std::uint16_t>(*instrument->midi_bank - 1);
    }
    if (instrument->midi_program && *instrument->midi_program >= 1 && *instrument->midi_program <= 128) {
        address.program = static_cast<std::uint8_t>(*instrument->midi_program - 1);
    }
}

}  // namespace

void assign_note_routing(std::vector<PerformedNote>& notes, std::span<const NormalizedInstrument> instruments,
                         std::span<const PerformedControl> controls) {
    std::map<InstrumentId, MidiWireAddress> routes;
    for (const NormalizedInstrument& instrument : instruments) {
        routes.insert_or_assign(instrument.id(), instrument.wire);
    }
    std::size_t next = 0;
    for (PerformedNote& note : notes) {
        // For a note starting at 2 and controls at 1, 2 and 3, the first two are applied and the
        // third waits for a later note.
        while (next < controls.size() && !(note.start < controls[next].qstamp)) {
            apply(controls[next++], routes);
        }
        // A note whose instrument is not in the map keeps the address it came with.
        if (const auto route = routes.find(note.instrument); route != routes.end()) {
            note.wire_address = route->second;
        }
    }
}

}  // namespace stavel_performance::plan
