#include "stavel/model/source_id.h"

#include <array>

#include "base/hex.h"

namespace stavel_model::identity {

namespace {

constexpr std::array<std::string_view, kComponentKindCount> kKindNames = {
    "Rest",
    "Clef",
    "KeySignature",
    "TimeSignature",
    "Tempo",
    "MeasureStyle",
    "Credit",
    "MeasureNumber",
    "PageNumber",
    "Header",
    "Footer",
    "Rights",
    "PartLabel",
    "InstrumentLabel",
    "Notehead",
    "Stem",
    "Flag",
    "Beam",
    "Accidental",
    "Dot",
    "LedgerLine",
    "Tremolo",
    "PlaybackTie",
    "Tied",
    "Slur",
    "Articulation",
    "Fermata",
    "Tuplet",
    "Dynamic",
    "Expression",
    "Rehearsal",
    "NavigationSymbol",
    "Harmony",
    "FiguredBass",
    "FiguredBassExtend",
    "LyricText",
    "LyricElision",
    "LyricHyphen",
    "LyricExtender",
    "Hairpin",
    "Arpeggio",
    "Ornament",
    "PitchTransition",
    "Bend",
    "ChordLine",
    "Technical",
    "Pedal",
    "DirectionLine",
    "Barline",
    "Repeat",
    "Ending",
    "Other",
};

static_assert(static_cast<std::size_t>(ComponentKind::Other) + 1 == kComponentKindCount);

}  // namespace

std::string_view kind_name(ComponentKind kind) {
    return kKindNames[static_cast<std::size_t>(kind)];
}

std::string to_string(OccurrenceId occurrence) {
    return std::to_string(occurrence.index);
}

std::string to_string(const ScoreRevisionId& revision) { return base::to_hex(revision.bytes); }

}  // namespace stavel_model::identity
