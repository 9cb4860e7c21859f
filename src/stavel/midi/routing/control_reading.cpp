/*
 * Sorts one performed control into the few forms the router acts on, by testing the variant
 * alternatives in turn and returning at the first that matches. Sound actions go through a helper
 * that copies an instrument's settings or a port into a reading; whatever matches nothing comes
 * back as Ignored. A second function gives the controller number of a pedal. The functions depend
 * on their arguments alone and share no state.
 */
#include "stavel/midi/routing/control_reading.h"

#include "base/midi_codes.h"

namespace stavel_midi::routing {

namespace kind = stavel_performance::plan::control_kind;
namespace sound = stavel_performance::plan::sound_change;

namespace {

/// A score instrument's MIDI settings (its mix, channel and patch) or its device port, declared with the part or
/// changed by a sound element.
ControlReading read_action(const stavel_performance::plan::PerformedControl& control,
                           const stavel_model::playback::PlaybackAction& action) {
    if (const auto* midi = std::get_if<stavel_model::playback::MidiInstrument>(&action)) {
        return reading::InstrumentChange{control.instrument, midi->volume,    midi->pan,
                                         midi->midi_channel, midi->midi_bank, midi->midi_program};
    }
    if (const auto* device = std::get_if<stavel_model::playback::MidiDevice>(&action)) {
        return reading::PortChange{control.instrument, device->port};
    }
    return reading::Ignored{};
}

}  // namespace

ControlReading read_control(const stavel_performance::plan::PerformedControl& control) {
    if (const auto* pedal = std::get_if<kind::Pedal>(&control.kind)) {
        return reading::PedalChange{pedal->pedal, pedal->value};
    }
    if (const auto* change = std::get_if<kind::Sound>(&control.kind)) {
        if (const auto* action = std::get_if<sound::Action>(&change->change)) {
            return read_action(control, action->action);
        }
        if (const auto* pan = std::get_if<sound::Pan>(&change->change)) {
            // A pan that names its instrument is that instrument's mix; otherwise the whole part's.
            if (control.instrument) {
                // Only the pan is filled in. The empty fields mean that this control says nothing
                // of volume, channel, bank or program, not that they are reset.
                return reading::InstrumentChange{control.instrument, std::nullopt, pan->degrees, {}, {}, {}};
            }
            return reading::PartPan{pan->degrees};
        }
    }
    return reading::Ignored{};
}

std::uint8_t pedal_controller(stavel_performance::plan::PedalKind pedal) {
    switch (pedal) {
        case stavel_performance::plan::PedalKind::Damper:
            return base::midi_controller::kSustain;
        case stavel_performance::plan::PedalKind::Soft:
            return base::midi_controller::kSoftPedal;
        case stavel_performance::plan::PedalKind::Sostenuto:
            return base::midi_controller::kSostenuto;
    }
    // Reached by a value that none of the cases names. With no default label, compilers can still
    // warn when a new pedal kind lacks a case.
    return base::midi_controller::kSustain;
}

}  // namespace stavel_midi::routing
