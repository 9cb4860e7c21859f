// Turning delivered strip sets into GUI textures a little every frame, and releasing replaced ones without
// stalling the UI thread: their textures are freed over later frames within a per-frame budget, and their
// main-memory values (texts, grids, leftover images) are dropped on a thread of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/thread.h"
#include "quova/app/views/studio/lane_view.h"
#include "quova/app/views/studio/strip_set.h"

namespace gui {
class Context;
}

namespace quova_app_views_studio {

/// Slice textures made, or textures freed, in one frame at most.
inline constexpr std::size_t kTexturesPerFrame = 256;
/// Pixel bytes uploaded, or accounted bytes freed, in one frame at most.
inline constexpr std::uint64_t kTextureBytesPerFrame = 16'777'216;
/// What a texture costs beyond its pixels.
inline constexpr std::uint64_t kTextureRecordBytes = 4'096;
/// Installed textures, the new set and its upload together may not need more than this at the swap.
inline constexpr std::uint64_t kSwapPeakLimit = 67'108'864;

/// A value of any type, owned so that dropping the box drops it; moves between threads.
using RetiredBox = std::shared_ptr<void>;

template <class T>
[[nodiscard]] RetiredBox box_for_retirement(T value) {
    return std::make_shared<T>(std::move(value));
}

/// A replaced upload or state: its textures, one list a lane, and everything else in one box.
struct LaneRetirementParts {
    std::deque<std::vector<LaneTexture>> textures;
    RetiredBox cpu;
    std::uint64_t texture_count = 0;
};

/// One lane while its slices become textures.
struct PendingLaneUpload {
    LaneTextures lane;                ///< the textures so far, with room for all
    std::deque<MeasureSlice> slices;  ///< not yet uploaded, taken from the front
};

/// A delivered strip set being uploaded.
class LaneViewUpload {
  public:
    /// Prepares the upload of `response`; `installed_gpu_bytes` are those of the state it will replace. A set
    /// over the delivery limits or the swap peak becomes an error-only set.
    LaneViewUpload(StripResponse response, std::uint64_t installed_gpu_bytes);

    /// Uploads the next slices within this frame's budget; the finished state once every slice is a texture,
    /// else nothing after asking for another frame.
    [[nodiscard]] std::optional<LaneViewState> upload_frame(gui::Context& ctx);
    /// Whether every remaining slice fits into one frame's budget.
    [[nodiscard]] bool fits_in_one_frame() const;
    [[nodiscard]] LaneRetirementParts into_retirement() &&;

    [[nodiscard]] std::uint64_t gpu_bytes() const { return gpu_bytes_; }
    [[nodiscard]] const std::vector<LaneError>& errors() const { return errors_; }

  private:
    std::vector<PendingLaneUpload> lanes_;
    std::vector<LaneError> errors_;
    std::optional<quova_render::ColumnGrid> grid_;
    std::size_t next_lane_ = 0;
    std::uint64_t revision_ = 0;
    std::uint64_t gpu_bytes_ = 0;
    std::pair<std::uint32_t, std::uint32_t> window_{0, 0};
    std::uint8_t bucket_ = 0;
};

/// Splits a replaced state for release.
[[nodiscard]] LaneRetirementParts into_retirement(LaneViewState state);

/// Textures waiting to be freed, oldest set first, lane by lane, and in a lane from the last measure back.
class LaneTextureRetirement {
  public:
    void enqueue(std::deque<std::vector<LaneTexture>> textures, std::uint64_t count);
    /// Frees this frame's share; asks for another frame while any remain.
    void drain_frame(gui::Context& ctx);
    [[nodiscard]] std::uint64_t pending_count() const { return pending_count_; }

  private:
    std::deque<std::vector<LaneTexture>> batches_;
    std::uint64_t pending_count_ = 0;
};

/// The thread "quova-lane-cpu-retire", which drops what replaced lane sets held in main memory. At most one
/// value waits for it and one more in its owner; the UI thread never waits for it.
class LaneCpuRetirement {
  public:
    /// Starts the thread; the failure text when it cannot start.
    [[nodiscard]] static base::Result<std::unique_ptr<LaneCpuRetirement>, std::string> spawn();
    LaneCpuRetirement(const LaneCpuRetirement&) = delete;
    LaneCpuRetirement& operator=(const LaneCpuRetirement&) = delete;
    /// Finishes the thread on a detached thread of its own, without waiting.
    ~LaneCpuRetirement();

    /// Hands the waiting value on; false when it still does not fit or the thread has ended. A value may be
    /// retired only in a frame whose admission succeeded.
    [[nodiscard]] bool admit();
    /// Whether a value waits for the running thread to take it: admission then succeeds in a later frame.
    [[nodiscard]] bool busy() const;
    /// Hands `value` to the thread; a broken invariant unless admitted.
    void retire(RetiredBox value);

    struct Shared;

  private:
    LaneCpuRetirement() = default;
    std::shared_ptr<Shared> shared_;
    std::optional<base::JoinHandle<void>> worker_;
    RetiredBox pending_;
};

}  // namespace quova_app_views_studio
