// ABC tunes on their way to a MIDI file, for the export tests: the MusicXML the notation library writes for a tune,
// and the notes a MIDI file of that MusicXML strikes.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>

#include "base/midi_file.h"
#include "orvik/lower/lower_score.h"
#include "orvik/musicxml/write/write_musicxml.h"
#include "orvik/parse/document.h"
#include "stavel/midi/exporter/export.h"
#include "stavel/musicxml/parse.h"
#include "stavel/performance/plan/compile.h"

namespace stavel_midi::testing {

/// A note heard: when (ticks from the start) and which key.
using Heard = std::pair<std::int64_t, int>;

inline std::optional<std::string> musicxml_of_abc(const std::string& abc) {
    orvik_core::options::DiagnosticOptions options;
    options.accept_orvik_carriers = true;
    options.legacy_default = false;
    const auto parsed = orvik_core::parse::parse_document(abc, options);
    const auto lowered = orvik_core::lower_score(parsed.value);
    if (!lowered.value) {
        return std::nullopt;
    }
    return orvik_core::write_musicxml_with_options(*lowered.value, orvik_core::musicxml::WriterOptions{}).text;
}

struct Played {
    std::multiset<Heard> notes;
    std::uint16_t ticks_per_quarter = 480;
};

/// The notes struck by the MIDI file of a MusicXML score.
inline std::optional<Played> played(const std::string& xml) {
    const auto parsed = stavel_musicxml::parse_str(xml);
    if (!parsed) {
        return std::nullopt;
    }
    const auto plan = stavel_performance::plan::compile_performance(parsed->score, {}, {});
    if (!plan) {
        return std::nullopt;
    }
    const auto encoded = exporter::encode(*plan, exporter::MidiExportOptions{});
    if (!encoded) {
        return std::nullopt;
    }
    const auto file = base::read_midi_file(encoded->bytes);
    if (!file) {
        return std::nullopt;
    }
    Played result;
    if (const auto* metrical = std::get_if<base::MetricalTiming>(&file->timing)) {
        result.ticks_per_quarter = metrical->ticks_per_quarter;
    }
    for (const base::MidiTrack& track : file->tracks) {
        std::int64_t tick = 0;
        for (const base::MidiEvent& event : track.events) {
            tick += event.delta;
            if (const auto* on = std::get_if<base::NoteOn>(&event.message); on != nullptr && on->velocity > 0) {
                result.notes.emplace(tick, on->key);
            }
        }
    }
    return result;
}

}  // namespace stavel_midi::testing
