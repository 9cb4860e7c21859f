// The solved ink of one simultaneity, in chord coordinates (see note_input.h): where every notehead, stem, flag,
// accidental, dot and ledger line goes, and how far the ink reaches on either side of the chord's origin.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "stavel/layout/chords/note_input.h"
#include "stavel/layout/chords/stem_direction.h"
#include "stavel/layout/geometry/engraving_shape.h"

namespace stavel_layout::chords {

/// A parenthesis, bracket or other glyph drawn beside a notehead or accidental, with its origin.
struct PlacedGlyph {
    PreparedGlyph glyph;
    Point origin;
};

struct ResolvedNotehead {
    PreparedGlyph glyph;
    std::optional<PlacedGlyph> left_parenthesis;
    std::optional<PlacedGlyph> right_parenthesis;
    stavel_model::music::Pitch display_pitch;
    SourceId source;
    /// The head placed earlier that this one coincides with: a unison drawn once for two voices.
    std::optional<SourceId> unison_of;
    double x = 0.0;  ///< origin of the notehead glyph
    double y = 0.0;
    double scale = 1.0;
    bool stem_down = false;  ///< the stem side the head was placed for
    std::uint8_t staff = 0;
    std::uint8_t voice = 0;

    /// What makes two heads "the same": the head it coincides with, else its own note.
    [[nodiscard]] const SourceId& identity() const { return unison_of ? *unison_of : source; }
    /// The head's ink with its parentheses. Rebuilt on each call from the shared glyph geometry.
    [[nodiscard]] shape::EngravingShape shape() const;
};

struct ResolvedStem {
    SourceId source;  ///< the note that drives the stem, the first of its group
    Point start;      ///< where the stem meets its notehead
    Point end;        ///< the free end
    double thickness = 0.0;
    std::uint8_t staff = 0;
    std::uint8_t voice = 0;
    StemDirection direction = StemDirection::Up;
};

struct ResolvedFlag {
    PreparedGlyph glyph;
    SourceId source;  ///< the note whose stem carries the flag
    Point origin;
    double scale = 1.0;
    std::size_t stem = 0;  ///< index of its stem in the chord's stems
    StemDirection direction = StemDirection::Up;
    std::uint8_t staff = 0;
    std::uint8_t voice = 0;
};

struct ResolvedAccidental {
    PreparedGlyph glyph;
    std::optional<PlacedGlyph> left_enclosure;  ///< its origin already includes the accidental's offset
    std::optional<PlacedGlyph> right_enclosure;
    SourceId source;
    double x = 0.0;  ///< origin of the glyph, never right of the chord's origin
    double y = 0.0;
    double scale = 1.0;
    std::size_t column = 0;  ///< 0 is the column nearest the noteheads
    stavel_model::notation::Accidental value = stavel_model::notation::Accidental::Natural;
    std::uint8_t staff = 0;
};

/// A group of accidentals too large for the exact stacking search, stacked in source order instead.
struct AccidentalPackingFallback {
    SharedList<SourceId> sources;  ///< ascending
    std::size_t accidental_count = 0;
};

/// One augmentation dot; two notes in unison share one.
struct ResolvedDot {
    PreparedGlyph glyph;
    stavel_model::music::Pitch display_pitch;  ///< of the note that made the dot
    SharedList<SourceId> owners;               ///< ascending, without duplicates
    double x = 0.0;
    double y = 0.0;
    double scale = 1.0;
    bool explicit_position = false;  ///< some owner placed the dot itself
    std::uint8_t staff = 0;
    std::uint8_t index = 0;  ///< 0 for a note's first dot, 1 for its second, ...
};

/// One stroke of ledger line, cut where notehead ink covers it.
struct ResolvedLedgerSegment {
    Point start;  ///< left end
    Point end;    ///< right end, at the same y
    double thickness = 0.0;
    std::uint8_t staff = 0;
};

/// Everything the chord solver made for one simultaneity. The lists are shared so that later stages keep them
/// without copying.
struct PreparedSimultaneous {
    SharedList<ResolvedNotehead> noteheads;  ///< in input order
    SharedList<ResolvedStem> stems;
    SharedList<ResolvedFlag> flags;
    SharedList<ResolvedAccidental> accidentals;  ///< by source
    SharedList<ResolvedDot> dots;
    SharedList<ResolvedLedgerSegment> ledger_segments;
    SharedList<AccidentalPackingFallback> accidental_fallbacks;
    double left_extent = 0.0;   ///< how far ink reaches left of x 0; never negative
    double right_extent = 0.0;  ///< how far ink reaches right of x 0; never negative

    /// The solved notehead of a note, found by its identity.
    [[nodiscard]] const ResolvedNotehead* notehead_of(const SourceId& source) const;
};

/// The ink of a straight stroke of the given thickness; absent for a stroke no longer than 1e-9.
[[nodiscard]] std::optional<shape::EngravingShape> line_engraving_shape(Point from, Point to, double thickness);

}  // namespace stavel_layout::chords
