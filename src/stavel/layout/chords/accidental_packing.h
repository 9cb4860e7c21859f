// The accidentals of one onset group (every accidental shown at one onset on one staff of one part, across its
// voices) packed into columns left of the group's noteheads, as horizontal spacing needs them. Columns are filled
// first-fit from the top of the staff down; each column gets one offset, computed twice: with the glyphs' cut-out
// shapes and with their plain boxes. Every clearance the packer had to enforce, and every one still short after
// packing, is reported as a collision record.
//
// Staff spaces, y downward from the top staff line; x 0 is the onset's notehead reference and offsets are negative.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "stavel/layout/collision/collision.h"
#include "stavel/layout/geometry/displacement_memory.h"
#include "stavel/layout/geometry/engraving_shape.h"
#include "stavel/layout/metrics/glyph_outline.h"
#include "stavel/model/common_values.h"

namespace stavel_layout::chords {

/// A glyph's box and cut-outs as the font reports them, in glyph coordinates.
struct AccidentalGlyphBox {
    shape::Bounds bounds;
    metrics::GlyphCutouts cutouts;
};

struct AccidentalInput {
    collision::CollisionParticipant participant;  ///< of class `Accidental`
    std::optional<AccidentalGlyphBox> glyph_box;  ///< none when the font gives no box
    std::size_t index = 0;                        ///< unique within the group
    shape::Bounds bounds;                         ///< the glyph box, or its stand-in, in glyph coordinates
    std::int32_t staff_position = 0;
    stavel_model::notation::Accidental value = stavel_model::notation::Accidental::Sharp;
};

/// Fixed ink of the onset: its noteheads or its ledger lines, as one shape each.
struct AccidentalObstacle {
    collision::CollisionParticipant participant;
    shape::EngravingShape shape;
};

struct AccidentalPlacement {
    std::size_t index = 0;
    double exact_x = 0.0;  ///< the offset packed with cut-out shapes
    double box_x = 0.0;    ///< the offset packed with plain boxes
};

/// A record whose `shortfall` is zero was resolved by moving the accidental's column by the cause's displacement;
/// a record with a shortfall is a clearance still broken after packing.
struct AccidentalPacking {
    std::vector<AccidentalPlacement> placements;  ///< by index
    std::vector<shape::EngravingShape> exact_shapes;
    std::vector<shape::EngravingShape> box_shapes;
    std::vector<collision::CollisionRecord> records;
    std::optional<shape::EngravingShape> union_shape;  ///< of the exact shapes; none without accidentals
    double exact_width = 0.0;                          ///< how far the exact shapes reach left of x 0
    double box_width = 0.0;
};

/// The clearances the packer keeps, all on the left: 0.15 from noteheads and ledger lines, 0.2 between
/// accidentals and for anything else.
[[nodiscard]] collision::ClearanceRules accidental_clearance_rules();

/// None when an input is not an accidental, its box is not finite or has no area, two inputs share an index or
/// an object identifier, or a shape cannot be built. The clearances are taken from `memory` where it holds them, and
/// kept there.
[[nodiscard]] std::optional<AccidentalPacking> pack_accidentals(std::span<const AccidentalInput> inputs,
                                                                std::span<const AccidentalObstacle> obstacles,
                                                                const collision::ClearanceRules& rules,
                                                                shape::DisplacementMemory* memory = nullptr);

}  // namespace stavel_layout::chords
