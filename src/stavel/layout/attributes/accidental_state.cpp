/*
 * Decides which sign a note shows by comparing its alteration with what the measure last used on
 * the same part, staff and diatonic position, or with the key where nothing was used. Struck and
 * tied notes enter by different methods, most of which end in `displayed_in_key`, and all share
 * `in_force_`. Each call may change that state, so notes must be passed once each and in musical
 * order. The free functions at the end turn an alteration into a sign without touching any state.
 */
#include "stavel/layout/attributes/accidental_state.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "stavel/layout/attributes/attribute_maps.h"

namespace stavel_layout::attributes {

namespace {

constexpr std::array<std::pair<Ratio, Accidental>, 9> kExactAccidentals{{
    {Ratio(1, 1), Accidental::Sharp},
    {Ratio(-1, 1), Accidental::Flat},
    {Ratio(2, 1), Accidental::DoubleSharp},
    {Ratio(-2, 1), Accidental::FlatFlat},
    {Ratio(1, 2), Accidental::QuarterSharp},
    {Ratio(-1, 2), Accidental::QuarterFlat},
    {Ratio(3, 2), Accidental::ThreeQuartersSharp},
    {Ratio(-3, 2), Accidental::ThreeQuartersFlat},
    {Ratio(0, 1), Accidental::Natural},
}};

// By quarter tones from −4 (a double flat) to +4 (a double sharp).
constexpr std::array<Accidental, 9> kQuarterToneSigns{
    Accidental::FlatFlat,    Accidental::ThreeQuartersFlat, Accidental::Flat,  Accidental::QuarterFlat,
    Accidental::Natural,     Accidental::QuarterSharp,      Accidental::Sharp, Accidental::ThreeQuartersSharp,
    Accidental::DoubleSharp,
};

// By semitones from −2 to +2: the sign with an arrow down, then with an arrow up.
constexpr std::array<std::pair<Accidental, Accidental>, 5> kArrowedSigns{{
    {Accidental::FlatFlatDown, Accidental::FlatFlatUp},
    {Accidental::FlatDown, Accidental::FlatUp},
    {Accidental::NaturalDown, Accidental::NaturalUp},
    {Accidental::SharpDown, Accidental::SharpUp},
    {Accidental::DoubleSharpDown, Accidental::DoubleSharpUp},
}};

// Within this of a quarter-tone sign an alteration takes that sign.
constexpr Ratio kEighthTone(1, 4);

// Rounds halves away from zero and clamps to [-limit, limit]; clamping first keeps huge values convertible.
int rounded_within(double value, int limit) {
    // With limit 4, an input of 1e12 becomes 4 before the cast, which would be undefined for a
    // value that does not fit an `int`.
    return static_cast<int>(std::round(std::clamp(value, -static_cast<double>(limit), static_cast<double>(limit))));
}

}  // namespace

std::optional<Accidental> AccidentalTracker::displayed_in_key(std::size_t part, std::uint8_t staff,
                                                              const stavel_model::score::Note& note,
                                                              const stavel_model::music::KeySignature& key) {
    if (!note.pitch) {
        return std::nullopt;
    }
    const auto& pitch = *note.pitch;
    const Key position{part, staff, diatonic_number(pitch.step, pitch.octave)};
    const auto recorded = in_force_.recorded.find(position);
    // An earlier note on the position overrides the key. With F sharp in the key, a first F
    // natural is compared with 1 and shows a natural; a second is compared with the recorded 0 and
    // shows nothing.
    const Ratio expected = recorded != in_force_.recorded.end() ? recorded->second : key_alteration(key, pitch.step);
    const bool restated = in_force_.restating.erase(position) > 0;
    // The erase stands left of `||` so that it runs even when `restated` is true. Both marks are
    // used up by this one note; a mark left behind would force a sign on a later note too.
    const bool after_held = in_force_.unsettled.erase(position) > 0 || restated;
    std::optional<Accidental> shown = note.accidental;
    // A written sign wins outright. One is derived only if the note reports its accidentals as
    // supplied, and then for a mark or a changed alteration.
    if (!shown && note.accidentals_supplied() && (after_held || pitch.alter != expected)) {
        shown = accidental_for_alter(pitch.alter);
    }
    // Recorded even when nothing is shown, since the next note is compared with what this one
    // sounded.
    in_force_.recorded[position] = pitch.alter;
    return shown;
}

std::optional<Accidental> AccidentalTracker::displayed_after_tie(std::size_t part, std::uint8_t staff,
                                                                 const stavel_model::score::Note& note,
                                                                 const stavel_model::music::KeySignature& key) {
    if (note.accidental || !note.pitch) {
        return displayed_in_key(part, staff, note, key);
    }
    const auto& pitch = *note.pitch;
    // The held alteration is compared with the key and marked, but not recorded. An F sharp held
    // into a measure of C major marks its position, so a following F natural shows its natural
    // although it agrees with the key.
    if (pitch.alter != key_alteration(key, pitch.step)) {
        in_force_.unsettled.insert({part, staff, diatonic_number(pitch.step, pitch.octave)});
    }
    return std::nullopt;
}

std::optional<Accidental> AccidentalTracker::displayed_when_tied(std::size_t part, std::uint8_t staff,
                                                                 const stavel_model::score::Note& note,
                                                                 const stavel_model::music::KeySignature& key) {
    if (note.accidental || !note.pitch) {
        return displayed_in_key(part, staff, note, key);
    }
    const auto& pitch = *note.pitch;
    const Key position{part, staff, diatonic_number(pitch.step, pitch.octave)};
    // A restating mark takes precedence: the note then goes through `displayed_in_key`, which
    // shows the sign and clears both marks.
    if (!in_force_.unsettled.contains(position) || in_force_.restating.contains(position)) {
        return displayed_in_key(part, staff, note, key);
    }
    // The unsettled mark is deliberately left in place here, so the next struck note still finds
    // it.
    in_force_.recorded[position] = pitch.alter;
    return std::nullopt;
}

std::optional<Accidental> AccidentalTracker::displayed_in_strike(std::size_t part, std::uint8_t staff,
                                                                 const stavel_model::score::Note& note,
                                                                 const stavel_model::music::KeySignature& key,
                                                                 const Ratio& offset, bool alterations_differ) {
    if (!note.pitch) {
        return std::nullopt;
    }
    const auto& pitch = *note.pitch;
    const Key position{part, staff, diatonic_number(pitch.step, pitch.octave)};
    // Offset and alteration are both part of the entry, so the same pitch struck later, or another
    // alteration at the same offset, is judged afresh.
    const std::tuple strike{position, offset, pitch.alter};
    if (signed_strikes_.contains(strike)) {
        in_force_.recorded[position] = pitch.alter;
        return std::nullopt;
    }
    const std::optional<Accidental> shown = alterations_differ ? displayed_beside_another_alteration(part, staff, note)
                                                               : displayed_in_key(part, staff, note, key);
    // Only a shown sign is remembered. If the first of several equal notes shows none, a later one
    // with a written sign can still show it.
    if (shown) {
        signed_strikes_.insert(strike);
    }
    return shown;
}

// Skips the comparison with key and measure, because each of the differing notes needs its sign.
// For C and C sharp struck together, both show one when accidentals are supplied, and whichever
// comes last is the recorded alteration.
std::optional<Accidental> AccidentalTracker::displayed_beside_another_alteration(
    std::size_t part, std::uint8_t staff, const stavel_model::score::Note& note) {
    if (!note.pitch) {
        return std::nullopt;
    }
    const auto& pitch = *note.pitch;
    const Key position{part, staff, diatonic_number(pitch.step, pitch.octave)};
    std::optional<Accidental> shown = note.accidental;
    if (!shown && note.accidentals_supplied()) {
        shown = accidental_for_alter(pitch.alter);
    }
    in_force_.recorded[position] = pitch.alter;
    in_force_.restating.erase(position);
    // The recorded value reflects only the last of the notes, so this mark makes the next struck
    // note show its sign even if it equals that value.
    in_force_.unsettled.insert(position);
    return shown;
}

// Later notes on the staff are compared with the key passed in again. `signed_strikes_` is kept,
// as its entries match only notes at their own offset.
void AccidentalTracker::reset_staff(std::size_t part, std::uint8_t staff) {
    const auto on_staff = [&](const Key& key) { return std::get<0>(key) == part && std::get<1>(key) == staff; };
    std::erase_if(in_force_.recorded, [&](const auto& entry) { return on_staff(entry.first); });
    std::erase_if(in_force_.restating, on_staff);
    std::erase_if(in_force_.unsettled, on_staff);
}

std::optional<Accidental> exact_accidental_for_alter(const Ratio& alter) {
    for (const auto& [value, accidental] : kExactAccidentals) {
        if (alter == value) {
            return accidental;
        }
    }
    return std::nullopt;
}

// Tries three steps, from exact to coarse, and always ends with a sign. An alteration of 1/3 has
// no exact sign; doubled, it rounds to 1 quarter tone, and the deviation of -1/6 is small enough
// for the quarter sharp.
Accidental accidental_for_alter(const Ratio& alter) {
    if (const auto exact = exact_accidental_for_alter(alter)) {
        return *exact;
    }
    const double value = static_cast<double>(alter.num) / static_cast<double>(alter.den);
    const int quarter_tones = rounded_within(2.0 * value, 4);
    const Ratio deviation = alter - Ratio(quarter_tones, 2);
    // The bounds are strict and the deviation is an exact fraction. An alteration of 1/4 rounds to
    // one quarter tone, deviates by exactly -1/4, and so goes on to the arrowed signs.
    if (Ratio(0, 1) - kEighthTone < deviation && deviation < kEighthTone) {
        return kQuarterToneSigns[static_cast<std::size_t>(quarter_tones + 4)];
    }
    const int semitones = rounded_within(value, 2);
    const auto& [down, up] = kArrowedSigns[static_cast<std::size_t>(semitones + 2)];
    // Whole semitones from -2 to 2 were matched exactly above, so equality does not arise here.
    // 1/4 gives the natural with an arrow up, 3/4 the sharp with an arrow down, and 3 is clamped
    // to 2 and gives the double sharp with an arrow up.
    return alter > Ratio(semitones, 1) ? up : down;
}

}  // namespace stavel_layout::attributes
