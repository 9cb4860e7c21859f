// Small score documents built by hand for the projection and sync tests.
#pragma once

#include <initializer_list>
#include <string>

#include "quova/score/document.h"

namespace quova_score_tests {

namespace doc = quova_score::document;
namespace ev = quova_score::event;

// One event in shorthand. The start counts from the beginning of the score, not of the measure, so
// measure 2 in 3/4 starts at 2880; nothing here checks that measure and start agree.
struct EventSpec {
    std::uint64_t measure;
    std::uint64_t start;
    std::uint64_t duration;
    ev::ScoreEventKind kind = ev::Note{60, 90};
};

/// A voice with ids following the document's scheme; event ids are given by the caller's running counter.
inline doc::Voice voice(quova_score::ids::StaffId staff, std::uint64_t position, std::uint64_t& next_event,
                        std::initializer_list<EventSpec> events) {
    doc::Voice out{quova_score::ids::voice_id(staff, position), "Voice", {}};
    for (const EventSpec& spec : events) {
        // The counter is left at the next unused id, so voices built one after another get
        // distinct event ids.
        out.events.push_back({quova_score::ids::EventId{next_event++}, quova_score::ids::MeasureId{spec.measure},
                              spec.start, spec.duration, spec.kind});
    }
    return out;
}

inline doc::ScoreDocument document_with_meter(std::uint8_t numerator, std::uint8_t denominator) {
    doc::ScoreDocument document;
    document.tempo_marks = {{0, 120}};
    document.meter_marks = {{0, numerator, denominator}};
    document.key_marks = {{0, "C"}};
    return document;
}

// Ids count from 1. Use the returned reference before adding another part, as the list may move
// its elements when it grows.
inline doc::Part& add_part(doc::ScoreDocument& document, std::string name) {
    const quova_score::ids::PartId id{document.parts.size() + 1};
    document.parts.push_back({id, name, name, {}});
    return document.parts.back();
}

// The staff's position is the size before insertion, so part 1 gets staff 101 first and then 102.
inline doc::Staff& add_staff(doc::Part& part) {
    part.staves.push_back({quova_score::ids::staff_id(part.id, part.staves.size()), "Staff", {}, {}});
    return part.staves.back();
}

}  // namespace quova_score_tests
