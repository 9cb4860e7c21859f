// One slur or tie of the curve pass, from its two notes to scene objects: its side, the candidate points of both
// ends with the engraving rules that add, move or reorder them, its pieces across system breaks, and for each piece
// the obstacles, the remembered or searched shape, the retries of a few hard cases and the insertion with paint,
// relationships, contacts and findings.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "stavel/layout/curves/curve_endpoints.h"
#include "stavel/layout/curves/curve_memory.h"
#include "stavel/layout/curves/curve_nodes.h"

namespace stavel_layout::curves {

/// The ink of one barline across the staves of a part, from its left to its right edge.
struct CurveBarlineInk {
    double left = 0.0;
    double right = 0.0;
};

/// The x range of one system that curve pieces may occupy.
struct CurveSystemExtent {
    std::uint32_t index = 0;
    double left = 0.0;
    double right = 0.0;
    /// Where the clef, key and time signature that open the system end on a staff (part, staff), where they
    /// stand before its first note.
    std::map<std::pair<std::uint32_t, std::uint8_t>, double> opening_end;
    /// The staff (part, staff) at the top of the system, over which the system's first measure number stands.
    std::optional<std::pair<std::uint32_t, std::uint8_t>> top_staff;
    /// Where the music of the system's first measure begins, after the barlines and signatures that open it.
    double content_start = 0.0;
    /// Each part's barlines in the system, by their left edge.
    std::map<std::uint32_t, std::vector<CurveBarlineInk>> barlines;
};

/// What every solve of one run of the curve pass shares.
struct CurveSolveEnvironment {
    scene::EngravingSceneBuilder& builder;
    const CurveDirectionIndex& direction_index;
    const std::set<SourceId>& excluded_direction_lines;  ///< direction lines that are never obstacles
    std::span<const CurveSystemExtent> systems;          ///< in system order
    SharedNoteCurves& shared;
    const LayoutStyle& style;
    const EngravingDefaults& defaults;
    CurveSparseSceneIndex* obstacle_index = nullptr;
    /// What earlier runs found; absent, every piece is searched.
    CurveMemory* memory = nullptr;
};

/// Which mark side the score asks for (placement above or orientation over, below or under, or neither).
inline constexpr std::uint8_t kCurveSideAbove = 0;
inline constexpr std::uint8_t kCurveSideBelow = 1;
inline constexpr std::uint8_t kCurveSideNotGiven = 2;

struct CurveRequest {
    bool is_slur = false;
    const CurveSceneNode& start;
    const CurveSceneNode* end = nullptr;  ///< none for a let-ring tie
    SourceId identity;                    ///< the start note with component `Tied` or `Slur` and the mark's ordinal
    CurveLineStyle line_style;
    std::uint8_t placement = kCurveSideNotGiven;
    std::uint8_t orientation = kCurveSideNotGiven;
    std::set<std::uint8_t> staves;
    bool several_staves = false;
};

void add_solved_curve(CurveSolveEnvironment& env, const CurveRequest& request);

}  // namespace stavel_layout::curves
