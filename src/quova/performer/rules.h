// The performance rules: how much each melody note stretches or shrinks in time, conserved over each phrase, and
// the per-note effects (velocity offsets in decibels, earlier or later onsets, shortened notes) that the rules,
// off-beat shaping, register, voicing and balance ask for.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

#include "quova/performer/expression.h"
#include "quova/performer/melody.h"
#include "quova/performer/options.h"
#include "quova/performer/phrase.h"

namespace quova_performer::rules {

/// Microseconds per quarter note in force at a MIDI tick.
using TempoLookup = std::function<std::uint32_t(std::uint64_t)>;

struct RuleInputs {
    std::span<const expression::PartExpression> parts;
    std::span<const melody::MelodyNote> melody;
    std::span<const phrase::Phrase> phrases;
    std::span<const phrase::Phrase> sub_phrases;
    std::span<const double> measure_starts;
    double last_measure_length = 4.0;
    TempoLookup tempo_at;
    double ticks_per_quarter = 480.0;
};

/// A stretch of score time played `stretch` times as long as written (0.6 to 1.6).
struct TempoSpan {
    double start = 0.0;
    double end = 0.0;
    double stretch = 1.0;
    friend bool operator==(const TempoSpan&, const TempoSpan&) = default;
};

struct NoteFx {
    std::optional<std::uint64_t> release;  // the tick the note should end at instead
    double velocity_db = 0.0;
    double balance_db = 0.0;
    std::int64_t onset_shift = 0;  // ticks; negative is earlier
    friend bool operator==(const NoteFx&, const NoteFx&) = default;
};

/// A score note by its part, onset tick (the score position rounded at the file's resolution) and MIDI key.
struct NoteKey {
    std::size_t part = 0;
    std::uint64_t tick = 0;
    std::uint8_t key = 0;
    friend auto operator<=>(const NoteKey&, const NoteKey&) = default;
};

struct RulePlan {
    std::vector<TempoSpan> tempo_spans;  // in melody order
    std::map<NoteKey, NoteFx> note_fx;

    /// 1 / stretch inside a span, 1 elsewhere; above 1 plays faster.
    [[nodiscard]] double tempo_scale_at(double t) const;
    /// The start and end of every span, in span order.
    [[nodiscard]] std::vector<double> breakpoints() const;
    [[nodiscard]] const NoteFx* fx(const NoteKey& key) const {
        auto it = note_fx.find(key);
        return it == note_fx.end() ? nullptr : &it->second;
    }
};

[[nodiscard]] RulePlan plan(const RuleInputs& inputs, const RuleWeights& weights);

/// A smooth, reproducible wander of the tempo: 1 + `amount_percent` / 100 times a blend of three seeded layers
/// of 4, 9 and 23 quarter notes.
[[nodiscard]] double drift_scale_at(std::uint64_t seed, double t, double amount_percent);

}  // namespace quova_performer::rules
