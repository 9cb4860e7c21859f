// Spans inside a field value that was joined from several lines: readers count offsets in the joined text, and the
// pieces the text was joined from map them back to the source.
#pragma once

#include <span>

#include "orvik/syntax/diagnostic.h"
#include "orvik/syntax/fields.h"

namespace orvik_core::parse::field {

/// Maps a span that a reader computed as the value's start plus offsets into the joined text, back to the source.
/// A position on the newline between two pieces maps to the end of the piece before it, or, for a span's start, to
/// the start of the piece after it.
class ValuePieceMap {
  public:
    ValuePieceMap(std::span<const diagnostic::Span> pieces, std::size_t value_start)
        : pieces_(pieces), value_start_(value_start) {}

    /// Whether the value came from more than one piece, so that spans need mapping at all.
    [[nodiscard]] bool joined() const { return pieces_.size() > 1; }
    [[nodiscard]] diagnostic::Span operator()(diagnostic::Span span) const;

  private:
    std::span<const diagnostic::Span> pieces_;
    std::size_t value_start_;

    [[nodiscard]] std::size_t map_offset(std::size_t absolute, bool as_start) const;
};

/// Maps every span held by a field kind.
void map_spans(ParsedFieldKind& kind, const ValuePieceMap& map);
void map_spans(VoiceProperties& properties, const ValuePieceMap& map);

}  // namespace orvik_core::parse::field
