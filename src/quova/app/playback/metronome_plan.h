// The metronome's plan of a compiled score: each measure in playing order with its meter and its span in quarter
// notes, prepared for the click voice, or a sentence saying why no plan can be made.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "quova/audio/metronome.h"

namespace quova_app_playback {

struct ProjectedMetronomePlan {
    quova_audio::metronome::ClickPlan plan;
    std::shared_ptr<const std::vector<quova_audio::metronome::ClickMeasure>> measures;
};

/// From a MusicXML text: its performance's measures, each under the meter in force at its start.
[[nodiscard]] base::Result<ProjectedMetronomePlan, std::string> project_native_metronome_plan(
    std::string_view musicxml);

}  // namespace quova_app_playback
