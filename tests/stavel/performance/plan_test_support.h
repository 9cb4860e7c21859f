// Compiling a few bars into a plan, and reading what the plan holds.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "musicxml_fixture.h"
#include "stavel/performance/plan/compile.h"

namespace stavel_performance::testing {

// A failed compile is recorded as a non-fatal test failure and an empty plan comes back, so the
// calling test keeps running. Callers that index into the plan must check its sizes first.
inline plan::PerformancePlan compiled(const stavel_model::score::Score& score,
                                      const options::PerformanceOptions& options = {}) {
    auto result = plan::compile_performance(score, {}, options);
    // The error text is read only when no value is held; with a value, the conditional streams an
    // empty string and `error()` is not called.
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().message());
    return result ? std::move(*result) : plan::PerformancePlan{};
}

// The mirror of `compiled`: an unexpected success is recorded as a failure and a default error is
// returned, because `error()` may not be called on a result that holds a plan.
inline options::PerformanceCompileError compile_failure(const stavel_model::score::Score& score,
                                                        const options::PerformanceOptions& options) {
    auto result = plan::compile_performance(score, {}, options);
    EXPECT_FALSE(result.has_value());
    return result ? options::PerformanceCompileError{} : result.error();
}

/// A C4 (or another step) lasting `quarters` with `extra` children after its duration and `notations`.
inline std::string note_xml(int quarters, std::string_view extra = "", std::string_view notations = "",
                            std::string_view step = "C") {
    // Indexed by length in quarters. Entry 0 is a filler that the clamp to 1..4 never reaches, and
    // a length of 3 shares `half` with 2, since the dot is added later. Above 4 the type stays
    // `whole` while the duration keeps the number given.
    static constexpr std::string_view kTypes[] = {"", "quarter", "half", "half", "whole"};
    // `extra` goes between duration and type because MusicXML fixes the order of a note's
    // children, and `tie` belongs there.
    std::string xml = "<note><pitch><step>" + std::string(step) + "</step><octave>4</octave></pitch><duration>" +
                      std::to_string(quarters) + "</duration>" + std::string(extra) + "<type>" +
                      std::string(kTypes[std::clamp(quarters, 1, 4)]) + "</type>";
    if (quarters == 3) {
        xml += "<dot/>";
    }
    if (!notations.empty()) {
        xml += "<notations>" + std::string(notations) + "</notations>";
    }
    return xml + "</note>";
}

// MusicXML writes a tie twice, `tie` for the sound and `tied` for the notation, so both go in.
inline std::string tie_start() {
    return note_xml(4, "<tie type=\"start\"/>", "<tied type=\"start\"/>");
}
inline std::string tie_stop() {
    return note_xml(4, "<tie type=\"stop\"/>", "<tied type=\"stop\"/>");
}

inline Bar bar_of(std::string notes, std::string before = "") {
    Bar bar;
    bar.notes = std::move(notes);
    bar.before = std::move(before);
    return bar;
}

inline std::string direction(std::string_view types, std::string_view sound = "") {
    std::string xml = "<direction><direction-type>" + std::string(types) + "</direction-type>";
    if (!sound.empty()) {
        xml += "<sound " + std::string(sound) + "/>";
    }
    return xml + "</direction>";
}

inline std::string metronome(int per_minute) {
    return direction("<metronome><beat-unit>quarter</beat-unit><per-minute>" + std::to_string(per_minute) +
                     "</per-minute></metronome>");
}

// Matches keep their order in the plan, so a test can index them; `Kind` must be one of the
// variant's alternatives.
template <class Kind>
std::vector<PerformanceDiagnostic> findings_of(const plan::PerformancePlan& plan) {
    std::vector<PerformanceDiagnostic> found;
    std::ranges::copy_if(plan.diagnostics, std::back_inserter(found),
                         [](const PerformanceDiagnostic& d) { return std::holds_alternative<Kind>(d.kind); });
    return found;
}

template <class Kind>
std::vector<plan::PerformedControl> controls_of(const plan::PerformancePlan& plan) {
    std::vector<plan::PerformedControl> found;
    std::ranges::copy_if(plan.controls, std::back_inserter(found),
                         [](const plan::PerformedControl& c) { return std::holds_alternative<Kind>(c.kind); });
    return found;
}

/// (start, end) of every note, in quarter notes.
inline std::vector<std::pair<stavel_model::ratio::Ratio, stavel_model::ratio::Ratio>> spans_of(
    const plan::PerformancePlan& plan) {
    std::vector<std::pair<stavel_model::ratio::Ratio, stavel_model::ratio::Ratio>> spans;
    for (const plan::PerformedNote& note : plan.notes) {
        spans.emplace_back(note.start, note.end);
    }
    return spans;
}

}  // namespace stavel_performance::testing
