// The effects of real-time playback as the engine runs them: one chain per part and one on the master bus, the
// latencies the engine aligns every source to, the delay line that holds rack audio back by the graph's latency,
// and the tail that keeps the output ringing after the score ends. How a chain runs its effects is the graph's own
// behaviour behind this interface.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "quova/audio/effective_clock.h"
#include "quova/audio/transport.h"

namespace quova_audio::effect_graph {

/// One effect slot of the master chain.
class EffectProcessor {
  public:
    virtual ~EffectProcessor() = default;
    [[nodiscard]] virtual std::uint32_t latency() const = 0;
    /// Processes the master bus in place; `offset` is the stream offset of the chunk's first frame.
    virtual void process(std::span<float> left, std::span<float> right, std::size_t frames, std::uint64_t position,
                         std::uint64_t offset, const effective_clock::EffectiveClock& clock,
                         const transport::TempoContext& tempo, bool playing) = 0;
};

/// Rack audio held back by the graph's latency: two rings sharing one index.
struct RackDelayLine {
    std::vector<float> left;
    std::vector<float> right;
    std::size_t index = 0;
};

/// Shared with the thread that prepares the graph: while set, a change of block size does not invalidate it.
struct EffectGraphControl {
    std::atomic<bool> keep_on_block_change{false};
};

class RealtimeEffectGraph {
  public:
    virtual ~RealtimeEffectGraph() = default;

    /// Clears the delay lines and pending laps, after a seek, a loop wrap or a block-size change.
    virtual void invalidate() = 0;
    /// Runs a part's chain over its buffers in place.
    virtual void process_part(std::size_t part, std::span<float> left, std::span<float> right, std::size_t frames,
                              std::uint64_t position, std::uint64_t peer_delay,
                              const effective_clock::EffectiveClock& clock, const transport::TempoContext& tempo,
                              bool playing) = 0;

    std::uint32_t sample_rate = 0;
    std::size_t part_count = 0;
    std::uint64_t block_frames = 0;
    std::vector<std::uint8_t> frozen_effects;  // one per part: the part's chain is frozen into its source
    std::vector<std::unique_ptr<EffectProcessor>> master_chain;
    std::uint64_t base_latency = 0;
    std::uint64_t tail_frames = 0;
    RackDelayLine rack_delay;
    std::shared_ptr<EffectGraphControl> control = std::make_shared<EffectGraphControl>();

    /// The base latency plus every master slot's latency, saturating.
    [[nodiscard]] std::uint64_t output_latency() const;
};

}  // namespace quova_audio::effect_graph
