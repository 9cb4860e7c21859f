// What opens every system before its first measure: the part labels (full names on the first system,
// abbreviations on the others), the brace, bracket, line or square of a multi-staff part with the barline that
// opens its staves, and the symbols of part groups over several parts.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "stavel/layout/driver/casting_off.h"
#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/prepare/prepared_score.h"
#include "stavel/layout/prepare/shape_cache.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/scene/scene_builder.h"
#include "stavel/model/score.h"

namespace stavel_layout::pipeline {

/// Which opening symbols a call draws.
enum class OpeningGroups : std::uint8_t {
    PartAndGroupSymbols = 0,
    PartSymbolsOnly = 1,
    GroupSymbolsOnly = 2,
};

/// Places the prepared labels of every system: full names on the first, abbreviations on the others, their text
/// ending 0.5 before the symbols and centred on the part's visible staves.
void add_system_label_scene(scene::EngravingSceneBuilder& builder,
                            std::span<const prepare::PreparedOpeningLabel> labels,
                            std::span<const LayoutMeasure> measures, std::span<const LayoutSystem> systems,
                            std::span<const SystemOpeningLayout> openings,
                            std::span<const SystemStaffPlacement> placements);

struct OpeningGroupInput {
    std::span<const stavel_model::score::Part> parts;
    std::span<const LayoutMeasure> measures;
    std::span<const lanes::LayoutLane> lanes;
    std::span<const lanes::LayoutPartGroup> part_groups;
    double opening_shift = 0.0;  ///< the boundary attributes before the first measure of every later system
    std::span<const SystemStaffPlacement> placements;
    std::span<const StaffMeasureVisibility> visibilities;
    const metrics::EngravingMetrics& metrics;
    OpeningGroups mode = OpeningGroups::PartAndGroupSymbols;
};

/// The part symbols with their opening barlines and the part-group symbols of every system.
void add_opening_group_scene(scene::EngravingSceneBuilder& builder, const OpeningGroupInput& input);

/// Where one group symbol goes: its system, lane, staff and group number, and the right edge and height it spans.
struct GroupSymbolPlace {
    std::uint32_t system = 0;
    std::uint32_t part = 0;
    std::uint8_t staff = 0;
    std::optional<std::size_t> group;  ///< none for a part's own symbol
    double x = 0.0;                    ///< the symbol's right edge
    double top = 0.0;
    double bottom = 0.0;
};

[[nodiscard]] std::optional<ObjectId> insert_brace_scene(scene::EngravingSceneBuilder& builder,
                                                         prepare::ShapeCache& cache, const GroupSymbolPlace& place,
                                                         const metrics::EngravingMetrics& metrics);
[[nodiscard]] std::optional<ObjectId> insert_bracket_scene(scene::EngravingSceneBuilder& builder,
                                                           prepare::ShapeCache& cache, const GroupSymbolPlace& place,
                                                           bool nested, const metrics::EngravingMetrics& metrics);
/// A line flush with its right edge, or a square bracket whose vertical stands 0.62 left of it.
[[nodiscard]] std::optional<ObjectId> insert_linear_group_scene(scene::EngravingSceneBuilder& builder,
                                                                const GroupSymbolPlace& place,
                                                                stavel_model::score::GroupSymbol symbol,
                                                                const metrics::EngravingMetrics& metrics);

/// The relationships of one kind by the objects they touch.
[[nodiscard]] std::map<ObjectId, std::vector<scene::Relationship>> relationship_adjacency(
    std::span<const scene::Relationship> relationships, scene::RelationshipKind kind);

}  // namespace stavel_layout::pipeline
