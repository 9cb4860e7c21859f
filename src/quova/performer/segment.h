// A linear piece of a curve over score time, in quarter notes: dynamics levels or tempo factors.
#pragma once

#include <limits>

namespace quova_performer {

inline constexpr double kInfinity = std::numeric_limits<double>::infinity();
/// Two score positions closer than this are the same position.
inline constexpr double kSamePosition = 0.000001;

struct Segment {
    double start = 0.0;
    double end = kInfinity;  // infinite for the open-ended last piece
    double from_value = 0.0;
    double to_value = 0.0;
    friend bool operator==(const Segment&, const Segment&) = default;
};

}  // namespace quova_performer
