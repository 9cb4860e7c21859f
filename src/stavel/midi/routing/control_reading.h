// The plan's controls as the MIDI writer reads them: sound changes of an instrument or a port, a part's pan and the
// pedals. Every other control has no MIDI form; the dynamic levels in particular are already the velocities of the
// notes, so a channel expression would count them twice.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "stavel/midi/lower/note_boundaries.h"
#include "stavel/performance/plan/pedal.h"

namespace stavel_midi::routing {

namespace reading {
/// A change of an instrument's mix or address; channel, bank and program are 1-based as written.
struct InstrumentChange {
    std::optional<lower::InstrumentId> instrument;
    std::optional<lower::Ratio> volume_percent;
    std::optional<lower::Ratio> pan_degrees;
    std::optional<std::uint32_t> channel;
    std::optional<std::uint32_t> bank;
    std::optional<std::uint32_t> program;
};
struct PortChange {
    std::optional<lower::InstrumentId> instrument;
    std::optional<std::uint32_t> port;  ///< 1-based
};
struct PartPan {
    lower::Ratio degrees;
};
struct PedalChange {
    stavel_performance::plan::PedalKind pedal = stavel_performance::plan::PedalKind::Damper;
    lower::Ratio depth;
};
struct Ignored {};
}  // namespace reading

using ControlReading = std::variant<reading::Ignored, reading::InstrumentChange, reading::PortChange, reading::PartPan,
                                    reading::PedalChange>;

[[nodiscard]] ControlReading read_control(const stavel_performance::plan::PerformedControl& control);

[[nodiscard]] std::uint8_t pedal_controller(stavel_performance::plan::PedalKind pedal);

}  // namespace stavel_midi::routing
