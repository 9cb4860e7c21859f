/*
 * Turns the score's tempo marks and a list of measure lengths into start and end times in
 * milliseconds. The marks of all parts are first merged into one list, ordered by position and
 * with one mark for each. A single pass over the measures then uses up that list through an index
 * that only moves forward, while the tempo and the elapsed time carry over from measure to
 * measure.
 */
#include "stavel/layout/attributes/measure_timings.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include "stavel/model/duration.h"

namespace stavel_layout::attributes {

namespace {

using stavel_model::music::NoteBase;
using stavel_model::ratio::Ratio;
namespace score = stavel_model::score;

double as_double(const Ratio& value) {
    return static_cast<double>(value.num) / static_cast<double>(value.den);
}

// Milliseconds that `quarters` quarter notes take at the tempo.
double duration_ms(double bpm, NoteBase unit, double quarters) {
    // With a half note as the beat at 60 per minute, unit_quarters is 2 and one quarter lasts
    // 60000 / (60 * 2) = 500 ms.
    const double unit_quarters = as_double(stavel_model::music::undotted_value(unit)) * 4.0;
    return 60000.0 / (bpm * unit_quarters) * quarters;
}

}  // namespace

std::vector<TempoAnchor> tempo_anchors(const score::Score& score) {
    std::vector<TempoAnchor> anchors;
    for (const auto& part : score.parts) {
        for (std::size_t m = 0; m < part.measures.size(); ++m) {
            for (const auto& event : part.measures[m].events) {
                const auto* tempo = std::get_if<score::event::Tempo>(&event.kind);
                if (tempo != nullptr && std::isfinite(tempo->bpm) && tempo->bpm > 0.0) {
                    anchors.push_back({m, event.offset, tempo->bpm, tempo->beat_unit});
                }
            }
        }
    }
    // The sort has to be stable: marks at one position stay in the order they were collected, and
    // unique below keeps the first of them.
    std::ranges::stable_sort(anchors, [](const TempoAnchor& a, const TempoAnchor& b) {
        return a.measure != b.measure ? a.measure < b.measure : a.offset < b.offset;
    });
    const auto repeated = std::ranges::unique(anchors, [](const TempoAnchor& kept, const TempoAnchor& next) {
        return kept.measure == next.measure && kept.offset == next.offset;
    });
    anchors.erase(repeated.begin(), repeated.end());
    return anchors;
}

std::vector<MeasureTiming> measure_timings(const score::Score& score, std::span<const Ratio> measure_lengths,
                                           const style::LayoutStyle& style) {
    const std::vector<TempoAnchor> anchors = tempo_anchors(score);
    std::vector<MeasureTiming> timings;
    timings.reserve(measure_lengths.size());
    double bpm = style.default_bpm;
    NoteBase unit = NoteBase::Quarter;
    double time = 0.0;
    std::size_t next = 0;
    for (std::size_t measure = 0; measure < measure_lengths.size(); ++measure) {
        // A measure is never shorter than nothing.
        const double length = std::max(0.0, as_double(measure_lengths[measure]) * 4.0);
        const double start = time;
        double cursor = time;
        double quarters_done = 0.0;
        // Measures are visited from 0 without gaps and the marks are sorted, so no mark of an
        // earlier measure can be left at next and block the later ones.
        for (; next < anchors.size() && anchors[next].measure == measure; ++next) {
            // Each stretch is timed at the tempo before its mark. In a measure of 4 quarters at
            // 120 quarters per minute, a mark of 60 at offset 1/2 gives 2 * 500 + 2 * 1000 = 3000
            // ms.
            const double at = std::clamp(as_double(anchors[next].offset) * 4.0, 0.0, length);
            cursor += duration_ms(bpm, unit, at - quarters_done);
            bpm = anchors[next].bpm;
            unit = anchors[next].beat_unit;
            quarters_done = at;
        }
        const double end = cursor + duration_ms(bpm, unit, length - quarters_done);
        timings.emplace_back(start, end);
        time = end;
    }
    return timings;
}

}  // namespace stavel_layout::attributes
