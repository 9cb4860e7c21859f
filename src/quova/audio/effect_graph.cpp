#include "quova/audio/effect_graph.h"

#include <limits>

namespace quova_audio::effect_graph {

std::uint64_t RealtimeEffectGraph::output_latency() const {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t total = base_latency;
    for (const auto& processor : master_chain) {
        std::uint64_t latency = processor ? processor->latency() : 0;
        total = latency > kMax - total ? kMax : total + latency;
    }
    return total;
}

}  // namespace quova_audio::effect_graph
