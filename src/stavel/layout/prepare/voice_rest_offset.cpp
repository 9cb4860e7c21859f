/*
 * Steps a rest away from its line until its box clears the ink of the other voices vertically, or
 * the steps run out.
 */
#include "stavel/layout/prepare/voice_rest_offset.h"

#include <algorithm>

namespace stavel_layout::prepare {

namespace {

constexpr double kFirstStep = 1.0;
constexpr double kFurtherStep = 1.0;
constexpr int kFurtherSteps = 8;

// Compares heights only. Both tests are strict, so ink exactly at its clearance does not count as
// touching.
bool touches(const shape::Bounds& rest, double dy, std::span<const OtherVoiceInk> others) {
    return std::ranges::any_of(others, [&](const OtherVoiceInk& other) {
        return rest.min_y + dy < other.box.max_y + other.clearance &&
               other.box.min_y < rest.max_y + dy + other.clearance;
    });
}

}  // namespace

double voice_rest_offset(const shape::Bounds& rest, std::span<const OtherVoiceInk> others, bool up) {
    const double direction = up ? -1.0 : 1.0;
    double dy = direction * kFirstStep;
    // Going up, dy runs from -1 to -9 at most, and that last offset is returned even if the rest
    // still touches there.
    for (int step = 0; step < kFurtherSteps && touches(rest, dy, others); ++step) {
        dy += direction * kFurtherStep;
    }
    return dy;
}

}  // namespace stavel_layout::prepare
