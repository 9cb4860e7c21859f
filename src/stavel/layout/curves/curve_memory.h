// What the curve searches of a layout found, kept for the runs after them: the final run of a pass takes the probe's
// answer for a piece that staff spacing left where it was, and a later pass takes an earlier pass's answer for a
// piece on the very same ink. Each run builds its scene afresh, so a piece is found again by value: its input, its
// search settings and every obstacle (the object, its class and routing, the shape's geometry and placement) must
// equal the stored ones to the bit, and then the search would give the stored answer. A slur retried on the ports
// beside its heads is kept the same way, with the two ports and their targets. The memory also holds the runs'
// direction index, kept while the notes it reads stay the same. Remembering changes how long a layout takes, never
// what it draws.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "stavel/layout/curves/curve_direction_memory.h"
#include "stavel/layout/curves/curve_endpoints.h"
#include "stavel/layout/curves/curve_model.h"
#include "stavel/layout/curves/shape_search.h"
#include "stavel/layout/scene/scene_builder.h"

namespace stavel_layout::curves {

/// The thicknesses, clearance and trial budget a curve is searched with, before the staff's scale; a stored answer
/// must have been found with the very same.
struct CurveSearchSettings {
    double end_thickness = 0.0;
    double mid_thickness = 0.0;
    double clearance = 0.0;
    std::uint16_t trial_budget = 0;
};

/// Everything one search of a piece read: the piece, how it was searched and the obstacles it met in the scene.
struct CurveSearchQuestion {
    const CurveInput& input;
    std::uint32_t system_index = 0;
    std::uint32_t part_index = 0;
    std::uint8_t staff = 0;
    CurveSearchSettings settings;
    std::span<const CurveObstacle> obstacles;
    /// The routings an uncertified answer is searched again with.
    std::span<const std::pair<ObjectId, CurveObstacleRouting>> retry;
    std::span<const scene::PlacedObject> objects;  ///< the scene the obstacles name
};

/// A stored answer: the solution with a collision shape of its own, the summary of the piece's first search, and,
/// where the run that searched a slur worked it out, whether its nominal arc meets an accidental of its own notes and
/// so sends it to the ports beside its heads (that reads only the piece's input, its obstacles with their objects'
/// class and key, and the slur's thicknesses and clearance, which the answer is kept by).
struct RecalledCurve {
    CurveSolution solution;
    CurveSearchSummary first_search;
    std::optional<bool> arc_meets_own_accidental;
};

/// A slur searched again on one given pair of ends beside its heads: the piece as it was searched, the two ends and
/// what they stand for, and the summary of the piece's plain search when it had one.
struct CurveTrialQuestion {
    CurveSearchQuestion piece;
    std::pair<Point, Point> ends;
    std::pair<CurveEndpointTarget, CurveEndpointTarget> targets;
    const CurveSearchSummary* plain = nullptr;
};

class CurveMemory {
  public:
    CurveMemory();
    CurveMemory(CurveMemory&&) noexcept;
    CurveMemory& operator=(CurveMemory&&) noexcept;
    ~CurveMemory();

    /// A new layout pass begins: what neither the last pass nor this one asked for is dropped.
    void open_pass();

    /// The answer stored for the very same question, if any.
    [[nodiscard]] std::optional<RecalledCurve> recall(const CurveSearchQuestion& question);
    /// Keeps the answer of a search; a question that names an obstacle outside the scene is not kept.
    void remember(const CurveSearchQuestion& question, const CurveSolution& solution,
                  const CurveSearchSummary& first_search, std::optional<bool> arc_meets_own_accidental);

    /// What the very same trial gave, none when it was not certified on those ends; absent when it was never tried.
    [[nodiscard]] std::optional<std::optional<CoherentEndpointTrial>> recall(const CurveTrialQuestion& question);
    /// Keeps what a trial gave; a trial whose piece names an obstacle outside the scene is not kept.
    void remember(const CurveTrialQuestion& question, const std::optional<CoherentEndpointTrial>& outcome);

    /// The direction index the runs share while the notes it reads stay the same.
    [[nodiscard]] CurveDirectionMemory& directions() { return directions_; }

    [[nodiscard]] std::size_t size() const;
    [[nodiscard]] std::uint64_t recalled() const { return recalled_; }

  private:
    struct Obstacle;
    struct Piece;
    struct Entry;
    struct Trial;
    /// By the piece's identity, each with the questions asked of it.
    std::map<scene::ObjectKey, std::vector<Entry>> entries_;
    std::map<scene::ObjectKey, std::vector<Trial>> trials_;
    CurveDirectionMemory directions_;
    std::uint64_t pass_ = 0;
    std::uint64_t recalled_ = 0;
};

}  // namespace stavel_layout::curves
