// Which of the score's notes the pianist plays, and in which order.
#pragma once

#include <cstddef>
#include <vector>

#include "quova/virtuoso/score/musicxml/document.h"

namespace quova_virtuoso::score::playable {

/// The playable notes as indices into the document's notes, by onset, graces furthest from their main note
/// first, higher pitches first. Numbers graces, merges tied notes, marks overlapping unisons, gives rests and
/// their fermatas to the notes before them, moves trill marks, shortens written-out trills and resolves slurs,
/// rewriting those fields of the document's notes, slurs and wavy lines.
[[nodiscard]] std::vector<std::size_t> playable_notes(musicxml::Document& document);

}  // namespace quova_virtuoso::score::playable
