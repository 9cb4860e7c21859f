/*
 * Picks a built-in sound for a part from words in its route name and turns that sound into a
 * General MIDI program number. Both steps read constant tables, so a new sound needs a row in
 * kPrograms and, to be chosen by name, one in kRouteWords. A name that matches no word gets
 * Default, and a sound without a row gets program 0.
 */
#include "quova/audio/instrument.h"

#include <array>
#include <string>

namespace quova_audio::instrument {

namespace {

struct InstrumentWords {
    BundledInstrument instrument;
    std::array<std::string_view, 4> words;  // empty words are unused slots
};

// Row order decides when several words match: "Violin melody" becomes Flute, not Strings.
constexpr std::array<InstrumentWords, 3> kRouteWords{{
    {BundledInstrument::Flute, {"flute", "voice", "vocal", "melody"}},
    {BundledInstrument::Piano, {"piano", "", "", ""}},
    {BundledInstrument::Strings, {"violin", "viola", "cello", "string"}},
}};

struct InstrumentProgram {
    BundledInstrument instrument;
    std::uint8_t program;
};

constexpr std::array<InstrumentProgram, 4> kPrograms{{
    {BundledInstrument::Default, 0},
    {BundledInstrument::Flute, 73},
    {BundledInstrument::Piano, 0},
    {BundledInstrument::Strings, 48},
}};

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

std::uint8_t general_midi_program(BundledInstrument instrument) {
    for (const InstrumentProgram& row : kPrograms) {
        if (row.instrument == instrument) {
            return row.program;
        }
    }
    return 0;
}

BundledInstrument bundled_instrument_from_route(std::string_view route_name) {
    while (!route_name.empty() && is_space(route_name.front())) {
        route_name.remove_prefix(1);
    }
    while (!route_name.empty() && is_space(route_name.back())) {
        route_name.remove_suffix(1);
    }
    std::string name(route_name);
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    for (const InstrumentWords& row : kRouteWords) {
        for (std::string_view word : row.words) {
            // Matches inside longer words, so "Cellos" gives Strings. Unused slots must be skipped
            // because an empty word is found in any string: without the test, every name that got
            // as far as the Piano row would become Piano.
            if (!word.empty() && name.find(word) != std::string::npos) {
                return row.instrument;
            }
        }
    }
    return BundledInstrument::Default;
}

std::vector<AssignmentEntry> InstrumentAssignments::entries() const {
    std::vector<AssignmentEntry> out;
    out.reserve(assignments.size());
    for (const InstrumentAssignment& assignment : assignments) {
        out.push_back({assignment.part_key, general_midi_program(assignment.instrument)});
    }
    return out;
}

}  // namespace quova_audio::instrument
