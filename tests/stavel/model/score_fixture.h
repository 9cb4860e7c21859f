// Small builders for hand-made scores in the model's tests.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "stavel/model/score.h"

namespace stavel_model::testing {

using ratio::Ratio;
using score::Event;
using score::EventKind;
using score::Measure;
using score::Note;
using score::Part;

/// A pitched note of the given length in whole notes.
inline Note note(Ratio length = Ratio(1, 4), music::Step step = music::Step::C, std::int8_t octave = 4) {
    Note result;
    result.pitch = music::Pitch{step, Ratio(), octave};
    result.duration = length;
    // The written base is a quarter whatever the length, so a test that depends on the written
    // value must set it itself.
    result.written.base = music::NoteBase::Quarter;
    return result;
}

// A grace note takes no time in the measure: its kind is Grace and its duration is zero.
inline Note grace(music::Step step = music::Step::C) {
    Note result = note(Ratio(), step);
    result.kind = score::note_kind::Grace{};
    return result;
}

inline Event at(EventKind kind, Ratio offset, std::uint8_t staff = 1, std::uint8_t voice = 1) {
    return Event{std::move(kind), offset, staff, voice};
}

/// Notes of one length one after the other from the measure start.
inline std::vector<Event> run(int count, Ratio length = Ratio(1, 4), std::uint8_t staff = 1, std::uint8_t voice = 1) {
    std::vector<Event> events;
    Ratio offset;
    for (int i = 0; i < count; ++i) {
        events.push_back(at(note(length), offset, staff, voice));
        // Offsets are added as exact ratios, so they do not drift: three quarter notes start at 0,
        // 1/4 and 1/2. A length of zero puts all the notes at the measure start, and a count of
        // zero gives an empty list.
        offset = offset + length;
    }
    return events;
}

inline Measure measure(std::string number, std::vector<Event> events) {
    Measure result;
    result.number = std::move(number);
    result.events = std::move(events);
    return result;
}

inline Part part(std::string id, std::vector<Measure> measures) {
    Part result;
    // The id is copied here and moved into the name on the next line. In the opposite order the id
    // would be read from a moved-from string.
    result.id = id;
    result.name = std::move(id);
    result.measures = std::move(measures);
    return result;
}

inline score::Score score_of(std::vector<Part> parts) {
    score::Score result;
    result.parts = std::move(parts);
    return result;
}

// Appends without sorting by offset, so events of the second list come last even when they start
// earlier. The first list is taken by value and the caller's copy stays as it was.
inline std::vector<Event> joined(std::vector<Event> first, const std::vector<Event>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

}  // namespace stavel_model::testing

namespace stavel_model::score {

inline std::string measure_text(const std::string& number) {
    return number;
}
// Together with the overload above, this lets the printer treat plain and optional measure numbers
// alike.
inline std::string measure_text(const std::optional<std::string>& number) {
    return number.value_or("none");
}

/// Readable failures: the variant index and its located fields.
inline void PrintTo(const ModelWarning& warning, std::ostream* out) {
    *out << "warning " << warning.index();
    // GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of
    // the warning types.
    std::visit(
        [out](const auto& found) {
            // Each field is printed only if the warning type has it. part_id is read without such
            // a test, so a warning type lacking it would not compile here.
            if constexpr (requires { found.code; }) {
                *out << " " << found.code;
            }
            // Only problem is tested for, but name and number are read too, so a type with the
            // first needs all three. The casts make small integers print as numbers, not
            // characters.
            if constexpr (requires { found.problem; }) {
                *out << " problem " << static_cast<int>(found.problem) << " " << found.name << " number "
                     << static_cast<int>(found.number);
            }
            *out << " part " << found.part_id;
            if constexpr (requires { found.measure_number; }) {
                *out << " measure " << measure_text(found.measure_number);
            }
            if constexpr (requires { found.staff; }) {
                *out << " staff " << static_cast<int>(found.staff) << " voice " << static_cast<int>(found.voice);
            }
            if constexpr (requires { found.occurrences; }) {
                *out << " x" << found.occurrences;
            }
        },
        warning);
}

}  // namespace stavel_model::score
