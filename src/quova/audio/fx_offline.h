// One effect chain run over rendered stereo PCM faster than real time, for freezing a part with its effects and
// for bouncing a mix: every enabled slot is a stage in a stream worker of its own, audio passes through the
// stages chunk by chunk with each stage's latency cut from the front of its output, and at the end the stages'
// latencies and tails are flushed with silence within the caller's budget.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "kavlo/isolation/worker_stream.h"
#include "quova/audio/fx.h"
#include "quova/audio/tempo.h"
#include "quova/audio/transport.h"

namespace quova_audio::fx_offline {

inline constexpr std::size_t kMaxRenderBlock = 8192;
inline constexpr std::uint32_t kMaxRenderSampleRate = 384'000;
inline constexpr std::chrono::seconds kStageStreamDeadline{3600};
inline constexpr std::chrono::seconds kStageBlockDeadline{5};

/// True when the caller wants the work to stop.
using CancelCallback = std::function<bool()>;
/// Receives each flushed piece of interleaved stereo PCM.
using FlushSink = std::function<base::Result<void, fx::FxError>(std::span<const float>)>;

/// Interleaved stereo PCM throughout.
class EffectChainStream {
  public:
    /// Starts a worker for every slot that is not bypassed.
    [[nodiscard]] static base::Result<EffectChainStream, fx::FxError> open(const fx::EffectChain& chain,
                                                                           std::uint32_t sample_rate, std::size_t block,
                                                                           const transport::TempoContext& tempo,
                                                                           const std::string& worker_executable);

    EffectChainStream(EffectChainStream&&) noexcept;
    EffectChainStream& operator=(EffectChainStream&&) noexcept;
    /// Tears down the workers of an unfinished stream.
    ~EffectChainStream();

    /// One chunk of at most `block` frames through every stage.
    [[nodiscard]] base::Result<std::vector<float>, fx::FxError> process(std::span<const float> chunk,
                                                                        const CancelCallback& cancel) {
        return process_from(0, chunk, cancel);
    }
    /// The chunk through the stages from `first_stage` on.
    [[nodiscard]] base::Result<std::vector<float>, fx::FxError> process_from(std::size_t first_stage,
                                                                             std::span<const float> chunk,
                                                                             const CancelCallback& cancel);
    /// Flushes each stage's latency and its tail, the tails granted in chain order within `tail_budget` frames,
    /// then finishes every worker; whether a tail was cut short.
    [[nodiscard]] static base::Result<bool, fx::FxError> finish(EffectChainStream stream, std::uint64_t tail_budget,
                                                                const CancelCallback& cancel, const FlushSink& sink);

    [[nodiscard]] std::size_t stage_count() const;

  private:
    struct Stage;
    EffectChainStream() = default;

    std::vector<std::unique_ptr<Stage>> stages_;
    transport::TempoContext tempo_;
    tempo::BeatClock clock_;
    std::size_t block_ = 0;
    std::uint32_t sample_rate_ = 0;
};

struct ProcessedPcm {
    std::vector<float> pcm;  // the input's length plus the granted tails
    bool cut = false;        // a tail was cut short by the budget
};

/// The whole PCM through the chain in chunks of `block` frames, then its tails within the budget.
[[nodiscard]] base::Result<ProcessedPcm, fx::FxError> process_effect_chain_pcm(
    const fx::EffectChain& chain, std::span<const float> pcm, std::uint32_t sample_rate, std::size_t block,
    const transport::TempoContext& tempo, std::uint64_t tail_budget, const CancelCallback& cancel);

}  // namespace quova_audio::fx_offline
