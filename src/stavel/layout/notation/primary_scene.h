// The primary notation scene of one layout pass: staff lines, the symbols that stand on a staff alone, every
// chord's noteheads, stems, flags, accidentals, dots and ledger lines, tremolos, beams, tuplets and the marks that
// hang on them, drawn section by section in a fixed order into a new scene builder, so that object ids, keys and
// paint come out the same for the same layout.
#pragma once

#include <set>
#include <span>
#include <vector>

#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/notation/accidental_clearance_memory.h"
#include "stavel/layout/notation/notehead_edge_memory.h"
#include "stavel/layout/notation/staff_contact_memory.h"
#include "stavel/layout/placement/lanes.h"
#include "stavel/layout/placement/placed_element.h"
#include "stavel/layout/prepare/prepared_score.h"
#include "stavel/layout/prepare/stroke_memory.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/scene/scene_builder.h"
#include "stavel/layout/style/layout_style.h"
#include "stavel/model/score.h"

namespace stavel_layout::notation {

/// What the expressive marks are placed against, handed on unchanged to the annotation scene.
struct ExpressiveContext {
    double staff_height = 4.0;
    double side_reference = 5.0;  ///< half of it decides the side of marks with an authored y and no placement
};

/// Everything one pass hands the primary scene; read only.
struct PrimarySceneInput {
    const stavel_model::score::Score& score;
    const prepare::PreparedScore& prepared;
    std::span<const placed::PlacedElement> elements;
    std::span<const LayoutMeasure> measures;   ///< every measure, in system order; their systems give the systems
    std::span<const lanes::LayoutLane> lanes;  ///< one per part, in part order
    std::span<const StaffMeasureVisibility> visibilities;
    const style::LayoutStyle& style;
    const metrics::EngravingMetrics& metrics;
    bool credits_placed_elsewhere = false;  ///< the score credits are drawn by the pages, not above the music
    ExpressiveContext expressive;
    /// Words that start the following measure instead of ending their own.
    const std::set<stavel_model::identity::SourceId>* final_words = nullptr;
    /// Per system, where its printable width ends on the line of measures; empty without page margins.
    std::span<const double> printable_right;
    /// What the staff contacts of the pass before found, for a pass over the same score; absent, each is measured.
    StaffContactMemory* staff_contacts = nullptr;
    /// The strokes the pass before drew; absent, every stroke is made afresh.
    prepare::StrokeMemory* strokes = nullptr;
    /// What the pass before found of the accidentals' clearances in their chords; absent, each is measured.
    AccidentalClearanceMemory* accidental_clearances = nullptr;
    /// Where the pass before found its noteheads' edges on their centre lines; absent, each is found.
    NoteheadEdgeMemory* notehead_edges = nullptr;
};

/// Why a finding made while drawing was made.
enum class ProvenanceKind : std::uint8_t {
    ChordClearance = 0,  ///< ink of one chord that does not keep its clearance from another
};

/// A clearance finding of the scene pass, for the collision audit.
struct CollisionProvenance {
    collision::ObjectId moving = 0;    ///< the object that would have to move
    collision::ObjectId obstacle = 0;  ///< the object it must clear
    shape::Point initial_position;
    ProvenanceKind kind = ProvenanceKind::ChordClearance;
    friend bool operator==(const CollisionProvenance&, const CollisionProvenance&) = default;
};

struct PrimaryScene {
    scene::EngravingSceneBuilder builder;
    std::vector<CollisionProvenance> provenance;  ///< in the order the findings were made
};

/// Builds the primary scene of one layout pass.
[[nodiscard]] PrimaryScene build_primary_scene(const PrimarySceneInput& input);

}  // namespace stavel_layout::notation
