/*
 * Holds the behaviour behind the model's plain records. One table serves the mode lookups in both
 * directions. Attachments from two sources are merged by moving the second set behind the first.
 * Lowered atoms answer for their duration and span whichever alternative they hold, and are
 * condensed into summaries whose lengths are whole divisions instead of fractions.
 */
#include <array>
#include <string_view>
#include <utility>

#include "orvik/model/attachments.h"
#include "orvik/model/signatures.h"
#include "orvik/model/timeline.h"

namespace orvik_core::model {

namespace {

// Moves the elements and leaves moved-from ones in the source, so it suits only a source that is
// about to be discarded.
template <class T>
void append(std::vector<T>& target, std::vector<T>& source) {
    target.insert(target.end(), std::make_move_iterator(source.begin()), std::make_move_iterator(source.end()));
}

}  // namespace

namespace {

struct KeyModeName {
    KeyModeModel mode;
    std::string_view name;
};

// Both lookups scan these rows. A mode added to the enum needs a row here, or its name falls back
// to "major" and its text is not recognised.
constexpr std::array<KeyModeName, 9> key_mode_names{{
    {KeyModeModel::Major, "major"},
    {KeyModeModel::Minor, "minor"},
    {KeyModeModel::Ionian, "ionian"},
    {KeyModeModel::Dorian, "dorian"},
    {KeyModeModel::Phrygian, "phrygian"},
    {KeyModeModel::Lydian, "lydian"},
    {KeyModeModel::Mixolydian, "mixolydian"},
    {KeyModeModel::Aeolian, "aeolian"},
    {KeyModeModel::Locrian, "locrian"},
}};

}  // namespace

std::string_view musicxml_mode_name(KeyModeModel mode) {
    for (const KeyModeName& row : key_mode_names) {
        if (row.mode == mode) {
            return row.name;
        }
    }
    return "major";
}

// The match is exact and case-sensitive: "dorian" is found, "Dorian" gives none.
std::optional<KeyModeModel> key_mode_from_musicxml(std::string_view text) {
    for (const KeyModeName& row : key_mode_names) {
        if (row.name == text) {
            return row.mode;
        }
    }
    return std::nullopt;
}

// The mode is not compared either, so C major and A minor, both with 0 fifths, match when their
// accidentals do.
bool KeySignatureModel::structurally_matches(const KeySignatureModel& a, const KeySignatureModel& b) {
    return a.fifths == b.fifths && a.accidentals == b.accidentals;
}

// One shared empty object that lives until the program ends, so the returned reference does not
// dangle.
const CarrierAttachments& CarrierFacts::none() {
    static const CarrierAttachments empty;
    return empty;
}

// The argument is taken by value because its lists are emptied by moving. Existing entries keep
// their place and the new ones follow in order.
void EventAttachments::extend(EventAttachments other) {
    append(grace_groups, other.grace_groups);
    append(chord_symbols, other.chord_symbols);
    append(annotations, other.annotations);
    append(decorations, other.decorations);
    append(lyrics, other.lyrics);
    append(symbols, other.symbols);
    append(ties, other.ties);
    append(slurs, other.slurs);
    append(tuplets, other.tuplets);
    // Without carrier facts to merge, this object's own carrier is left untouched.
    if (other.carrier.empty()) {
        return;
    }
    CarrierAttachments& facts = carrier.set();
    CarrierAttachments& more = other.carrier.set();
    append(facts.after_grace_groups, more.after_grace_groups);
    // A single-valued fact already present wins; the incoming one only fills a gap. The backup
    // below follows the same rule, while the forward flag is set if either side has it.
    if (!facts.note_instrument) {
        facts.note_instrument = std::move(more.note_instrument);
    }
    append(facts.lyric_extends, more.lyric_extends);
    append(facts.lyric_duplicates, more.lyric_duplicates);
    facts.musicxml_forward = facts.musicxml_forward || more.musicxml_forward;
    if (!facts.sequence_backup) {
        facts.sequence_backup = more.sequence_backup;
    }
}

// The visitor needs a duration member in every alternative, so a new atom type must have one to
// compile; the span accessor asks the same of span.
Fraction LoweredEventAtom::duration() const {
    return std::visit([](const auto& atom) { return atom.duration; }, value);
}

void LoweredEventAtom::set_duration(Fraction duration) {
    std::visit([duration](auto& atom) { atom.duration = duration; }, value);
}

Span LoweredEventAtom::span() const {
    return std::visit([](const auto& atom) { return atom.span; }, value);
}

namespace {

// Durations count whole notes and divisions count per quarter, hence the factor 4. With 8
// divisions, 3/8 becomes 3 * 8 * 4 / 8 = 12. The product can pass 64 bits, so it is formed in 128.
std::uint32_t duration_in_divisions(Fraction duration, std::uint32_t divisions) {
    const UInt128 denominator = duration.denominator == 0 ? 1 : duration.denominator;
    const UInt128 quotient = UInt128{duration.numerator} * divisions * 4 / denominator;
    // A zero duration and one shorter than a division both become 1: 1/64 with 8 divisions is
    // 32/64, which truncates to 0.
    if (quotient == 0) {
        return 1;
    }
    return quotient > Fraction::saturated ? Fraction::saturated : static_cast<std::uint32_t>(quotient);
}

}  // namespace

// The summary keeps less than the atom: a note loses its effective accidental and accidental span,
// a rest its multi-measure data.
Event LoweredEventAtom::into_event(std::uint32_t divisions) const {
    const std::uint32_t length = duration_in_divisions(duration(), divisions);
    if (const auto* note = std::get_if<AtomNote>(&value)) {
        return EventNote{.octave = note->octave,
                         .written_accidental = note->written_accidental,
                         .chord_continuation = note->chord_continuation,
                         .duration_divisions = length,
                         .letter = note->letter,
                         .span = note->span};
    }
    if (const auto* rest = std::get_if<AtomRest>(&value)) {
        return EventRest{.invisible = rest->invisible, .duration_divisions = length, .span = rest->span};
    }
    // Only the spacer alternative is left here; its summary has no length, so the computed one is
    // dropped.
    return EventSpacer{.span = span()};
}

}  // namespace orvik_core::model
