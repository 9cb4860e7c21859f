// The metronome's plan of a compiled score: each measure in playing order with its meter and its span in quarter
// notes, prepared for the click voice, or a sentence saying why no plan can be made.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "quova/audio/metronome.h"
#include "quova/score/document.h"

namespace quova_app_playback {

struct ProjectedMetronomePlan {
    quova_audio::metronome::ClickPlan plan;
    std::shared_ptr<const std::vector<quova_audio::metronome::ClickMeasure>> measures;
};

/// Why a score document gives no metronome plan; measures by their number, positions in ticks (960 a quarter).
struct MetronomePlanUnavailable {
    struct ClickPlanRejected {
        quova_audio::metronome::ClickPlanError error;
    };
    struct NoAuthoredMeasures {};
    struct InvalidAuthoredBounds {
        std::uint64_t measure = 0;
        std::uint64_t start = 0;
        std::uint64_t end = 0;
    };
    struct SharedStartTick {
        std::uint64_t measure = 0;
        std::uint64_t next_measure = 0;
        std::uint64_t tick = 0;
    };
    struct NoGoverningMeter {
        std::uint64_t measure = 0;
        std::uint64_t tick = 0;
    };
    struct MeterChangeInsideMeasure {
        std::uint64_t measure = 0;
        std::uint64_t tick = 0;
    };
    std::variant<ClickPlanRejected, NoAuthoredMeasures, InvalidAuthoredBounds, SharedStartTick, NoGoverningMeter,
                 MeterChangeInsideMeasure>
        reason;
    [[nodiscard]] std::string message() const;
};

/// From a score document: each measure spans from its first sounding event to the next measure's first, the last
/// to its own last sounding end, under the meter mark in force at its start.
[[nodiscard]] base::Result<ProjectedMetronomePlan, MetronomePlanUnavailable> try_project_metronome_plan(
    const quova_score::document::ScoreDocument& score);
/// The same, a failure told as its sentence.
[[nodiscard]] base::Result<ProjectedMetronomePlan, std::string> project_typed_metronome_plan(
    const quova_score::document::ScoreDocument& score);

/// From a MusicXML text: its performance's measures, each under the meter in force at its start.
[[nodiscard]] base::Result<ProjectedMetronomePlan, std::string> project_native_metronome_plan(
    std::string_view musicxml);

}  // namespace quova_app_playback
