/*
 * Turns a key signature into the list of letters it alters and works out its place on the circle
 * of fifths. key_fifths adds up tonic, mode and tonic accidental, derived_accidentals takes that
 * many letters from a fixed order, and merge_explicit lays the written accidentals over them.
 * Parsed keys and model keys share the last two steps. merge_key_modification stands apart and
 * filters written accidentals when a later key modifies the one in force.
 */
#include "orvik/lower/accidental.h"

#include <algorithm>
#include <array>

#include "orvik/syntax/chars.h"

namespace orvik_core::lower::accidental {

namespace {

using parse::field::KeyMode;
using parse::field::TonicAccidental;

// Sharps join a signature in this order and flats in the reverse one, so a count of n means the
// first n entries.
constexpr std::array<char32_t, 7> sharp_order{'F', 'C', 'G', 'D', 'A', 'E', 'B'};
constexpr std::array<char32_t, 7> flat_order{'B', 'E', 'A', 'D', 'G', 'C', 'F'};

/// Sharps of a major key on the tonic; a negative count is flats.
constexpr int tonic_sharps(char32_t tonic) {
    switch (tonic) {
        case 'A':
            return 3;
        case 'B':
            return 5;
        case 'D':
            return 2;
        case 'E':
            return 4;
        case 'F':
            return -1;
        case 'G':
            return 1;
        // C lands here, and so does whatever is not an upper-case letter from A to G.
        default:
            return 0;
    }
}

/// Fifths a mode lies below or above its major key; none for the modes that derive no accidentals.
constexpr std::optional<int> mode_offset(KeyMode mode) {
    switch (mode) {
        case KeyMode::Major:
        case KeyMode::Ionian:
            return 0;
        case KeyMode::Minor:
        case KeyMode::Aeolian:
            return -3;
        case KeyMode::Mixolydian:
            return -1;
        case KeyMode::Dorian:
            return -2;
        case KeyMode::Phrygian:
            return -4;
        case KeyMode::Lydian:
            return 1;
        case KeyMode::Locrian:
            return -5;
        case KeyMode::ExplicitAccidentals:
        case KeyMode::NoKey:
        case KeyMode::HighlandPipesHP:
        case KeyMode::HighlandPipesHp:
            return std::nullopt;
    }
    return std::nullopt;
}

// A count of 2 gives F and C sharp, -2 gives B and E flat, and 0 an empty list. The cap at 7 keeps
// the index within the arrays.
std::vector<KeyAccidentalPolicy> derived_accidentals(int fifths, Span span) {
    std::vector<KeyAccidentalPolicy> policy;
    const int count = std::min(std::abs(fifths), 7);
    policy.reserve(count);
    for (int i = 0; i < count; ++i) {
        policy.push_back(fifths > 0 ? KeyAccidentalPolicy{span, sharp_order[i], Accidental::Sharp}
                                    : KeyAccidentalPolicy{span, flat_order[i], Accidental::Flat});
    }
    return policy;
}

void merge_explicit(std::vector<KeyAccidentalPolicy>& policy, Span span, char32_t letter, Accidental accidental) {
    auto found = std::find_if(policy.begin(), policy.end(),
                              [letter](const KeyAccidentalPolicy& entry) { return entry.letter == letter; });
    // Changing the entry in place keeps each letter unique and the derived order intact: in D
    // major, an explicit C natural replaces the C sharp.
    if (found != policy.end()) {
        found->accidental = accidental;
        found->span = span;
    } else {
        policy.push_back({span, letter, accidental});
    }
}

}  // namespace

std::optional<std::int8_t> key_fifths(const parse::field::KeySignature& key) {
    if (!key.tonic) {
        return std::nullopt;
    }
    auto offset = mode_offset(key.mode);
    if (!offset) {
        return std::nullopt;
    }
    // F sharp minor gives -1 - 3 + 7 = 3 sharps. G sharp major gives 1 + 0 + 7 = 8, which the
    // clamp below brings down to 7.
    int count = tonic_sharps(*key.tonic) + *offset;
    if (key.tonic_accidental == TonicAccidental::Sharp) {
        count += 7;
    } else if (key.tonic_accidental == TonicAccidental::Flat) {
        count -= 7;
    }
    return static_cast<std::int8_t>(std::clamp(count, -7, 7));
}

std::vector<KeyAccidentalPolicy> key_accidental_policy(const std::optional<parse::field::KeySignature>& key) {
    if (!key) {
        return {};
    }
    // A key without a position counts as 0 here, so only its explicit accidentals remain.
    std::vector<KeyAccidentalPolicy> policy = derived_accidentals(key_fifths(*key).value_or(0), Span{0, 0});
    for (const auto& written : key->accidentals) {
        // Derived letters are upper case, so written ones must be too in order to replace them.
        // The cast carries the bare number over, so both enumerations have to number their
        // accidentals alike.
        merge_explicit(policy, written.span, chars::ascii_upper(written.letter),
                       static_cast<Accidental>(written.accidental));
    }
    return policy;
}

std::vector<KeyAccidentalPolicy> key_accidental_policy_from_model(const model::KeySignatureModel& key) {
    std::vector<KeyAccidentalPolicy> policy = derived_accidentals(key.fifths, key.span);
    for (const auto& written : key.accidentals) {
        // Letters are compared as they stand, so the model has to supply them in upper case.
        merge_explicit(policy, written.span, written.letter, written.accidental);
    }
    return policy;
}

}  // namespace orvik_core::lower::accidental

namespace orvik_core::lower {

// The result holds nothing from the modifying list: with F and C sharp in force and a natural c
// modifying them, F sharp alone is returned.
std::vector<parse::field::KeyAccidental> merge_key_modification(
    const std::vector<parse::field::KeyAccidental>& current,
    const std::vector<parse::field::KeyAccidental>& modifying) {
    std::vector<parse::field::KeyAccidental> kept;
    for (const auto& accidental : current) {
        const char32_t letter = chars::ascii_lower(accidental.letter);
        const bool named_again = std::any_of(modifying.begin(), modifying.end(), [letter](const auto& other) {
            return chars::ascii_lower(other.letter) == letter;
        });
        if (!named_again) {
            kept.push_back(accidental);
        }
    }
    return kept;
}

}  // namespace orvik_core::lower
