#include "quova/audio/live_voice.h"

#include <algorithm>
#include <limits>

namespace quova_audio::live_voice {

std::uint32_t BoundedRealtimeTail::bound_for(std::uint32_t sample_rate) {
    std::uint64_t bound = std::uint64_t{sample_rate} * 10;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(bound, std::numeric_limits<std::uint32_t>::max()));
}

BoundedRealtimeTail BoundedRealtimeTail::from_report(std::uint32_t reported, std::uint32_t sample_rate) {
    std::uint32_t bound = bound_for(sample_rate);
    if (reported == 0) {
        return {};
    }
    if (reported == std::numeric_limits<std::uint32_t>::max()) {
        return {Kind::Infinite, reported, bound, true};
    }
    return {Kind::Finite, reported, std::min(reported, bound), reported > bound};
}

}  // namespace quova_audio::live_voice
