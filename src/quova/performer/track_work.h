// The working state of one humanising run and of the track it is reshaping, shared by the pipeline and the note
// shaping stages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <vector>

#include "base/midi_file.h"
#include "quova/performer/expression.h"
#include "quova/performer/options.h"
#include "quova/performer/pedalling.h"
#include "quova/performer/phrase.h"
#include "quova/performer/reference.h"
#include "quova/performer/rules.h"
#include "quova/performer/smf_tempo.h"

namespace quova_performer::shaping {

/// An event at its absolute tick. Ticks stay far below 2^63: a file's deltas add up to at most 2^52.
struct TimedEvent {
    std::int64_t tick = 0;
    base::MidiMessage message;
};

inline constexpr std::size_t kNoEvent = std::numeric_limits<std::size_t>::max();

/// A sounding note-on of the track: where its note-on and note-off events are in the track's event list, and
/// its onset tick, part and key as read.
struct NoteRef {
    std::size_t off = kNoEvent;
    std::size_t on = 0;
    std::int64_t tick = 0;
    std::size_t part = 0;
    std::uint8_t key = 0;

    [[nodiscard]] bool released() const { return off != kNoEvent; }
};

struct TrackWork {
    std::size_t index = 0;
    std::vector<TimedEvent> events;
    std::vector<NoteRef> notes;

    [[nodiscard]] std::int64_t& onset(const NoteRef& n) { return events[n.on].tick; }
    [[nodiscard]] std::int64_t& release(const NoteRef& n) { return events[n.off].tick; }
    [[nodiscard]] base::NoteOn& note_on(const NoteRef& n) { return std::get<base::NoteOn>(events[n.on].message); }
};

/// What one run derives once and every track reads.
struct RunContext {
    const HumanizeOptions* options = nullptr;
    double tpq = 480.0;
    double intensity = 0.0;
    double initial_bpm = 120.0;
    double rit_start = kInfinity;
    const expression::ScoreExpression* expression = nullptr;
    const rules::RulePlan* rules = nullptr;
    const phrase::PhraseLevels* phrases = nullptr;
    const reference::ReferencePlan* reference = nullptr;  // null without a usable reference
    /// How many of each queue's reference notes the tracks have taken so far; a note is taken once per run.
    std::map<rules::NoteKey, std::size_t>* reference_taken = nullptr;
    smf_tempo::TempoList new_tempo;                     // empty when the file keeps its own tempo
    std::map<std::int64_t, std::int64_t> onset_groups;  // every onset tick to the first tick of its group
    bool velocity_stage = false;
    bool dynamics_stage = false;

    [[nodiscard]] rules::NoteKey key_of(const NoteRef& n) const {
        return {n.part, static_cast<std::uint64_t>(n.tick), n.key};
    }
    [[nodiscard]] const rules::NoteFx* fx(const NoteRef& n) const { return rules->fx(key_of(n)); }
};

/// The offset of a score position in its measure; past the grid's last measure its length repeats.
[[nodiscard]] double measure_offset(const expression::ScoreExpression& expression, double q);

/// Whether the velocity stage reshapes note-ons at all under these options.
[[nodiscard]] bool velocity_stage_active(const HumanizeOptions& o, double intensity);

/// The groups of near-simultaneous onsets of the whole file, for micro-timing.
[[nodiscard]] std::map<std::int64_t, std::int64_t> onset_groups(std::span<const base::MidiTrack> tracks, double tpq);

/// The new velocity of a note-on as the track is scanned: dynamics, metric accent, jitter, rule and phrase
/// decibels, pulled towards by the intensity and softly kept inside 22 to 127. `counter` is the number of
/// note-ons before this one in the file.
[[nodiscard]] std::uint8_t shaped_velocity(const RunContext& run, const NoteRef& note, std::uint8_t velocity,
                                           std::uint64_t counter);

/// Onsets, releases and velocities of the track's notes, stage by stage: articulation, rule releases, swing,
/// micro-timing, rule onset shifts, reference notes, and releases moved before re-attacks of the same key.
void shape_notes(const RunContext& run, TrackWork& track);

}  // namespace quova_performer::shaping
