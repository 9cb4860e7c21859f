/*
 * Builds a score from MusicXML text by running the stages in a fixed order over one document. The
 * playable notes come first, because that step rewrites voices, durations and marks in the
 * document that later stages and the final copy read. Directions are then matched to those notes,
 * measure starts and beats are taken from the first part, and one output note is made per playable
 * note and its directions.
 */
#include "quova/virtuoso/score/score.h"

#include <algorithm>

#include "quova/virtuoso/score/playable.h"
#include "quova/virtuoso/score/positions.h"

namespace quova_virtuoso::score {

base::Result<Score, ScoreError> Score::parse(std::string_view text, std::span<const musicxml::PlayedMeasure> played) {
    musicxml::Document document = TRY(musicxml::Document::parse(text, played));
    const std::vector<std::size_t> playable = playable::playable_notes(document);
    // Playable notes are gathered from the parts' measures, so past this check there is at least
    // one part and parts.front() below is valid.
    if (playable.empty()) {
        return base::fail(unsupported("the score has no playable note"));
    }

    const std::vector<std::size_t> sorted = directions::sorted_directions(document);
    const std::vector<musicxml::TimeSignature> signatures = document.time_signatures();
    const auto note_directions = directions::apply_directions_to_notes(document, playable, sorted, signatures);

    Score score;
    for (const auto& measure : document.parts.front().measures) {
        score.measure_starts.push_back(measure.start);
    }
    // The last measure's length comes from note durations, so this sees the values after ties and
    // wavy lines were applied. It also sets implicit on measures in the document.
    score.beat_positions = TRY(positions::beat_positions(document, signatures));
    score.tempo_change_positions = directions::tempo_change_positions(document, playable, note_directions);
    // Entry n of both lists describes the same note; the smaller size keeps the indexing within
    // both.
    const std::size_t count = std::min(playable.size(), note_directions.size());
    score.notes.reserve(count);
    for (std::size_t n = 0; n < count; ++n) {
        score.notes.push_back(score_note(document, playable[n], note_directions[n]));
    }
    return score;
}

// Joins one note, as playable_notes left it, with the directions found for it. The voice therefore
// includes the part's offset, and the duration of a tied note covers its chain.
ScoreNote score_note(const musicxml::Document& document, std::size_t index,
                     const directions::NoteDirections& directions) {
    const musicxml::XmlNote& note = document.notes[index];
    ScoreNote out;
    out.dynamic_words = directions::flatten_words(document, directions.dynamic_word, directions.relative_dynamics);
    out.tempo_words = directions::flatten_words(document, directions.tempo_word, directions.relative_tempos);
    out.pitch = note.pitch.value_or(0);
    out.part_index = note.part_index;
    // Onset in quarters: a start of 24 with 8 divisions gives 3.0, while position below keeps the
    // raw 24.
    out.position_quarters = static_cast<double>(note.start) / static_cast<double>(note.divisions);
    out.position = note.start;
    out.duration = note.duration;
    out.divisions = note.divisions;
    out.start_seconds = note.start_seconds;
    out.duration_seconds = note.duration_seconds;
    out.tempo = note.tempo;
    out.voice = note.voice;
    out.staff = note.staff;
    out.measure = note.measure_index;
    out.grace_order = note.grace_order;
    out.grace_count = note.grace_count;
    out.following_rest = note.following_rest;
    out.abs_dynamic_position = directions.dynamic_position;
    out.recent_tempo_position = directions.change_position;
    out.time_numerator = directions.numerator;
    out.time_denominator = directions.denominator;
    out.is_grace = note.grace;
    out.preceded_by_grace = note.preceded_by_grace;
    out.overlapped = note.overlapped;
    out.followed_by_fermata_rest = note.followed_by_fermata_rest;
    out.trill = note.trill;
    out.tenuto = note.tenuto;
    out.accent = note.accent;
    out.staccato = note.staccato;
    out.fermata = note.fermata;
    out.arpeggiate = note.arpeggiate;
    out.strong_accent = note.strong_accent;
    out.cue = note.cue;
    out.grace_slash = note.grace_slash;
    out.slur_start = note.slur_start;
    out.slur_continue = note.slur_continue;
    out.slur_stop = note.slur_stop;
    out.beam_start = note.beam_begin;
    out.beam_continue = note.beam_continue;
    out.beam_stop = note.beam_end;
    return out;
}

}  // namespace quova_virtuoso::score
