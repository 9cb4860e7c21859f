/*
 * Builds the metronome's click plan from a score, either from the document's events and meter
 * marks or by compiling MusicXML into a performance. Both paths walk the measures, find the last
 * meter at or before each start, refuse a measure in which the meter changes, and hand the
 * finished list to the click plan's prepare step. Positions end up in quarter notes, from ticks on
 * one path and from ratios on the other. The first failure ends the projection with a reason, so a
 * partial plan is never returned.
 */
#include "quova/app/playback/metronome_plan.h"

#include <algorithm>
#include <limits>
#include <map>
#include <utility>

#include "base/overloaded.h"

#include "stavel/document/document.h"

namespace quova_app_playback {

namespace {

using quova_audio::metronome::ClickMeasure;
using quova_audio::metronome::MeterPattern;
using stavel_model::ratio::Ratio;

/// The click voice counts beats in 16 bits.
constexpr std::uint64_t kClickCapacity = 65'535;

// Within each measure the ratios are compared exactly first and rounded only here, for the click
// plan: 3/2 becomes 1.5.
double to_double(const Ratio& value) {
    return static_cast<double>(value.num) / static_cast<double>(value.den);
}

// Folds a time signature into one numerator over one denominator by adding the beats of its
// components. Beats of 3 and 2 over 8 give 5/8, while 2/4 joined with 3/8 is refused because the
// denominators differ.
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
            // Tested after each addition: the sum is at most 65,535 before another 32-bit count is
            // added, so the 64-bit total cannot wrap and the cast to 16 bits below loses nothing.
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

/// The score document counts 960 ticks to a quarter note.
constexpr double kTicksPerQuarter = 960.0;

/// One measure as the score authors it: from its earliest sounding event to the latest end of one.
struct AuthoredMeasureRange {
    std::uint64_t measure = 0;
    std::uint64_t start = 0;
    // Exclusive: an event at tick 960 lasting 960 ticks gives 1920.
    std::uint64_t end = 0;
};

// Merges the events of all parts, staves and voices into one span per measure. Events over 0 to
// 960 in one voice and 480 to 1920 in another give 0 to 1920.
std::vector<AuthoredMeasureRange> authored_ranges(const quova_score::document::ScoreDocument& score) {
    std::map<std::uint64_t, std::pair<std::uint64_t, std::uint64_t>> by_measure;
    for (const auto& part : score.parts) {
        for (const auto& staff : part.staves) {
            for (const auto& voice : staff.voices) {
                for (const auto& event : voice.events) {
                    // An event without length covers no time. Counting it could shift a bound or
                    // produce a measure whose start equals its end.
                    if (event.duration == 0) {
                        continue;
                    }
                    const std::uint64_t end = event.start + event.duration;
                    // The first event of a measure sets both bounds; for later ones the existing
                    // entry is left in place and only widened.
                    auto [at, fresh] = by_measure.try_emplace(event.measure.value, event.start, end);
                    if (!fresh) {
                        at->second.first = std::min(at->second.first, event.start);
                        at->second.second = std::max(at->second.second, end);
                    }
                }
            }
        }
    }
    std::vector<AuthoredMeasureRange> ranges;
    ranges.reserve(by_measure.size());
    for (const auto& [measure, span] : by_measure) {
        ranges.push_back({measure, span.first, span.second});
    }
    // The map is ordered by measure number, which need not follow time, yet the projection takes
    // each measure's end from the next one's start. Equal starts fall back to the measure number,
    // so the order is fixed.
    std::sort(ranges.begin(), ranges.end(), [](const AuthoredMeasureRange& a, const AuthoredMeasureRange& b) {
        return std::pair(a.start, a.measure) < std::pair(b.start, b.measure);
    });
    return ranges;
}

std::string tick_text(std::uint64_t value) {
    return std::to_string(value);
}

}  // namespace

std::string MetronomePlanUnavailable::message() const {
    using U = MetronomePlanUnavailable;
    // There is no catch-all handler, so a new kind of reason does not compile until it has its own
    // text.
    return std::visit(
        base::overloaded{
            [](const U::ClickPlanRejected& r) { return "audio click plan rejected: " + r.error.message(); },
            [](const U::NoAuthoredMeasures&) { return std::string("the score has no authored measure ranges"); },
            [](const U::InvalidAuthoredBounds& r) {
                return "measure " + tick_text(r.measure) + " has invalid authored bounds " + tick_text(r.start) + ".." +
                       tick_text(r.end);
            },
            [](const U::SharedStartTick& r) {
                return "measures " + tick_text(r.measure) + " and " + tick_text(r.next_measure) +
                       " share the authored start tick " + tick_text(r.tick);
            },
            [](const U::NoGoverningMeter& r) {
                return "measure " + tick_text(r.measure) + " at tick " + tick_text(r.tick) +
                       " has no governing score meter";
            },
            [](const U::MeterChangeInsideMeasure& r) {
                return "score meter changes at tick " + tick_text(r.tick) + " inside measure " + tick_text(r.measure);
            },
        },
        reason);
}

base::Result<ProjectedMetronomePlan, MetronomePlanUnavailable> try_project_metronome_plan(
    const quova_score::document::ScoreDocument& score) {
    using U = MetronomePlanUnavailable;
    const auto ranges = authored_ranges(score);
    if (ranges.empty()) {
        return base::fail(U{U::NoAuthoredMeasures{}});
    }
    // Marks at one tick keep their list order, so the later one in the document governs.
    std::vector<quova_score::document::MeterMark> marks = score.meter_marks;
    std::stable_sort(marks.begin(), marks.end(), [](const auto& a, const auto& b) { return a.tick < b.tick; });
    std::vector<ClickMeasure> measures;
    measures.reserve(ranges.size());
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const auto& range = ranges[i];
        const bool has_next = i + 1 < ranges.size();
        // A measure lasts until the next one begins; only the last ends where its own events end.
        const std::uint64_t start = range.start;
        // Events over ticks 0 to 2880 with a next measure at 3840 give a measure from 0 to 3840,
        // which leaves no gap between the two.
        const std::uint64_t end = has_next ? ranges[i + 1].start : range.end;
        // The starts are sorted, so this can only mean equal ones, which would leave the first
        // measure without length. Past this test, the bounds check below can fail only for the
        // last measure.
        if (has_next && start >= ranges[i + 1].start) {
            return base::fail(U{U::SharedStartTick{range.measure, ranges[i + 1].measure, start}});
        }
        if (start >= end) {
            return base::fail(U{U::InvalidAuthoredBounds{range.measure, start, end}});
        }
        // Finds the first mark past the start, so the mark before it governs, and one exactly on
        // the start counts. With marks at 0 and 3840, a measure starting at 3840 takes the second.
        const auto after = std::upper_bound(marks.begin(), marks.end(), start,
                                            [](std::uint64_t tick, const auto& mark) { return tick < mark.tick; });
        // A mark at the end tick belongs to the next measure, hence the strict comparison. As this
        // runs before the test for a missing meter, a measure that begins ahead of the first mark
        // and contains it is reported as a meter change.
        if (after != marks.end() && after->tick < end) {
            return base::fail(U{U::MeterChangeInsideMeasure{range.measure, after->tick}});
        }
        // Also covers an empty mark list; past this point there is a mark before the found
        // position to step back to.
        if (after == marks.begin()) {
            return base::fail(U{U::NoGoverningMeter{range.measure, start}});
        }
        const auto& governing = *(after - 1);
        // Ticks become quarter positions: 3840 to 7680 turns into 4.0 to 8.0.
        measures.push_back(ClickMeasure{MeterPattern{governing.numerator, governing.denominator},
                                        static_cast<double>(start) / kTicksPerQuarter,
                                        static_cast<double>(end) / kTicksPerQuarter});
    }
    auto prepared = quova_audio::metronome::ClickPlan::prepare(measures);
    if (!prepared) {
        return base::fail(U{U::ClickPlanRejected{prepared.error()}});
    }
    return ProjectedMetronomePlan{std::move(*prepared),
                                  std::make_shared<const std::vector<ClickMeasure>>(std::move(measures))};
}

base::Result<ProjectedMetronomePlan, std::string> project_typed_metronome_plan(
    const quova_score::document::ScoreDocument& score) {
    // Only the text of the reason survives here; a caller that must tell the cases apart needs the
    // typed result.
    auto plan = try_project_metronome_plan(score);
    if (!plan) {
        return base::fail(plan.error().message());
    }
    return std::move(*plan);
}

base::Result<ProjectedMetronomePlan, std::string> project_native_metronome_plan(std::string_view musicxml) {
    auto document = stavel_document::Document::parse_str(musicxml);
    if (!document) {
        return base::fail(document.error().message());
    }
    auto plan = document->compile_performance({});
    if (!plan) {
        return base::fail(plan.error().message());
    }
    // The binary search below relies on these points being in ascending order; they are used as
    // the compiled performance gives them, without a sort.
    const auto& points = plan->meter_points;
    std::vector<ClickMeasure> measures;
    measures.reserve(plan->occurrences.size());
    for (const auto& occurrence : plan->occurrences) {
        // The last meter point at or before the measure's start governs it.
        const auto* after = std::upper_bound(points.begin(), points.end(), occurrence.start,
                                             [](const Ratio& at, const auto& point) { return at < point.qstamp; });
        // Here the missing meter is tested first, unlike on the document path, so a measure that
        // starts before the first point gets this message even when that point falls inside it.
        if (after == points.begin()) {
            return base::fail(std::string("native measure has no governing meter"));
        }
        const auto& governing = *(after - 1);
        // A point exactly at the measure's end is not inside it: with an end of 4/1, a point at
        // 4/1 passes and one at 7/2 is refused.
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
