/*
 * Turns values of the notation model into SMuFL glyph names, with code points added for dynamic
 * letters. Rests and accidentals are looked up by the number of their enumerator in constant
 * tables, after an index helper has checked the range; clefs and time digits index small tables of
 * their own, flags are chosen by a switch, and dynamic letters are searched for. The tables must
 * therefore keep the order of the model's enums. Nothing here changes at run time, and the names
 * returned view string literals, so callers may keep them.
 */
#include "stavel/paint/smufl/glyphs.h"

#include <array>

#include "base/invariant.h"

namespace stavel_paint::smufl {

namespace {

using music::NoteBase;
using notation::Accidental;

// Sizes the rest table and bounds `duration_index`, so a new duration in the model needs this
// number and the table changed together.
constexpr std::size_t kDurations = 12;
// Shared by both accidental tables and the range check. A table with too many entries does not
// compile, but one with too few does: the missing names would be empty and the missing groups
// would read as `Sharp`, the enumerator of value zero.
constexpr std::size_t kAccidentals = 41;

// Ordered from the longest duration to the shortest, one entry for each value of `NoteBase`, since
// the enumerator itself is the index.
constexpr std::array<std::string_view, kDurations> kRestGlyphs = {
    "restDoubleWhole", "restWhole", "restHalf",  "restQuarter", "rest8th",   "rest16th",
    "rest32nd",        "rest64th",  "rest128th", "rest256th",   "rest512th", "rest1024th",
};

/// The full accidental table, in the model's order of accidentals.
constexpr std::array<std::string_view, kAccidentals> kAccidentalGlyphs = {
    "accidentalSharp",
    "accidentalNatural",
    "accidentalFlat",
    "accidentalDoubleSharp",
    "accidentalSharpSharp",
    "accidentalDoubleFlat",
    "accidentalNaturalSharp",
    "accidentalNaturalFlat",
    "accidentalQuarterToneFlatStein",
    "accidentalQuarterToneSharpStein",
    "accidentalThreeQuarterTonesFlatZimmermann",
    "accidentalThreeQuarterTonesSharpStein",
    "accidentalSharpOneArrowDown",
    "accidentalSharpOneArrowUp",
    "accidentalNaturalOneArrowDown",
    "accidentalNaturalOneArrowUp",
    "accidentalFlatOneArrowDown",
    "accidentalFlatOneArrowUp",
    "accidentalDoubleSharpOneArrowDown",
    "accidentalDoubleSharpOneArrowUp",
    "accidentalDoubleFlatOneArrowDown",
    "accidentalDoubleFlatOneArrowUp",
    "accidentalOneArrowDown",
    "accidentalOneArrowUp",
    "accidentalTripleSharp",
    "accidentalTripleFlat",
    "accidentalQuarterToneSharpBusotti",
    "accidentalSharpReversed",
    "accidentalQuarterToneFlatPenderecki",
    "accidentalThreeQuarterTonesFlatCouper",
    "accidentalBuyukMucennebSharp",
    "accidentalKomaSharp",
    "accidentalKucukMucennebSharp",
    "accidentalBakiyeSharp",
    "accidentalBuyukMucennebFlat",
    "accidentalBakiyeFlat",
    "accidentalKucukMucennebFlat",
    "accidentalKomaFlat",
    "accidentalSori",
    "accidentalKoron",
    "accidentalNatural",
};

// The values are positions in `kGroupGlyphs`, so the two must be reordered together.
enum class Group : std::uint8_t { Sharp, Natural, Flat, DoubleSharp, DoubleFlat };

/// Which of the five common glyphs each accidental is drawn as, in the model's order.
constexpr std::array<Group, kAccidentals> kAccidentalGroups = {
    Group::Sharp,        // sharp
    Group::Natural,      // natural
    Group::Flat,         // flat
    Group::DoubleSharp,  // double-sharp
    Group::Sharp,        // sharp-sharp
    Group::DoubleFlat,   // flat-flat
    Group::Sharp,        // natural-sharp
    Group::Flat,         // natural-flat
    Group::Flat,         // quarter-flat
    Group::Sharp,        // quarter-sharp
    Group::Flat,         // three-quarters-flat
    Group::Sharp,        // three-quarters-sharp
    Group::Sharp,        // sharp-down
    Group::Sharp,        // sharp-up
    Group::Flat,         // natural-down
    Group::Sharp,        // natural-up
    Group::Flat,         // flat-down
    Group::Flat,         // flat-up
    Group::Sharp,        // double-sharp-down
    Group::Sharp,        // double-sharp-up
    Group::Flat,         // flat-flat-down
    Group::Flat,         // flat-flat-up
    Group::Flat,         // arrow-down
    Group::Sharp,        // arrow-up
    Group::Sharp,        // triple-sharp
    Group::Flat,         // triple-flat
    Group::Sharp,        // slash-quarter-sharp
    Group::Sharp,        // slash-sharp
    Group::Flat,         // slash-flat
    Group::Flat,         // double-slash-flat
    Group::Sharp,        // sharp-1
    Group::Sharp,        // sharp-2
    Group::Sharp,        // sharp-3
    Group::Sharp,        // sharp-5
    Group::Flat,         // flat-1
    Group::Flat,         // flat-2
    Group::Flat,         // flat-3
    Group::Flat,         // flat-4
    Group::Sharp,        // sori
    Group::Flat,         // koron
    Group::Natural,      // other
};

// In the order of `Group`: `Flat` has the value 2 and finds "accidentalFlat".
constexpr std::array<std::string_view, 5> kGroupGlyphs = {
    "accidentalSharp", "accidentalNatural", "accidentalFlat", "accidentalDoubleSharp", "accidentalDoubleFlat",
};

struct DynamicLetter {
    char letter;
    Glyph glyph;
};

// Sorted by letter, not by code point, though the search does not depend on the order.
constexpr std::array<DynamicLetter, 7> kDynamicLetters = {{
    {'f', {"dynamicForte", U'\uE522'}},
    {'m', {"dynamicMezzo", U'\uE521'}},
    {'n', {"dynamicNiente", U'\uE526'}},
    {'p', {"dynamicPiano", U'\uE520'}},
    {'r', {"dynamicRinforzando", U'\uE523'}},
    {'s', {"dynamicSforzando", U'\uE524'}},
    {'z', {"dynamicZ", U'\uE525'}},
}};

constexpr std::array<std::string_view, 10> kTimeDigits = {
    "timeSig0", "timeSig1", "timeSig2", "timeSig3", "timeSig4",
    "timeSig5", "timeSig6", "timeSig7", "timeSig8", "timeSig9",
};

/// G and F clefs by octave change −2 to 2.
constexpr std::array<std::string_view, 5> kGClefs = {"gClef15mb", "gClef8vb", "gClef", "gClef8va", "gClef15ma"};
// An entry's position is the octave change plus 2, so the unchanged clef sits in the middle, at
// index 2.
constexpr std::array<std::string_view, 5> kFClefs = {"fClef15mb", "fClef8vb", "fClef", "fClef8va", "fClef15ma"};

// Checks the enumerator before it is used as an index, because `operator[]` on the array checks
// nothing itself.
std::size_t duration_index(NoteBase duration) {
    const auto index = static_cast<std::size_t>(duration);
    base::invariant(index < kDurations, "a note duration is one of the twelve bases");
    return index;
}

// Serves both accidental tables, which is why they must have the same length and order.
std::size_t accidental_index(Accidental accidental) {
    const auto index = static_cast<std::size_t>(accidental);
    base::invariant(index < kAccidentals, "an accidental is one of the 41 kinds");
    return index;
}

}  // namespace

std::string_view rest(NoteBase duration) {
    return kRestGlyphs[duration_index(duration)];
}

// Stem direction picks between two separate glyphs. Quarters and longer notes, as well as 64ths
// and shorter ones, reach the default and get no value, so callers must test the result.
std::optional<std::string_view> flag(NoteBase duration, bool stem_down) {
    switch (duration) {
        case NoteBase::Eighth:
            return stem_down ? "flag8thDown" : "flag8thUp";
        case NoteBase::Sixteenth:
            return stem_down ? "flag16thDown" : "flag16thUp";
        case NoteBase::ThirtySecond:
            return stem_down ? "flag32ndDown" : "flag32ndUp";
        default:
            return std::nullopt;
    }
}

// Two lookups: accidental to group, then group to name. For example, natural-up, at index 15, is
// in the group `Sharp`, value 0, and gives "accidentalSharp".
std::string_view accidental_group(Accidental accidental) {
    return kGroupGlyphs[static_cast<std::size_t>(kAccidentalGroups[accidental_index(accidental)])];
}

std::string_view accidental(Accidental accidental) {
    return kAccidentalGlyphs[accidental_index(accidental)];
}

std::optional<std::string_view> clef(const music::Clef& clef) {
    const int change = clef.octave_change;
    // Tested before the tables are indexed: a change of -3 would turn into a huge index once cast.
    // A G clef with change -1 reads index 1, "gClef8vb"; with 3 it falls back to the plain
    // "gClef".
    const bool listed = change >= -2 && change <= 2;
    switch (clef.sign) {
        case music::ClefSign::G:
            return listed ? kGClefs[static_cast<std::size_t>(change + 2)] : "gClef";
        case music::ClefSign::F:
            return listed ? kFClefs[static_cast<std::size_t>(change + 2)] : "fClef";
        case music::ClefSign::C:
            // C clefs have one octave variant here, an octave down; other changes draw the plain
            // clef. The percussion and tab signs below ignore the change.
            return change == -1 ? "cClef8vb" : "cClef";
        case music::ClefSign::Percussion:
            return "unpitchedPercussionClef1";
        case music::ClefSign::Tab:
            return "6stringTabClef";
        case music::ClefSign::None:
            return std::nullopt;
    }
    // Reached only when the sign holds a value outside the cases above. The switch has no default,
    // so compilers can warn when a new sign is left out.
    return std::nullopt;
}

// Takes a single lower-case letter, so a marking such as "mf" needs one call for each letter;
// anything not in the table gives no value.
std::optional<Glyph> dynamic_letter(char letter) {
    for (const DynamicLetter& entry : kDynamicLetters) {
        if (entry.letter == letter) {
            return entry.glyph;
        }
    }
    return std::nullopt;
}

// Expects the digit's value, not its character: 7 gives "timeSig7", while '7' fails the check. A
// number such as 12 must be split by the caller into 1 and 2.
std::string_view time_digit(unsigned digit) {
    base::invariant(digit < kTimeDigits.size(), "a decimal digit is below ten");
    return kTimeDigits[digit];
}

}  // namespace stavel_paint::smufl
