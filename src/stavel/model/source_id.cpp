/*
 * Turns identities into text for debug output and display. A component kind goes through one name
 * table, a component adds its level when it is a beam, and a source identity embeds the
 * component's text among its position fields, so a changed name shows up in all three. Occurrence
 * and revision identities are written on their own, as a number and as hexadecimal digits.
 */
#include "stavel/model/source_id.h"

#include <array>

#include "base/debug_text.h"
#include "base/enum_names.h"
#include "base/hex.h"

namespace stavel_model::identity {

namespace {

// Each entry pairs a kind with its enumerator's spelling. A renamed kind needs its string changed
// by hand, as nothing here ties the two together.
constexpr auto kKindNames = base::enum_names<ComponentKind>({
    {ComponentKind::Rest, "Rest"},
    {ComponentKind::Clef, "Clef"},
    {ComponentKind::KeySignature, "KeySignature"},
    {ComponentKind::TimeSignature, "TimeSignature"},
    {ComponentKind::Tempo, "Tempo"},
    {ComponentKind::MeasureStyle, "MeasureStyle"},
    {ComponentKind::Credit, "Credit"},
    {ComponentKind::MeasureNumber, "MeasureNumber"},
    {ComponentKind::PageNumber, "PageNumber"},
    {ComponentKind::Header, "Header"},
    {ComponentKind::Footer, "Footer"},
    {ComponentKind::Rights, "Rights"},
    {ComponentKind::PartLabel, "PartLabel"},
    {ComponentKind::InstrumentLabel, "InstrumentLabel"},
    {ComponentKind::Notehead, "Notehead"},
    {ComponentKind::Stem, "Stem"},
    {ComponentKind::Flag, "Flag"},
    {ComponentKind::Beam, "Beam"},
    {ComponentKind::Accidental, "Accidental"},
    {ComponentKind::Dot, "Dot"},
    {ComponentKind::LedgerLine, "LedgerLine"},
    {ComponentKind::Tremolo, "Tremolo"},
    {ComponentKind::PlaybackTie, "PlaybackTie"},
    {ComponentKind::Tied, "Tied"},
    {ComponentKind::Slur, "Slur"},
    {ComponentKind::Articulation, "Articulation"},
    {ComponentKind::Fermata, "Fermata"},
    {ComponentKind::Tuplet, "Tuplet"},
    {ComponentKind::Dynamic, "Dynamic"},
    {ComponentKind::Expression, "Expression"},
    {ComponentKind::Rehearsal, "Rehearsal"},
    {ComponentKind::NavigationSymbol, "NavigationSymbol"},
    {ComponentKind::Harmony, "Harmony"},
    {ComponentKind::FiguredBass, "FiguredBass"},
    {ComponentKind::FiguredBassExtend, "FiguredBassExtend"},
    {ComponentKind::LyricText, "LyricText"},
    {ComponentKind::LyricElision, "LyricElision"},
    {ComponentKind::LyricHyphen, "LyricHyphen"},
    {ComponentKind::LyricExtender, "LyricExtender"},
    {ComponentKind::Hairpin, "Hairpin"},
    {ComponentKind::Arpeggio, "Arpeggio"},
    {ComponentKind::Ornament, "Ornament"},
    {ComponentKind::PitchTransition, "PitchTransition"},
    {ComponentKind::Bend, "Bend"},
    {ComponentKind::ChordLine, "ChordLine"},
    {ComponentKind::Technical, "Technical"},
    {ComponentKind::Pedal, "Pedal"},
    {ComponentKind::DirectionLine, "DirectionLine"},
    {ComponentKind::Barline, "Barline"},
    {ComponentKind::Repeat, "Repeat"},
    {ComponentKind::Ending, "Ending"},
    {ComponentKind::Other, "Other"},
});

// Compares the table with the declared count, not with the enum, so a new kind means changing
// enum, count and table together.
static_assert(kKindNames.entries().size() == kComponentKindCount);

}  // namespace

std::string_view kind_name(ComponentKind kind) {
    return kKindNames.name(kind);
}

std::string debug_text_of(ComponentKind kind) {
    return std::string(kind_name(kind));
}

std::string debug_text_of(const SourceComponent& component) {
    if (component.kind() == ComponentKind::Beam) {
        // The level is widened because std::uint8_t is normally a character type, and the record
        // should show the number 2, not the character with that code.
        return base::DebugRecord("Beam").field("level", static_cast<unsigned>(component.level())).finish();
    }
    return debug_text_of(component.kind());
}

// Fields follow the declared order of SourceId, which is also its comparison order, so the first
// field that differs between two texts decides which identity sorts first. The component is passed
// as finished text, so a beam appears nested with its level.
std::string debug_text_of(const SourceId& id) {
    return base::DebugRecord("SourceId")
        .field("part", id.part)
        .field("measure", id.measure)
        .field("event", id.event)
        .field("member", id.member)
        .field_text("component", debug_text_of(id.component))
        .field("ordinal", id.ordinal)
        .finish();
}

// The number is not padded, so sorting these texts differs from sorting the ids: "10" comes before
// "9".
std::string to_string(OccurrenceId occurrence) {
    return std::to_string(occurrence.index);
}

// All 32 bytes are written, leading zeros included, so the fixed width makes text order agree with
// the byte order of the comparison.
std::string to_string(const ScoreRevisionId& revision) {
    return base::to_hex(revision.bytes);
}

}  // namespace stavel_model::identity
