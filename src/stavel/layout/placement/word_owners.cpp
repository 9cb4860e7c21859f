/*
 * Decides which part keeps a tempo word that several parts carry. One walk over the score collects
 * each tempo word under its measure, side and trimmed text, and notes separately the words that
 * are extended by dashes. The occurrences of each key are then split into runs of close onsets,
 * and every onset in a run is given the run's lowest part. The dashed words are erased last,
 * because the runs are formed with them still included.
 */
#include "stavel/layout/placement/word_owners.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "base/text_case.h"
#include "base/unicode.h"
#include "base/utf8.h"

namespace stavel_layout::placed {

namespace {

namespace score = stavel_model::score;
namespace direction = stavel_model::score::direction;
using stavel_model::notation::Placement;
using stavel_model::ratio::Ratio;

// Entries must be lower case and purely alphabetic, because they are compared with lower-cased
// pieces cut at every character that is not a letter. The size has to grow with the list.
constexpr std::array<std::string_view, 35> kTempoVocabulary = {
    "rit",         "ritard", "ritardando",  "riten",   "ritenuto",   "rall",        "rallent",
    "rallentando", "accel",  "accelerando", "allarg",  "allargando", "string",      "stringendo",
    "mosso",       "tempo",  "istesso",     "grave",   "largo",      "larghetto",   "larghissimo",
    "lento",       "adagio", "adagietto",   "andante", "andantino",  "moderato",    "allegretto",
    "allegro",     "vivace", "vivacissimo", "vivo",    "presto",     "prestissimo", "sostenuto",
};

// Copies of one word whose onsets follow each other this closely belong to one tempo change.
const Ratio kRunGap(1, 4);

bool is_vocabulary_word(std::string_view piece) {
    // Two separators in a row, or one at the end as in "rit.", leave an empty piece.
    if (piece.empty()) {
        return false;
    }
    const std::string lowered = base::to_lowercase(piece);
    return std::find(kTempoVocabulary.begin(), kTempoVocabulary.end(), lowered) != kTempoVocabulary.end();
}

bool resolved_above(const std::optional<Placement>& own, const std::optional<Placement>& direction_placement) {
    const std::optional<Placement> placement = own ? own : direction_placement;
    // With neither placement given the optional is empty, which differs from `Below`, so the
    // default is above.
    return placement != Placement::Below;
}

// The text is compared as written apart from trimming, so "Rit." and "rit." are different words
// and never share an owner.
struct OccurrenceKey {
    std::size_t measure = 0;
    bool above = true;
    std::string text;
    friend auto operator<=>(const OccurrenceKey&, const OccurrenceKey&) = default;
};

struct Occurrence {
    // Must stay the first member: the default ordering then sorts by onset, which the search for
    // runs relies on.
    Ratio onset;
    std::size_t part = 0;
    friend auto operator<=>(const Occurrence&, const Occurrence&) = default;
};

struct Collected {
    std::map<OccurrenceKey, std::vector<Occurrence>> occurrences;
    std::set<prepare::WordOwnerKey> dashes_keys;

    void record(std::size_t measure, bool above, std::string_view text, const Ratio& onset, std::size_t part) {
        // The trimming has to match that of the dashes keys, or erasing those would miss the
        // entries made from here.
        occurrences[OccurrenceKey{measure, above, std::string(base::trim(text))}].push_back(Occurrence{onset, part});
    }
};

// Whether, after the words component at `index`, the direction starts a dashes line on the words' side before any
// further words: the dashes extend the word, so each part keeps its own copy.
bool starts_dashes_on_side(const score::DirectionMark& mark, std::size_t index, bool above) {
    for (std::size_t later = index + 1; later < mark.components.size(); ++later) {
        const auto& component = mark.components[later];
        // In a direction of "rit.", "a tempo" and then dashes, the line belongs to "a tempo", so
        // "rit." stops looking here.
        if (std::holds_alternative<direction::Words>(component)) {
            return false;
        }
        const auto* line = std::get_if<direction::Line>(&component);
        if (line != nullptr && std::holds_alternative<score::line_kind::Dashes>(line->kind) &&
            line->phase == stavel_model::notation::SpannerPhase::Start &&
            resolved_above(line->placement, mark.placement) == above) {
            return true;
        }
    }
    return false;
}

void collect_direction(const score::DirectionMark& mark, const score::Event& event, std::size_t measure,
                       std::size_t part, Collected& collected) {
    for (std::size_t index = 0; index < mark.components.size(); ++index) {
        const auto* words = std::get_if<direction::Words>(&mark.components[index]);
        // The score model keeps no scope flag on a direction, so every component answers to the vocabulary.
        if (words == nullptr || !is_tempo_text(words->text)) {
            continue;
        }
        const bool above = words->placement != Placement::Below;
        collected.record(measure, above, words->text, event.offset, part);
        if (starts_dashes_on_side(mark, index, above)) {
            collected.dashes_keys.insert(
                prepare::WordOwnerKey{measure, event.offset, above, std::string(base::trim(words->text))});
        }
    }
}

Collected collect_tempo_words(const score::Score& score) {
    Collected collected;
    for (std::size_t part = 0; part < score.parts.size(); ++part) {
        const auto& measures = score.parts[part].measures;
        for (std::size_t measure = 0; measure < measures.size(); ++measure) {
            for (const score::Event& event : measures[measure].events) {
                // Words reach the score either as events of their own or as components of a
                // direction; both end up in the same collection.
                if (const auto* words = std::get_if<score::event::Words>(&event.kind)) {
                    if (is_tempo_text(words->text)) {
                        collected.record(measure, words->above, words->text, event.offset, part);
                    }
                } else if (const auto* mark = std::get_if<score::DirectionMark>(&event.kind)) {
                    collect_direction(*mark, event, measure, part, collected);
                }
            }
        }
    }
    return collected;
}

void assign_run_owners(const OccurrenceKey& key, std::vector<Occurrence> list, prepare::WordOwners& owners) {
    std::sort(list.begin(), list.end());
    // Drops repeats of one onset in the same part; they would not change the owner.
    list.erase(std::unique(list.begin(), list.end()), list.end());
    std::size_t run_start = 0;
    while (run_start < list.size()) {
        std::size_t run_end = run_start + 1;
        // Measures the gap to the previous onset, not to the start of the run. Onsets 0, 1/4 and
        // 1/2 form one run, while 0, 1/4 and 3/4 split before 3/4.
        while (run_end < list.size() && list[run_end].onset - list[run_end - 1].onset <= kRunGap) {
            ++run_end;
        }
        std::size_t owner = list[run_start].part;
        for (std::size_t i = run_start; i < run_end; ++i) {
            // The lowest part need not come first in time: part 2 at onset 0 and part 0 at 1/4
            // give part 0 both entries.
            owner = std::min(owner, list[i].part);
        }
        for (std::size_t i = run_start; i < run_end; ++i) {
            // A word found in one part only gets that part as its owner, which later keeps it in
            // place.
            owners[prepare::WordOwnerKey{key.measure, list[i].onset, key.above, key.text}] = owner;
        }
        run_start = run_end;
    }
}

}  // namespace

bool is_tempo_text(std::string_view text) {
    std::size_t at = 0;
    std::size_t piece_start = 0;
    while (at < text.size()) {
        const base::Utf8Step step = base::decode_utf8(text, at);
        // Advances at least one byte, so the loop ends even if decoding reports a length of zero.
        const std::size_t next = at + std::max<std::size_t>(step.length, 1);
        if (!base::is_alphabetic(step.code_point)) {
            // "poco rit." first tests "poco" at the space, then "rit" at the full stop, and
            // returns true there.
            if (is_vocabulary_word(text.substr(piece_start, at - piece_start))) {
                return true;
            }
            piece_start = next;
        }
        at = next;
    }
    // The loop tests a piece only when a separator follows, so a last word such as "tempo" in "a
    // tempo" is tested here.
    return is_vocabulary_word(text.substr(piece_start));
}

prepare::WordOwners score_wide_word_owners(const score::Score& score) {
    Collected collected = collect_tempo_words(score);
    prepare::WordOwners owners;
    for (auto& [key, list] : collected.occurrences) {
        assign_run_owners(key, std::move(list), owners);
    }
    // The key names no part: dashes in one part free the copies at that same onset in all parts.
    // Other onsets of the run keep their entries.
    for (const auto& key : collected.dashes_keys) {
        owners.erase(key);
    }
    return owners;
}

}  // namespace stavel_layout::placed
