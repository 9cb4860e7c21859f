// Which fields of a process context this host fills.
#pragma once

#include "kavlo/vst3/sys/processor.h"

namespace kavlo::process_context {

/// The fields every musical transport the host gives holds: project time in quarters, tempo, bar position, time
/// signature and continuous time.
inline constexpr sys::vst::uint32 kMusicalTransportValid = sys::vst::kProjectTimeMusicValid | sys::vst::kTempoValid |
                                                           sys::vst::kBarPositionValid | sys::vst::kTimeSigValid |
                                                           sys::vst::kContTimeValid;

}  // namespace kavlo::process_context
