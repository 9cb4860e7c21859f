#include "stavel/performance/navigation/measure_lengths.h"

#include <algorithm>
#include <variant>

#include "base/checked.h"
#include "stavel/model/heard_extent.h"
#include "stavel/model/time.h"
#include "stavel/performance/diagnostic_code.h"
#include "stavel/performance/navigation/metadata.h"

namespace stavel_performance::navigation {

namespace score = stavel_model::score;
using stavel_model::music::TimeSignature;
using stavel_model::ratio::Ratio;

namespace {

const score::Measure* measure_of(const score::Part& part, std::uint32_t measure) {
    return measure < part.measures.size() ? &part.measures[measure] : nullptr;
}

bool is_sounding(const score::Event& event) {
    return std::holds_alternative<score::Note>(event.kind) || std::holds_alternative<score::event::Chord>(event.kind);
}

/// The time signatures of the first part that writes one in this measure, in turn; those away from the measure's
/// start are ignored.
void follow_time_signatures(const std::vector<score::Part>& parts, std::uint32_t measure, TimeSignature& running) {
    for (const score::Part& part : parts) {
        const score::Measure* written = measure_of(part, measure);
        if (written == nullptr) {
            continue;
        }
        bool decides = false;
        for (const score::Event& event : written->events) {
            const auto* time = std::get_if<TimeSignature>(&event.kind);
            if (time == nullptr) {
                continue;
            }
            decides = true;
            if (event.offset == Ratio()) {
                running = *time;
            }
        }
        if (decides) {
            return;
        }
    }
}

/// The first part's implicit flag; every part that differs is reported.
bool implicit_flag(const std::vector<score::Part>& parts, std::uint32_t measure, NavigationDiagnostics& diagnostics) {
    std::optional<std::pair<std::uint32_t, bool>> first;
    for (std::uint32_t p = 0; p < parts.size(); ++p) {
        const score::Measure* written = measure_of(parts[p], measure);
        if (written == nullptr) {
            continue;
        }
        if (!first) {
            first = {p, written->implicit};
        } else if (written->implicit != first->second) {
            diagnostics.push(
                diagnostic::ImplicitMeasureConflict{measure, first->first, p, first->second, written->implicit},
                DiagnosticCode::with_index(diagnostic_code::kRetainedPart, first->first));
        }
    }
    return first && first->second;
}

void report_invalid_length(std::uint32_t measure, NavigationDiagnostics& diagnostics) {
    diagnostics.push(diagnostic::InvalidMeasureLength{measure},
                     DiagnosticCode::with_length(diagnostic_code::kMeasureLength, Ratio(4, 1)));
}

/// The length in whole notes before conversion.
Ratio written_length(const std::vector<score::Part>& parts, std::uint32_t measure, const TimeSignature& running,
                     bool implicit, NavigationDiagnostics& diagnostics) {
    const std::optional<Ratio> nominal = running.measure_ratio();
    // A measure rest fills whatever length the other voices give the measure, so it decides the length only where
    // nothing else is written.
    const Ratio heard = score::heard_extent(parts, measure);
    if (implicit || !nominal) {
        // A measure that is as long as its content; an empty one would have no length at all, which no occurrence
        // may have, so it falls back like an invalid length.
        const Ratio extent = heard > Ratio() ? heard : content_extent(parts, measure);
        if (extent > Ratio()) {
            return extent;
        }
        report_invalid_length(measure, diagnostics);
        return Ratio(1, 1);
    }
    if (*nominal <= Ratio()) {
        report_invalid_length(measure, diagnostics);
        return Ratio(1, 1);
    }
    const std::optional<Ratio> spilled = spilled_onset_extent(parts, measure, *nominal);
    if (spilled && *spilled > *nominal) {
        const auto extent_quarters = stavel_model::time::whole_notes_to_qstamps(*spilled);
        diagnostics.push(
            diagnostic::MeasureContentOverflow{measure, *nominal, *spilled},
            DiagnosticCode::with_length(diagnostic_code::kMeasureLength, extent_quarters.value_or(Ratio())));
        return *spilled;
    }
    // A measure lasts as long as what is written in it: one that is short in every part (the half bar before a
    // repeat, a pickup between strains) is heard at its written length, never padded with silence. An empty
    // measure, or one of measure rests only, is a bar of rest and keeps its meter.
    if (heard > Ratio() && heard < *nominal) {
        return heard;
    }
    return *nominal;
}

}  // namespace

Ratio content_extent(const std::vector<score::Part>& parts, std::uint32_t measure) {
    Ratio extent;
    for (const score::Part& part : parts) {
        if (const score::Measure* written = measure_of(part, measure)) {
            for (const score::Event& event : written->events) {
                extent = std::max(extent, event.offset + score::rhythmic_duration(event));
            }
        }
    }
    return extent;
}

std::optional<Ratio> spilled_onset_extent(const std::vector<score::Part>& parts, std::uint32_t measure,
                                          Ratio threshold) {
    std::optional<Ratio> extent;
    for (const score::Part& part : parts) {
        if (const score::Measure* written = measure_of(part, measure)) {
            for (const score::Event& event : written->events) {
                if (is_sounding(event) && event.offset >= threshold) {
                    const Ratio end = event.offset + score::rhythmic_duration(event);
                    extent = extent ? std::max(*extent, end) : end;
                }
            }
        }
    }
    return extent;
}

MeasureLengths collect_measure_lengths(const score::Score& score, NavigationDiagnostics& diagnostics) {
    const auto count = base::saturating_cast<std::uint32_t>(score.measure_count());
    MeasureLengths lengths;
    lengths.quarter_notes.reserve(count);
    lengths.whole_notes.reserve(count);
    TimeSignature running = TimeSignature::simple(4, 4);
    for (std::uint32_t m = 0; m < count; ++m) {
        follow_time_signatures(score.parts, m, running);
        const bool implicit = implicit_flag(score.parts, m, diagnostics);
        Ratio whole = written_length(score.parts, m, running, implicit, diagnostics);
        auto quarters = stavel_model::time::whole_notes_to_qstamps(whole);
        if (!quarters) {
            report_invalid_length(m, diagnostics);
            whole = Ratio(1, 1);
            quarters = Ratio(4, 1);
        }
        lengths.whole_notes.push_back(whole);
        lengths.quarter_notes.push_back(*quarters);
    }
    return lengths;
}

}  // namespace stavel_performance::navigation
