// The studio's lane engraving service, owned by the UI thread: it posts the newest strip request to one
// background worker and takes back only the answer to that request. Another document or palette makes everything
// engraved so far obsolete. A dead worker is replaced off the UI thread, no more often than every 100 ms.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quova/app/views/studio/strip_set.h"
#include "quova/source/part_extract.h"

namespace quova_app_views_studio {

using SharedLanes = std::shared_ptr<const std::vector<quova_source::part_extract::LaneSpec>>;
using SharedText = std::shared_ptr<const std::string>;

/// Shown in the studio in place of the lanes while no worker runs.
inline constexpr std::string_view kLaneWorkerStopped =
    "Lane engraving is unavailable because its background worker stopped.";
/// How long after a worker's death a replacement is asked for, and between attempts.
inline constexpr std::chrono::milliseconds kStripWorkerBackOff{100};

/// The cache budget in bytes from QUOVA_STRIP_CACHE_MB's value: 256 MiB when absent or not a plain unsigned
/// number (a leading "+" allowed), clamped to 16 through 4096 MiB.
[[nodiscard]] std::uint64_t strip_cache_budget_from(std::optional<std::string_view> megabytes);

class StripService {
  public:
    /// With the budget QUOVA_STRIP_CACHE_MB gives.
    [[nodiscard]] static std::unique_ptr<StripService> spawn();
    /// Starts "quova-strip-worker"; if it cannot start, the service has no worker and refuses requests.
    explicit StripService(std::uint64_t cache_budget);
    ~StripService();
    StripService(const StripService&) = delete;
    StripService& operator=(const StripService&) = delete;

    /// Posts the request in place of one not yet started; false without a live worker. `repaint` is called on
    /// the worker once the answer waits.
    bool request_shared(const StripKey& key, SharedLanes lanes, SharedText musicxml,
                        std::function<void()> repaint = {});
    /// Another document or palette: nothing engraved so far is delivered or served from the cache.
    void invalidate_source();
    /// The answer to the newest request, once; never waits.
    [[nodiscard]] std::optional<StripResponse> try_recv();

    [[nodiscard]] bool worker_alive() const;
    [[nodiscard]] std::uint64_t cached_bytes() const { return cached_bytes_->load(std::memory_order_relaxed); }
    [[nodiscard]] std::uint64_t cache_budget() const { return cache_budget_; }

    /// While the worker is dead: asks for a replacement once the back-off has passed and installs it when it is
    /// ready; never starts or joins a thread here. True once a live worker is in place.
    bool poll_recovery();

    struct Worker;

  private:
    std::uint64_t cache_budget_;
    std::shared_ptr<std::atomic<std::uint64_t>> cached_bytes_;
    std::shared_ptr<std::atomic<std::uint64_t>> source_generation_;
    std::unique_ptr<Worker> worker_;
};

/// What the application keeps beside the service between frames.
struct StripRequestState {
    std::optional<StripKey> requested;  ///< the last request the service took
    std::optional<std::string> lane_error;
    std::optional<std::chrono::steady_clock::time_point> retry_at;
};

/// Run before every strip request: true when the service has a live worker. While it has none, the lanes show
/// `kLaneWorkerStopped`, the last request is forgotten and a replacement is sought at most every 100 ms.
bool supervise_strip_worker(StripService& service, StripRequestState& state, std::chrono::steady_clock::time_point now);

}  // namespace quova_app_views_studio
