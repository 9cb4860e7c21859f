// Which accidental a note shows. Within one measure an accidental is shown once per staff position and repeated only
// when the alteration changes; a written accidental is always kept, and the same step in another octave is tracked
// on its own. Alterations are semitones as exact fractions, microtones included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "stavel/model/attributes.h"
#include "stavel/model/common_values.h"
#include "stavel/model/note.h"
#include "stavel/model/ratio.h"

namespace stavel_layout::attributes {

using stavel_model::notation::Accidental;
using stavel_model::ratio::Ratio;

/// The alterations last used in one measure. Its owner makes a fresh one at the start of every measure.
class AccidentalTracker {
  public:
    /// (part index, staff number, diatonic number).
    using Key = std::tuple<std::size_t, std::uint8_t, std::int32_t>;

    /// The accidental the note shows against the key and what the measure used before; records the note's
    /// alteration whatever it shows. An unpitched note or a rest shows nothing and records nothing.
    [[nodiscard]] std::optional<Accidental> displayed_in_key(std::size_t part, std::uint8_t staff,
                                                             const stavel_model::score::Note& note,
                                                             const stavel_model::music::KeySignature& key);
    /// The accidental a note shows that continues a tie over the barline: only a written one, which is then
    /// recorded as any other is. Otherwise the held sound restates nothing; where it is altered against the key,
    /// the next note struck on its position shows its accidental, whichever it is, since the page says neither.
    [[nodiscard]] std::optional<Accidental> displayed_after_tie(std::size_t part, std::uint8_t staff,
                                                                const stavel_model::score::Note& note,
                                                                const stavel_model::music::KeySignature& key);
    /// Forgets the staff's alterations: a key signature took effect on it inside the measure.
    void reset_staff(std::size_t part, std::uint8_t staff);

    [[nodiscard]] const std::map<Key, Ratio>& recorded() const { return recorded_; }

  private:
    std::map<Key, Ratio> recorded_;
    std::set<Key> held_;  ///< positions a held note left altered against the key, with no sign
};

/// The accidental that names exactly this alteration: the plain, double and quarter-tone signs and the natural.
[[nodiscard]] std::optional<Accidental> exact_accidental_for_alter(const Ratio& alter);

/// The accidental that names the alteration: the exact one, else the nearest quarter-tone sign when the alteration
/// lies within an eighth tone of it, else the arrowed sign of the nearest semitone, pointing the way it deviates.
[[nodiscard]] Accidental accidental_for_alter(const Ratio& alter);

}  // namespace stavel_layout::attributes
