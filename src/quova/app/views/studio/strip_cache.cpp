/*
 * Stores copies of responses in a map, with a queue of keys for their age and a running byte
 * total. The three must change together; retain_response_if_fits and clear do so, then publish the
 * total to the gauge if there is one.
 */
#include "quova/app/views/studio/strip_cache.h"

#include <algorithm>

#include "base/checked.h"

namespace quova_app_views_studio {

StripResponseCache::StripResponseCache(std::uint64_t budget, std::shared_ptr<std::atomic<std::uint64_t>> gauge)
    : budget_(budget), gauge_(std::move(gauge)) {}

std::optional<StripResponse> StripResponseCache::find(const StripKey& key) const {
    const auto it = entries_.find(key);
    if (it == entries_.end()) {
        return std::nullopt;
    }
    return it->second.response;
}

// Leaves order_ alone, so the caller must remove the key there.
void StripResponseCache::evict(const StripKey& key) {
    const auto it = entries_.find(key);
    if (it == entries_.end()) {
        return;
    }
    resident_bytes_ = base::saturating_sub(resident_bytes_, it->second.resident_bytes);
    entries_.erase(it);
}

void StripResponseCache::retain_response_if_fits(const StripKey& key, const StripResponse& response,
                                                 std::uint64_t cost) {
    if (cost <= budget_) {
        // Dropping the old entry first keeps its bytes from counting twice and its key from
        // queuing twice.
        if (entries_.contains(key)) {
            evict(key);
            order_.erase(std::remove(order_.begin(), order_.end(), key), order_.end());
        }
        entries_.insert_or_assign(key, Cached{response, cost});
        resident_bytes_ = base::saturating_add(resident_bytes_, cost);
        order_.push_back(key);
        // With a budget of 100, adding 30 to entries of 40 and 50 makes 120; evicting the 40
        // leaves 80.
        while (resident_bytes_ > budget_ && order_.size() >= 2) {
            const StripKey oldest = order_.front();
            order_.pop_front();
            evict(oldest);
        }
    }
    if (gauge_) {
        gauge_->store(resident_bytes_, std::memory_order_relaxed);
    }
}

void StripResponseCache::clear() {
    entries_.clear();
    order_.clear();
    resident_bytes_ = 0;
    if (gauge_) {
        gauge_->store(0, std::memory_order_relaxed);
    }
}

}  // namespace quova_app_views_studio
