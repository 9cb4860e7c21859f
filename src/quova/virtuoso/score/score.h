// The score the pianist performs: its playable notes in playing order, with the words, marks and grids that the
// network reads for each of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "quova/virtuoso/score/directions.h"
#include "quova/virtuoso/score/musicxml/document.h"
#include "quova/virtuoso/score/score_error.h"

namespace quova_virtuoso::score {

struct ScoreNote {
    std::string dynamic_words;  // the dynamic directions governing the note, flattened
    std::string tempo_words;    // the tempo directions governing the note, flattened
    std::int64_t pitch = 0;     // MIDI pitch; 0 when the note has none
    std::int64_t part_index = 0;
    double position_quarters = 0.0;
    std::int64_t position = 0;  // onset in divisions from the start of the unfolded score
    std::int64_t duration = 0;  // after tie merging and trill shortening
    std::int64_t divisions = 1;
    double start_seconds = 0.0;
    double duration_seconds = 0.0;
    double tempo = 120.0;    // quarter notes per minute
    std::int64_t voice = 1;  // the written voice plus ten times the part index
    std::int64_t staff = 1;
    std::int64_t measure = 1;      // ordinal of the measure within its part, from 1
    std::int64_t grace_order = 0;  // -1, -2, ... counted back from the main note
    std::int64_t grace_count = 0;
    std::int64_t following_rest = 0;
    double abs_dynamic_position = 0.0;
    double recent_tempo_position = 0.0;
    std::int64_t time_numerator = 0;
    std::int64_t time_denominator = 0;
    bool is_grace = false;
    bool preceded_by_grace = false;
    bool overlapped = false;
    bool followed_by_fermata_rest = false;
    bool trill = false;
    bool tenuto = false;
    bool accent = false;
    bool staccato = false;
    bool fermata = false;
    bool arpeggiate = false;
    bool strong_accent = false;
    bool cue = false;
    bool grace_slash = false;
    bool slur_start = false;
    bool slur_continue = false;
    bool slur_stop = false;
    bool beam_start = false;
    bool beam_continue = false;
    bool beam_stop = false;
};

struct Score {
    std::vector<ScoreNote> notes;              // never empty
    std::vector<std::int64_t> measure_starts;  // of the first part, in divisions
    std::vector<double> beat_positions;
    std::vector<double> tempo_change_positions;

    /// The score as the performance plays it: measures in the `played` order and lengths (see
    /// `musicxml::Document::parse`), or as the score's own repeats unfold when none are given.
    [[nodiscard]] static base::Result<Score, ScoreError> parse(std::string_view text,
                                                               std::span<const musicxml::PlayedMeasure> played = {});
};

[[nodiscard]] ScoreNote score_note(const musicxml::Document& document, std::size_t note,
                                   const directions::NoteDirections& directions);

}  // namespace quova_virtuoso::score
