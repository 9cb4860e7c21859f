// Ties that found no clear shape because their two notes stand too close beside other voices' noteheads get room:
// the distance between their time columns is widened and the score laid out again, doubling the room until the tie
// is clear and then narrowing it, within sixteen more layout passes in all. Each pass is judged as a draft, and only
// the last one kept is finished.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "base/result.h"
#include "stavel/layout/driver/pipeline.h"

namespace stavel_layout::tie_spacing {

using collision::ObjectId;

/// Draws the score again with the ties' requirements.
using Relayout =
    std::function<base::Result<pipeline::DraftPass, LayoutError>(const std::vector<spacing::TieSpacingRequirement>&)>;

/// The keys of the objects automatic placement found no clear place for.
[[nodiscard]] std::set<scene::ObjectKey> exhausted_keys(const pipeline::PassEvidence& pass);

/// The tie's first and second note, the first being the note the tie's own identity names.
[[nodiscard]] std::optional<std::pair<ObjectId, ObjectId>> endpoints(
    std::span<const scene::PlacedObject> objects, const std::map<ObjectId, std::vector<ObjectId>>& index, ObjectId tie);

/// Whether every requirement's tie stands clear of the dots, ledger lines and other noteheads of its staff, and no
/// object is exhausted that was not before. A tie is measured against its own staff, which the lanes' final moves
/// carry along with it, so a draft is judged as its finished pass would be.
[[nodiscard]] bool certified(const pipeline::PassEvidence& pass,
                             std::span<const spacing::TieSpacingRequirement> requirements,
                             const std::set<scene::ObjectKey>& baseline, double clearance);

/// The best certified output: the given one when no tie needs room.
[[nodiscard]] pipeline::PipelineOutput resolve(pipeline::PipelineOutput output, const stavel_model::score::Score& score,
                                               const style::LayoutStyle& style, const Relayout& relayout);

}  // namespace stavel_layout::tie_spacing
