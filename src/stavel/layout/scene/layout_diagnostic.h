// The findings that layout stages report into the scene: things the engraving shows less well than the score
// asks, never failures. Each finding carries what a reader needs to find the place in the score and, where a
// finding has one, its sentence.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "stavel/layout/collision/collision.h"
#include "stavel/layout/geometry/primitives.h"
#include "stavel/layout/scene/object_key.h"
#include "stavel/model/ratio.h"
#include "stavel/model/source_id.h"
#include "stavel/model/text_style.h"

namespace stavel_layout::scene {

using collision::ObjectClass;
using collision::ObjectId;
using stavel_model::ratio::Ratio;

/// Why a beam group that could follow the slant of a neighbouring beam phrase was beamed on its own.
enum class BeamPlaneRefusal : std::uint8_t {
    InheritedPlaneNotFinite,
    InheritedPlaneTooShortForStems,
    InheritedPlaneHitsObstacle,
    FanPreventsInheritance,
    NoPhraseWithinContextualBeat,
    PhraseHadNoPlane,
};
[[nodiscard]] std::string_view sentence(BeamPlaneRefusal refusal);

/// The anchor a font was asked for and did not have.
enum class MissingAnchor : std::uint8_t { NoteheadStem, FlagAttachment };
[[nodiscard]] std::string_view sentence(MissingAnchor anchor);

namespace finding {

/// A beam group that did not take its neighbour's slant: one per note of a one-note hook group, one per beam
/// level of another contextual group.
struct BeamPlaneNotInherited {
    BeamPlaneRefusal refusal = BeamPlaneRefusal::NoPhraseWithinContextualBeat;
    SourceId source;  ///< the note, or the stem of the group's first note
    std::uint32_t part = 0;
    std::uint8_t staff = 0;
    std::uint8_t voice = 0;
    std::optional<std::uint8_t> level;  ///< the beam level, for a group reported per level
    friend bool operator==(const BeamPlaneNotInherited&, const BeamPlaneNotInherited&) = default;
};

/// A beam group for which the beam solver found no beams.
struct BeamGroupUnsolved {
    std::uint32_t part = 0;
    std::uint32_t measure = 0;
    SourceId stem;  ///< the stem of the group's first note
    std::uint8_t staff = 0;
    std::uint8_t voice = 0;
    friend bool operator==(const BeamGroupUnsolved&, const BeamGroupUnsolved&) = default;
};

/// A beam the solver drew with a compromise it names by a notice code.
struct BeamNotice {
    ObjectId beam = 0;
    std::uint16_t code = 0;
    friend bool operator==(const BeamNotice&, const BeamNotice&) = default;
};

/// A notehead drawn with a stand-in, as the chord solver reports it.
struct NoteheadNotice {
    SourceId notehead;
    std::string glyph;
    std::string message;
    friend bool operator==(const NoteheadNotice&, const NoteheadNotice&) = default;
};

/// The font lacks the anchor that places a stem on its notehead or a flag on its stem.
struct FontAnchorMissing {
    SourceId object;    ///< the stem or the flag
    std::string glyph;  ///< the notehead glyph, or "notehead" when no note matched
    MissingAnchor anchor = MissingAnchor::NoteheadStem;
    friend bool operator==(const FontAnchorMissing&, const FontAnchorMissing&) = default;
};

/// A piece of an octave line, bracket or dashes that would end before it starts, so was not drawn.
struct CollapsedDirectionLine {
    SourceId line;
    shape::Point from;
    shape::Point to;
    std::optional<ObjectId> words;  ///< the words the line continues
    std::uint32_t system = 0;
    friend bool operator==(const CollapsedDirectionLine&, const CollapsedDirectionLine&) = default;
};

/// Two objects whose classes have no clearance rule of their own were checked with the general one.
struct GeneralClearanceRule {
    ObjectId first = 0;
    ObjectId second = 0;
    friend bool operator==(const GeneralClearanceRule&, const GeneralClearanceRule&) = default;
};

/// Automatic placement found no clear place for an object within its move limit, or a slur or tie piece was
/// left uncertified after its trials.
struct PlacementExhausted {
    ObjectId object = 0;
    std::uint16_t attempts = 0;  ///< the moves made, or the curve shapes tried
    friend bool operator==(const PlacementExhausted&, const PlacementExhausted&) = default;
};

/// Horizontal spacing met two neighbouring columns whose classes have no pair rule.
struct NoHorizontalPairRule {
    std::uint64_t measure = 0;  ///< position of the measure among the solved measures
    ObjectClass left = ObjectClass::Other;
    ObjectClass right = ObjectClass::Other;
    std::uint64_t left_sequence = 0;
    std::uint64_t right_sequence = 0;
    friend bool operator==(const NoHorizontalPairRule&, const NoHorizontalPairRule&) = default;
};

/// A fixed measure width was too narrow for the measure's ink and was raised.
struct WidthOverrideRaised {
    std::uint64_t measure = 0;
    double requested = 0.0;
    double used = 0.0;
    double minimum = 0.0;
    double stretched = 0.0;
    friend bool operator==(const WidthOverrideRaised&, const WidthOverrideRaised&) = default;
};

/// A column needs more room than the stretch limit allows its duration.
struct MinimumGapAboveStretchLimit {
    double minimum_gap = 0.0;
    double stretch_limited_gap = 0.0;
    std::uint64_t measure = 0;  ///< the column's segment key
    std::uint64_t tick = 0;
    friend bool operator==(const MinimumGapAboveStretchLimit&, const MinimumGapAboveStretchLimit&) = default;
};

/// A text drawn without something its style asked for.
struct TextFontFallback {
    collision::ObjectOwner owner;
    stavel_model::notation::TextFallback fallback;
    ObjectId object = 0;
    friend bool operator==(const TextFontFallback&, const TextFontFallback&) = default;
};

/// A lyric gap that wanted more hyphens than fitted.
struct LyricHyphenOverflow {
    std::uint64_t requested = 0;
    std::uint16_t placed = 0;
    ObjectKey key;
    ObjectId object = 0;
    friend bool operator==(const LyricHyphenOverflow&, const LyricHyphenOverflow&) = default;
};

/// A step of an explicit key signature whose alteration no standard accidental shows.
struct KeyStepWithoutAccidental {
    std::uint64_t position = 0;  ///< the step's position in the key's list
    Ratio alteration;            ///< semitones
    SourceId source;             ///< the key event, component `Accidental`
    friend bool operator==(const KeyStepWithoutAccidental&, const KeyStepWithoutAccidental&) = default;
};

/// A brace glyph moved sideways because the face draws it off its box.
struct BraceFaceCorrection {
    double correction = 0.0;
    ObjectKey key;
    friend bool operator==(const BraceFaceCorrection&, const BraceFaceCorrection&) = default;
};

}  // namespace finding

using LayoutDiagnostic =
    std::variant<finding::BeamPlaneNotInherited, finding::BeamGroupUnsolved, finding::BeamNotice,
                 finding::NoteheadNotice, finding::FontAnchorMissing, finding::CollapsedDirectionLine,
                 finding::GeneralClearanceRule, finding::PlacementExhausted, finding::NoHorizontalPairRule,
                 finding::WidthOverrideRaised, finding::MinimumGapAboveStretchLimit, finding::TextFontFallback,
                 finding::LyricHyphenOverflow, finding::KeyStepWithoutAccidental, finding::BraceFaceCorrection>;

/// Every score identity the finding carries, for rewriting when a part laid out alone is given back its index.
[[nodiscard]] std::vector<SourceId*> source_ids(LayoutDiagnostic& diagnostic);

}  // namespace stavel_layout::scene
