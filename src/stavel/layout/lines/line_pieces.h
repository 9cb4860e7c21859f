// What every line drawn across systems needs for its pieces: which measure owns each piece, the synthetic keys of
// the pieces after the first, and the pieces' systems from the layout's measures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "stavel/layout/lines/spanner_segments.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/scene/object_key.h"

namespace stavel_layout::lines {

/// The systems of one layout pass, for the line sections of its scene: their x extents and first measures.
class SystemTable {
  public:
    explicit SystemTable(std::span<const LayoutMeasure> measures);

    [[nodiscard]] std::span<const SpannerSystemBounds> bounds() const { return bounds_; }
    /// The first measure of the system; the measure itself when the system is unknown.
    [[nodiscard]] std::size_t first_measure(std::size_t system, std::size_t fallback) const;
    /// The pieces of a line from a point in one measure to a point in a later one, with the standard margin.
    [[nodiscard]] std::optional<std::vector<SpannerSegment>> pieces(std::size_t start_measure, std::size_t end_measure,
                                                                    Point start, Point end) const;

  private:
    std::span<const LayoutMeasure> measures_;
    std::vector<SpannerSystemBounds> bounds_;
    std::vector<std::optional<std::size_t>> first_measures_;  ///< by system index
};

/// The measure that owns a piece: the line's start measure for the piece that carries the start, the first measure
/// of its system for a middle piece, the end measure for the last.
[[nodiscard]] std::size_t piece_measure(const SpannerSegment& piece, std::size_t start_measure, std::size_t end_measure,
                                        const SystemTable& systems);

/// Numbers the later pieces of one kind of line within one scene pass.
class ContinuationKeys {
  public:
    explicit ContinuationKeys(scene::ContinuationTag tag) : tag_(tag) {}
    /// The next piece's key; the builder fills in its system from the owner's measure.
    [[nodiscard]] scene::ObjectKey next(std::size_t measure, std::size_t system, std::size_t lane);

  private:
    scene::ContinuationTag tag_;
    std::uint64_t counter_ = 0;
};

/// An index as a key or owner holds it: 32 bits, larger values held at the largest.
[[nodiscard]] std::uint32_t key_index(std::uint64_t value);

}  // namespace stavel_layout::lines
