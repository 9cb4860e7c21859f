// Beam groups as the beam stages solve them, twice a layout pass: in the beam pre-pass against the prepared ink,
// to give automatic placement the boxes of the beams, and in the primary scene against the scene's objects. In
// both, the groups of one part, measure and voice are solved in order: first the phrases for their planes, then
// every group, a one-note hook group following the plane of its nearest phrase when that plane suits it. Each
// solved beam obstructs the groups after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "stavel/layout/beams/beam_context.h"
#include "stavel/layout/beams/beam_scene_entries.h"
#include "stavel/layout/beams/beam_solver.h"
#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/prepare/prepared_score.h"
#include "stavel/layout/scene/layout_diagnostic.h"
#include "stavel/layout/style/layout_style.h"

namespace stavel_layout::beams {

/// Sorts the entries of one key stably by (onset, note).
void sort_beam_entries(std::vector<BeamSceneEntry>& entries);

/// The groups the primary beam marks of the sorted entries form, in order.
[[nodiscard]] std::vector<std::vector<BeamSceneEntry>> explicit_beam_groups(std::span<const BeamSceneEntry> entries);

/// The summary of a non-empty group; its stem direction is `Mixed` unless all its stems point one way.
[[nodiscard]] BeamContextDescriptor beam_scene_context_descriptor(std::span<const BeamSceneEntry> group);

/// The font's beam thickness and the gap between levels.
[[nodiscard]] BeamStroke beam_stroke(const metrics::EngravingMetrics& metrics);

/// How one group came out. A one-note hook group that had to be solved without a neighbour's plane says why.
struct BeamGroupOutcome {
    std::optional<BeamGroupSolution> solution;
    std::optional<scene::BeamPlaneRefusal> refusal;
};

/// The obstacles of a group as the beams stand now.
using BeamGroupObstacles = std::function<std::vector<shape::EngravingShape>(std::span<const BeamSceneEntry>)>;
/// Takes a solved (or unsolvable) group into the pass: draws its beams, so that later groups clear them.
using SettleBeamGroup = std::function<void(std::span<const BeamSceneEntry>, const BeamGroupOutcome&)>;

/// Solves the groups of one (part, measure, voice) in order and settles each before the next is solved.
void solve_key_beam_groups(std::vector<BeamSceneEntry> entries, const stavel_model::music::TimeSignature& time,
                           const style::LayoutStyle& style, BeamStroke stroke, const BeamGroupObstacles& obstacles,
                           const SettleBeamGroup& settle);

/// Solves one group against the scene's objects around it.
[[nodiscard]] std::optional<BeamGroupSolution> solve_beam_scene_group(
    const scene::EngravingSceneBuilder& scene, BeamSceneObstacleIndex& index, std::span<const BeamSceneEntry> group,
    const style::LayoutStyle& style, const metrics::EngravingMetrics& metrics, const std::optional<BeamPlane>& hint);

/// The box of one beam of the pre-pass: x in measure space, y down from the top line of its staff.
struct BeamObstacleBox {
    std::size_t part = 0;
    double left = 0.0;
    double right = 0.0;
    double top = 0.0;
    double bottom = 0.0;
    std::uint8_t staff = 0;
};

class BeamPrepassMemory;

struct BeamPrepassInput {
    const prepare::PreparedScore& prepared;
    std::span<const LayoutMeasure> measures;
    std::span<const lanes::LayoutLane> lanes;
    /// The base symbols of the placed elements, each under the measure that owns its x.
    std::span<const BaseSymbolObstacle> base_symbols;
    const style::LayoutStyle& style;
    const metrics::EngravingMetrics& metrics;
    /// Kept by the passes before over the same preparation; absent, every measure is solved.
    BeamPrepassMemory* memory = nullptr;
};

/// Solves every beam group of the pass against the prepared ink and returns one box per beam, by part, measure
/// and voice, then group and beam order. With a memory, a part's measure that reads the same as in the pass before
/// takes the boxes that pass solved.
[[nodiscard]] std::vector<BeamObstacleBox> beam_obstacle_boxes(const BeamPrepassInput& input);

}  // namespace stavel_layout::beams
