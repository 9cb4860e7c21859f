// Tempo words written into every part: which part keeps them when the parts are engraved together.
#pragma once

#include <string_view>

#include "stavel/layout/prepare/prepared_score.h"
#include "stavel/model/score.h"

namespace stavel_layout::placed {

/// Whether a text names a tempo or a change of tempo ("poco rit.", "a tempo", "Allegro"): one of its alphabetic
/// pieces, lower-cased, is a word of the tempo vocabulary.
[[nodiscard]] bool is_tempo_text(std::string_view text);

/// For every tempo word that parts carry at nearly the same time of one measure (onsets at most a quarter apart,
/// chained), the lowest of those parts, which keeps the word. Words that start a line of dashes on their own side
/// stay in every part and have no entry.
[[nodiscard]] prepare::WordOwners score_wide_word_owners(const stavel_model::score::Score& score);

}  // namespace stavel_layout::placed
