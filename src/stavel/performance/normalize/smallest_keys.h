// An ordered map that keeps at most a bound of entries, those with the smallest keys, whatever order they come in.
#pragma once

#include <cstdint>
#include <iterator>
#include <map>
#include <utility>

namespace stavel_performance::normalize {

template <class Key, class Value>
class SmallestKeys {
  public:
    explicit SmallestKeys(std::uint64_t bound) : bound_(bound) {}

    /// Inserts below the bound; at the bound a smaller key replaces the largest, any other entry is dropped.
    void insert(Key key, Value value) {
        if (entries_.size() < bound_) {
            entries_.emplace(std::move(key), std::move(value));
            return;
        }
        dropped_ = true;
        if (entries_.empty() || !(key < std::prev(entries_.end())->first)) {
            return;
        }
        entries_.erase(std::prev(entries_.end()));
        entries_.emplace(std::move(key), std::move(value));
    }

    [[nodiscard]] const std::map<Key, Value>& entries() const { return entries_; }
    [[nodiscard]] bool dropped() const { return dropped_; }

  private:
    std::map<Key, Value> entries_;
    std::uint64_t bound_;
    bool dropped_ = false;
};

}  // namespace stavel_performance::normalize
