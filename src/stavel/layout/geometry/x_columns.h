// A lookup of items by the x range they cover, so that a query near one x meets only the items near it instead
// of every item of a staff or score.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <vector>

namespace stavel_layout::shape {

/// Items filed under every column of 32 staff spaces that their x range touches. Items whose range is not finite
/// or very wide are met by every query, and a query whose range is so is met by every item.
template <typename Item>
class XColumns {
  public:
    void add(const Item& item, double a, double b) {
        all_.push_back(item);
        const double lo = std::min(a, b);
        const double hi = std::max(a, b);
        if (!filed(lo, hi)) {
            always_.push_back(item);
            return;
        }
        for (std::int64_t c = column(lo); c <= column(hi); ++c) {
            Chain& chain = columns_[c];
            const std::size_t entry = entries_.size();
            entries_.push_back({item, kNoEntry});
            if (chain.first == kNoEntry) {
                chain.first = entry;
            } else {
                entries_[chain.last].next = entry;
            }
            chain.last = entry;
        }
    }

    /// Calls `visit` with every item whose x range may meet [a, b], and perhaps more; some more than once.
    template <typename Visit>
    void visit(double a, double b, Visit&& visit) const {
        const double lo = std::min(a, b);
        const double hi = std::max(a, b);
        if (!filed(lo, hi)) {
            for (const Item& item : all_) {
                visit(item);
            }
            return;
        }
        for (const Item& item : always_) {
            visit(item);
        }
        for (auto it = columns_.lower_bound(column(lo)); it != columns_.end() && it->first <= column(hi); ++it) {
            for (std::size_t entry = it->second.first; entry != kNoEntry; entry = entries_[entry].next) {
                visit(entries_[entry].item);
            }
        }
    }

    /// Whether `test` holds for an item whose x range may meet [a, b].
    template <typename Test>
    [[nodiscard]] bool any(double a, double b, Test&& test) const {
        bool found = false;
        visit(a, b, [&](const Item& item) { found = found || test(item); });
        return found;
    }

  private:
    static constexpr double kColumnWidth = 32.0;
    static constexpr double kWidestFiled = 64.0 * kColumnWidth;

    static bool filed(double lo, double hi) {
        return std::isfinite(lo) && std::isfinite(hi) && hi - lo <= kWidestFiled && std::abs(lo) < 1e15 &&
               std::abs(hi) < 1e15;
    }
    static std::int64_t column(double x) { return static_cast<std::int64_t>(std::floor(x / kColumnWidth)); }

    static constexpr std::size_t kNoEntry = std::numeric_limits<std::size_t>::max();
    /// An item filed under one column, and the next entry of the same column.
    struct Entry {
        Item item;
        std::size_t next = kNoEntry;
    };
    /// A column's first and last entries, in the order they were filed.
    struct Chain {
        std::size_t first = kNoEntry;
        std::size_t last = kNoEntry;
    };

    std::vector<Item> all_;
    std::vector<Item> always_;
    // The entries of every column share one list, chained column by column, rather than a list per column: a staff
    // files thousands of items over a few hundred columns.
    std::vector<Entry> entries_;
    std::map<std::int64_t, Chain> columns_;
};

}  // namespace stavel_layout::shape
