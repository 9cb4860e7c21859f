#include "stavel/midi/routing/control_reading.h"

namespace stavel_midi::routing {

namespace kind = stavel_performance::plan::control_kind;
namespace sound = stavel_performance::plan::sound_change;

ControlReading read_control(const stavel_performance::plan::PerformedControl& control) {
    if (const auto* level = std::get_if<kind::Dynamics>(&control.kind)) {
        return reading::Expression{level->value};
    }
    if (const auto* level = std::get_if<kind::DynamicLevel>(&control.kind)) {
        return reading::Expression{level->value};
    }
    if (const auto* pedal = std::get_if<kind::Pedal>(&control.kind)) {
        return reading::PedalChange{pedal->pedal, pedal->value};
    }
    if (const auto* change = std::get_if<kind::Sound>(&control.kind)) {
        if (const auto* pan = std::get_if<sound::Pan>(&change->change)) {
            // A pan that names its instrument is that instrument's mix; otherwise the whole part's.
            if (control.instrument) {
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
            return 64;
        case stavel_performance::plan::PedalKind::Soft:
            return 67;
        case stavel_performance::plan::PedalKind::Sostenuto:
            return 66;
    }
    return 64;
}

}  // namespace stavel_midi::routing
