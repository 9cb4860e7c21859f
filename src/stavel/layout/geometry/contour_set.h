// The closed contours of one filled region as lists of points, read in place from storage that their owner keeps:
// the points of all contours one after another and, for each contour, where its points end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>

#include "stavel/layout/geometry/primitives.h"

namespace stavel_layout::shape {

class ContourSet {
  public:
    class Iterator {
      public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::span<const Point>;
        using difference_type = std::ptrdiff_t;

        Iterator() = default;
        Iterator(const Point* points, const std::uint32_t* ends, std::uint32_t index)
            : points_(points), ends_(ends), index_(index) {}
        std::span<const Point> operator*() const { return contour(points_, ends_, index_); }
        Iterator& operator++() {
            ++index_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++index_;
            return before;
        }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.index_ == b.index_; }

      private:
        const Point* points_ = nullptr;
        const std::uint32_t* ends_ = nullptr;
        std::uint32_t index_ = 0;
    };

    ContourSet() = default;
    /// `ends[i]` is one past the last point of contour `i`, counted from `points`; each contour holds a point.
    ContourSet(const Point* points, const std::uint32_t* ends, std::uint32_t count)
        : points_(points), ends_(ends), count_(count) {}

    [[nodiscard]] std::size_t size() const { return count_; }
    [[nodiscard]] bool empty() const { return count_ == 0; }
    [[nodiscard]] std::span<const Point> operator[](std::size_t i) const { return contour(points_, ends_, i); }
    [[nodiscard]] std::span<const Point> front() const { return (*this)[0]; }
    /// Every point of every contour, in contour order.
    [[nodiscard]] std::span<const Point> all_points() const { return {points_, count_ == 0 ? 0 : ends_[count_ - 1]}; }
    [[nodiscard]] Iterator begin() const { return {points_, ends_, 0}; }
    [[nodiscard]] Iterator end() const { return {points_, ends_, count_}; }

  private:
    static std::span<const Point> contour(const Point* points, const std::uint32_t* ends, std::size_t i) {
        const std::uint32_t start = i == 0 ? 0 : ends[i - 1];
        return {points + start, ends[i] - start};
    }

    const Point* points_ = nullptr;
    const std::uint32_t* ends_ = nullptr;
    std::uint32_t count_ = 0;
};

}  // namespace stavel_layout::shape
