// The solutions the probe run of the curve pass records for the final run of the same layout pass. A piece is
// replayed only when its input and every obstacle it met are bitwise the same, so replaying changes how long the
// pass takes and never what it draws.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "stavel/layout/curves/curve_model.h"
#include "stavel/layout/scene/scene_builder.h"

namespace stavel_layout::curves {

/// Everything a solve depended on about one obstacle, compared bit for bit.
struct CurveReplayObstacleSignature {
    /// An object that both runs share by id, or a curve of this run by its key.
    std::variant<ObjectId, scene::ObjectKey> identity;
    collision::ObjectOwner owner;
    scene::ObjectKey key;
    CurveObstacleGroup group;
    /// Held, not only named, so that no later geometry can take its address and pass for it.
    std::shared_ptr<const shape::ShapeGeometry> geometry;
    std::array<std::uint64_t, 6> placement{};
    std::uint64_t error = 0;
    CurveObstacleRouting routing = CurveObstacleRouting::Floor;
    collision::ObjectClass object_class = collision::ObjectClass::Other;
    friend bool operator==(const CurveReplayObstacleSignature&, const CurveReplayObstacleSignature&) = default;
};

struct CurveReplayEntry {
    CurveInput input;
    SourceId identity;
    std::uint64_t ordinal = 0;
    std::uint32_t system_index = 0;
    std::uint32_t part_index = 0;
    std::uint8_t staff = 0;
    bool is_slur = false;
    CurveSolution solution;
    SharedList<CurveReplayObstacleSignature> signatures;
    double endpoint_thickness = 0.0;
    double midpoint_thickness = 0.0;
    double clearance = 0.0;
    std::uint16_t trial_budget = 0;
};

inline constexpr std::uint64_t kCurveReplayByteCeiling = 33'554'432;
inline constexpr std::uint64_t kCurveReplayEntryLimit = 65'536;

/// One layout pass's record of probe solutions, within a byte budget.
class CurveReplayCache {
  public:
    /// Enabled when the byte limit is at least 128; the budget is capped at 32 MiB.
    CurveReplayCache(std::uint64_t byte_limit, std::uint64_t object_watermark);

    [[nodiscard]] bool enabled() const { return enabled_; }
    [[nodiscard]] std::uint64_t object_watermark() const { return object_watermark_; }
    [[nodiscard]] std::uint64_t budget() const { return budget_; }
    [[nodiscard]] std::uint64_t used() const { return used_; }
    [[nodiscard]] const std::vector<CurveReplayEntry>& entries() const { return entries_; }

    [[nodiscard]] const CurveReplayEntry* find(std::uint64_t ordinal) const;
    /// Appends the entry when it fits the budget and comes after the last one; false otherwise.
    bool record(CurveReplayEntry entry, std::size_t obstacle_count);

  private:
    std::vector<CurveReplayEntry> entries_;
    std::uint64_t capacity_ = 0;  ///< slots charged so far
    std::uint64_t object_watermark_ = 0;
    std::uint64_t budget_ = 0;
    std::uint64_t used_ = 0;
    bool enabled_ = false;
};

/// What each solve of one run of the curve pass shares.
struct CurveReplayContext {
    bool final_pass = false;  ///< false: record; true: replay
    CurveReplayCache* cache = nullptr;
    std::uint64_t ordinal = 0;
    std::uint64_t pass_watermark = 0;  ///< scene objects when the run started
};

[[nodiscard]] std::optional<CurveReplayObstacleSignature> curve_replay_obstacle_signature(
    std::span<const scene::PlacedObject> objects, const CurveObstacle& obstacle, std::uint64_t object_watermark,
    std::uint64_t pass_watermark);
/// The stored solution with its collision shape rebuilt on the same geometry, so it has its own query structures.
[[nodiscard]] std::optional<CurveSolution> curve_replay_fresh_solution(const CurveSolution& stored);
[[nodiscard]] bool curve_endpoints_exact(const CurveEndpoint& a, const CurveEndpoint& b);
[[nodiscard]] bool curve_inputs_exact(const CurveInput& a, const CurveInput& b);

}  // namespace stavel_layout::curves
