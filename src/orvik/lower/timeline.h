// Cuts a voice's lowered events into measures with measure-local times, turns "&" overlays into measure-local
// extra voices, and moves a repeat barline written at the start of a line back to the measure it closes.
#pragma once

#include <optional>
#include <vector>

#include "orvik/lower/voice/state.h"
#include "orvik/model/timeline.h"

namespace orvik_core::lower::timeline {

/// The voice's timeline. `default_measure_duration` is the tune's measure length; the voice's own initial meter
/// replaces it when it has one. `single_voice`: the tune has exactly one voice.
[[nodiscard]] model::VoiceTimeline build_voice_timeline(voice::LoweringState state,
                                                        std::optional<model::Fraction> default_measure_duration,
                                                        bool single_voice,
                                                        std::vector<diagnostic::Diagnostic>& diagnostics);

}  // namespace orvik_core::lower::timeline
