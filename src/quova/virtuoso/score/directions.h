// The dynamic and tempo words in force at each playable note: the governing absolute dynamic and tempo word, the
// relative marks acting on the note (wedges, cresc., rit., a tempo ...), the latest change and the time signature.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quova/virtuoso/score/musicxml/document.h"
#include "quova/virtuoso/score/words.h"

namespace quova_virtuoso::score::directions {

struct NoteDirections {
    std::vector<std::size_t> relative_dynamics;  // indices into the document's directions
    std::vector<std::size_t> relative_tempos;
    std::optional<std::string> dynamic_word;  // absent when the score has no absolute dynamic
    std::optional<std::string> tempo_word;    // absent when the score has no absolute tempo word
    double dynamic_position = 0.0;
    /// The governing tempo word's position, raised to that of any later relative dynamic acting on the note.
    double change_position = 0.0;
    std::int64_t numerator = 0;
    std::int64_t denominator = 0;

    friend bool operator==(const NoteDirections&, const NoteDirections&) = default;
};

/// Every direction of every measure in position order (stable); wedge stops take the kind of their start.
[[nodiscard]] std::vector<std::size_t> sorted_directions(musicxml::Document& document);

/// One `NoteDirections` per note index, in their order. Sets the ends of the relative marks, turns "fp"-like
/// dynamics into a loud direction followed by a "p" copy, and gives "tempo primo" words the first tempo word.
[[nodiscard]] std::vector<NoteDirections> apply_directions_to_notes(
    musicxml::Document& document, std::span<const std::size_t> notes, std::span<const std::size_t> sorted,
    std::span<const musicxml::TimeSignature> time_signatures);

/// The onsets where the tempo words change, and the last note's onset plus a tenth of a division.
[[nodiscard]] std::vector<double> tempo_change_positions(const musicxml::Document& document,
                                                         std::span<const std::size_t> notes,
                                                         std::span<const NoteDirections> directions);

/// The base text followed, for each direction, by a space and its words (or its kind when it is not words).
[[nodiscard]] std::string flatten_words(const musicxml::Document& document, const std::optional<std::string>& base,
                                        std::span<const std::size_t> indices);

/// Sorts the indices into those without and those with a comparative marker ("più", "meno", ...).
[[nodiscard]] std::pair<std::vector<std::size_t>, std::vector<std::size_t>> split_relative_words(
    std::span<const musicxml::Direction> directions, std::span<const std::size_t> indices);

/// The indices, in their order, whose direction's kind or words match the keyword list.
[[nodiscard]] std::vector<std::size_t> extract_by_keywords(const musicxml::Document& document,
                                                           std::span<const std::size_t> indices,
                                                           std::span<const std::string_view> keywords);

/// The keyword lists, in the order in which they are tried.
[[nodiscard]] std::span<const std::string_view> absolute_dynamic_keywords();
[[nodiscard]] std::span<const std::string_view> relative_dynamic_keywords();
[[nodiscard]] std::span<const std::string_view> absolute_tempo_keywords();
[[nodiscard]] std::span<const std::string_view> relative_tempo_keywords();
[[nodiscard]] std::span<const std::string_view> lasting_tempo_keywords();
[[nodiscard]] std::span<const std::string_view> tempo_primo_keywords();

}  // namespace quova_virtuoso::score::directions
