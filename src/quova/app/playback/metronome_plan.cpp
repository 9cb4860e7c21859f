#include "quova/app/playback/metronome_plan.h"

#include <algorithm>
#include <limits>

#include "stavel/document/document.h"

namespace quova_app_playback {

namespace {

using quova_audio::metronome::ClickMeasure;
using quova_audio::metronome::MeterPattern;
using stavel_model::ratio::Ratio;

/// The click voice counts beats in 16 bits.
constexpr std::uint64_t kClickCapacity = 65'535;

double to_double(const Ratio& value) {
    return static_cast<double>(value.num) / static_cast<double>(value.den);
}

base::Result<MeterPattern, std::string_view> click_meter(const stavel_model::music::TimeSignature& signature) {
    const auto* measured = std::get_if<stavel_model::music::MeasuredTime>(&signature.form);
    if (measured == nullptr) {
        return base::fail(std::string_view("native measure is unmetered"));
    }
    if (measured->components.empty()) {
        return base::fail(std::string_view("native meter has no beat components"));
    }
    const std::uint32_t denominator = measured->components.front().beat_type;
    std::uint64_t numerator = 0;
    for (const auto& component : measured->components) {
        if (component.beat_type != denominator) {
            return base::fail(std::string_view("native meter has mixed beat denominators"));
        }
        for (std::uint32_t beats : component.beats) {
            numerator += beats;
            if (numerator > std::numeric_limits<std::uint32_t>::max() || numerator > kClickCapacity) {
                return base::fail(std::string_view("native meter numerator exceeds click capacity"));
            }
        }
    }
    if (denominator > kClickCapacity) {
        return base::fail(std::string_view("native meter denominator exceeds click capacity"));
    }
    return MeterPattern{static_cast<std::uint16_t>(numerator), static_cast<std::uint16_t>(denominator)};
}

}  // namespace

base::Result<ProjectedMetronomePlan, std::string> project_native_metronome_plan(std::string_view musicxml) {
    auto document = stavel_document::Document::parse_str(musicxml);
    if (!document) {
        return base::fail(document.error().message());
    }
    auto plan = document->compile_performance({});
    if (!plan) {
        return base::fail(plan.error().message());
    }
    const auto& points = plan->meter_points;
    std::vector<ClickMeasure> measures;
    measures.reserve(plan->occurrences.size());
    for (const auto& occurrence : plan->occurrences) {
        // The last meter point at or before the measure's start governs it.
        const auto* after = std::upper_bound(points.begin(), points.end(), occurrence.start,
                                             [](const Ratio& at, const auto& point) { return at < point.qstamp; });
        if (after == points.begin()) {
            return base::fail(std::string("native measure has no governing meter"));
        }
        const auto& governing = *(after - 1);
        if (after != points.end() && after->qstamp < occurrence.end) {
            return base::fail(std::string("native meter changes inside a measure"));
        }
        auto meter = click_meter(governing.time_signature);
        if (!meter) {
            return base::fail(std::string(meter.error()));
        }
        measures.push_back(ClickMeasure{*meter, to_double(occurrence.start), to_double(occurrence.end)});
    }
    auto prepared = quova_audio::metronome::ClickPlan::prepare(measures);
    if (!prepared) {
        return base::fail(prepared.error().message());
    }
    return ProjectedMetronomePlan{std::move(*prepared),
                                  std::make_shared<const std::vector<ClickMeasure>>(std::move(measures))};
}

}  // namespace quova_app_playback
