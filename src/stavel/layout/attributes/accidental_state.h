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
#include <utility>

#include "stavel/model/attributes.h"
#include "stavel/model/common_values.h"
#include "stavel/model/note.h"
#include "stavel/model/ratio.h"

namespace stavel_layout::attributes {

using stavel_model::notation::Accidental;
using stavel_model::ratio::Ratio;

/// (part index, staff number, diatonic number).
using AccidentalPlace = std::tuple<std::size_t, std::uint8_t, std::int32_t>;

/// What a measure has set before some point in it: the alteration last used on each place, and the places where a
/// note shows its accidental whatever it is.
struct AlterationsInForce {
    std::map<AccidentalPlace, Ratio> recorded;
    /// The next note on the place, struck or reached by a tie, shows its accidental: a line opened after the notes
    /// that set it.
    std::set<AccidentalPlace> restating;
    /// The next note struck on the place shows its accidental, since the page before it does not say which
    /// alteration is in force: a note held over the barline, or two alterations struck there at once. A note a tie
    /// reaches sounds nothing new and leaves it to that note.
    std::set<AccidentalPlace> unsettled;

    [[nodiscard]] bool empty() const { return recorded.empty() && restating.empty() && unsettled.empty(); }
    friend bool operator==(const AlterationsInForce&, const AlterationsInForce&) = default;
};

/// The alterations last used in one measure. Its owner makes one at the start of every measure: empty, or holding
/// what the measure set before, where a piece of a long measure goes on from the piece before it.
class AccidentalTracker {
  public:
    using Key = AccidentalPlace;

    AccidentalTracker() = default;
    explicit AccidentalTracker(AlterationsInForce in_force) : in_force_(std::move(in_force)) {}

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
    /// The accidental a note shows that a tie reaches within the measure: none without a written one where the
    /// measure owes the next note struck on its position a sign, which it leaves to that note; otherwise as
    /// `displayed_in_key`, so that a line opening on it shows the sign it owes.
    [[nodiscard]] std::optional<Accidental> displayed_when_tied(std::size_t part, std::uint8_t staff,
                                                                const stavel_model::score::Note& note,
                                                                const stavel_model::music::KeySignature& key);
    /// The accidental of a note struck at `offset` with others on its staff position. Where they have other
    /// alterations (`alterations_differ`), as C and C sharp in one chord, one line or space cannot say two
    /// alterations, so each shows its own sign, whatever the measure used before, and the next note struck there
    /// shows its own too; otherwise as `displayed_in_key`. Either way notes of one alteration there share one head
    /// and one sign: after the first of them that shows it, the others show none, their own written sign included.
    [[nodiscard]] std::optional<Accidental> displayed_in_strike(std::size_t part, std::uint8_t staff,
                                                                const stavel_model::score::Note& note,
                                                                const stavel_model::music::KeySignature& key,
                                                                const Ratio& offset, bool alterations_differ);
    /// Forgets the staff's alterations: a key signature took effect on it inside the measure.
    void reset_staff(std::size_t part, std::uint8_t staff);

    [[nodiscard]] const std::map<Key, Ratio>& recorded() const { return in_force_.recorded; }
    [[nodiscard]] const AlterationsInForce& in_force() const { return in_force_; }

  private:
    [[nodiscard]] std::optional<Accidental> displayed_beside_another_alteration(std::size_t part, std::uint8_t staff,
                                                                                const stavel_model::score::Note& note);

    AlterationsInForce in_force_;
    /// The (place, offset, alteration) of the notes struck at once with others that showed their sign.
    std::set<std::tuple<AccidentalPlace, Ratio, Ratio>> signed_strikes_;
};

/// The accidental that names exactly this alteration: the plain, double and quarter-tone signs and the natural.
[[nodiscard]] std::optional<Accidental> exact_accidental_for_alter(const Ratio& alter);

/// The accidental that names the alteration: the exact one, else the nearest quarter-tone sign when the alteration
/// lies within an eighth tone of it, else the arrowed sign of the nearest semitone, pointing the way it deviates.
[[nodiscard]] Accidental accidental_for_alter(const Ratio& alter);

}  // namespace stavel_layout::attributes
