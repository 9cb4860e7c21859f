// A scheduled MIDI message as the VST 3 event a plug-in receives.
#pragma once

#include <cstdint>

#include "kavlo/midi.h"
#include "kavlo/vst3/sys/events.h"

namespace kavlo::midi {

[[nodiscard]] sys::vst::Event to_sys_event_on_bus(const MidiMessage& message, std::int32_t bus_index,
                                                  std::int32_t sample_offset);

}  // namespace kavlo::midi
