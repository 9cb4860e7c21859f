// The strip worker's memory of the sets it delivered, by key, within a byte budget. The oldest insertion goes
// first when the budget is exceeded; a hit does not make an entry younger.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>

#include "quova/app/views/studio/strip_set.h"

namespace quova_app_views_studio {

class StripResponseCache {
  public:
    /// `gauge` shows the resident bytes to the UI thread; it carries no ordering.
    StripResponseCache(std::uint64_t budget, std::shared_ptr<std::atomic<std::uint64_t>> gauge);

    /// A copy sharing the cached images, if the key is held.
    [[nodiscard]] std::optional<StripResponse> find(const StripKey& key) const;
    /// Keeps a copy costing `cost` bytes unless it alone exceeds the budget; the newest entry is never evicted by
    /// its own insertion.
    void retain_response_if_fits(const StripKey& key, const StripResponse& response, std::uint64_t cost);
    void clear();

    [[nodiscard]] std::uint64_t resident_bytes() const { return resident_bytes_; }
    [[nodiscard]] std::size_t size() const { return entries_.size(); }

  private:
    struct Cached {
        StripResponse response;
        std::uint64_t resident_bytes = 0;
    };
    void evict(const StripKey& key);

    std::uint64_t budget_;
    std::shared_ptr<std::atomic<std::uint64_t>> gauge_;
    std::unordered_map<StripKey, Cached, StripKeyHash> entries_;
    std::deque<StripKey> order_;  ///< oldest first
    std::uint64_t resident_bytes_ = 0;
};

}  // namespace quova_app_views_studio
