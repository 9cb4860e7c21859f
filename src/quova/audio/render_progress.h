// What stem and rack renders through plug-ins share around their block loops: the observer that follows and can
// cancel them, the window that drops the plug-in's latency from the front of an output and keeps exactly its
// length, and the warm-up that lets a plug-in (a sampler loading its samples, above all) settle before the render.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "base/result.h"
#include "quova/audio/transport.h"
#include "quova/audio/vst3_render.h"

namespace quova_audio::vst3_render {

enum class RenderPhase : std::uint8_t {
    LoadingComponent = 0,  // before the plug-in is opened
    WarmingUp = 1,         // opened, before the warm-up
    Rendering = 2,         // before each block of the render
};

/// Borrowed for one render; every callback is called on the render's thread.
struct RenderObserver {
    std::function<void(std::uint32_t blocks_done, std::uint32_t total_blocks)> progress;
    std::function<bool()> cancelled;
    std::function<void(RenderPhase)> phase;
};

/// Fails with `Cancelled` when the observer says so; never without an observer.
[[nodiscard]] base::Result<void, Vst3RenderError> check_cancelled(const RenderObserver* observer);
void report_phase(const RenderObserver* observer, RenderPhase phase);
void report_progress(const RenderObserver* observer, std::uint32_t done, std::uint32_t total);

/// "30s", "120ms": a duration as the render's messages quote it.
[[nodiscard]] std::string short_duration(std::chrono::nanoseconds duration);

/// The wall-clock budget of a render's block loop, running from its making; only isolated renders have one.
class RenderBudget {
  public:
    RenderBudget(bool isolated, std::chrono::nanoseconds budget)
        : isolated_(isolated), budget_(budget), started_(std::chrono::steady_clock::now()) {}
    /// "offline render exceeded 30s" once the budget is spent.
    [[nodiscard]] base::Result<void, Vst3RenderError> check() const;

  private:
    bool isolated_ = false;
    std::chrono::nanoseconds budget_{0};
    std::chrono::steady_clock::time_point started_;
};

/// What every block of a render checks first: the budget, the observer, and the transport at the block, sent
/// when it differs from the one last sent.
template <class Stream>
base::Result<void, Vst3RenderError> begin_block(Stream& stream, const RenderBudget& budget,
                                                const RenderObserver* observer, const transport::BlockTransport& now,
                                                transport::BlockTransport& sent) {
    if (auto within = budget.check(); !within) {
        return within;
    }
    if (auto go = check_cancelled(observer); !go) {
        return go;
    }
    if (now != sent) {
        if (auto set = stream.set_transport_checked(now); !set) {
            return set;
        }
        sent = now;
    }
    return {};
}

/// Drops the first latency × channels samples of an output and keeps output frames × channels after them.
class LatencyChunkWindow {
  public:
    LatencyChunkWindow(std::uint32_t latency, std::uint64_t output_frames, std::size_t channels);

    /// The part of one interleaved chunk to keep.
    [[nodiscard]] std::span<const float> take(std::span<const float> chunk);
    [[nodiscard]] std::uint64_t kept() const { return kept_; }
    [[nodiscard]] std::size_t channels() const { return channels_; }

  private:
    std::uint64_t to_skip_ = 0;
    std::uint64_t to_keep_ = 0;
    std::size_t channels_ = 1;
    std::uint64_t kept_ = 0;
};

/// The probe note of a sampler that loads its samples after opening: held until the plug-in sounds.
inline constexpr std::chrono::seconds kSamplerLoadLimit{5};
inline constexpr float kSamplerAudiblePeak = 0.0001f;
/// How long a plug-in without the probe is run on silence.
inline constexpr std::chrono::milliseconds kSilentWarmUp{120};

/// Warms a stream up; its output is discarded. With the probe, a note-on (channel 0, key 60, velocity 100) is
/// played block after block until the output peaks above 0.0001, within 5 s, then released and two seconds of
/// blocks let it die away; without it, silent blocks run for 120 ms.
template <class Stream>
base::Result<void, Vst3RenderError> warm_up(Stream& stream, bool sampler_probe, std::size_t block_frames,
                                            std::uint32_t sample_rate, const RenderObserver* observer) {
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    const auto step = [&](std::span<const BlockEvent> events) -> base::Result<float, Vst3RenderError> {
        if (auto go = check_cancelled(observer); !go) {
            return base::fail(go.error());
        }
        return stream.process_peak_block(block_frames, events);
    };
    if (!sampler_probe) {
        while (Clock::now() - started < kSilentWarmUp) {
            if (auto block = step({}); !block) {
                return base::fail(block.error());
            }
        }
        return {};
    }
    event_body::EventBody press;
    press.kind = event_body::EventKind::NoteOn;
    press.data1 = 60;
    press.data2 = 100;
    const BlockEvent note_on[] = {{press, 0, 0}};
    for (;;) {
        if (Clock::now() - started >= kSamplerLoadLimit) {
            return base::fail(
                Vst3RenderError::hosting("sfizz did not load within " + short_duration(kSamplerLoadLimit)));
        }
        auto peak = step(note_on);
        if (!peak) {
            return base::fail(peak.error());
        }
        if (*peak > kSamplerAudiblePeak) {
            break;
        }
    }
    event_body::EventBody release = press;
    release.kind = event_body::EventKind::NoteOff;
    release.data2 = 0;
    const BlockEvent note_off[] = {{release, 0, 0}};
    const std::uint64_t block = std::max<std::size_t>(block_frames, 1);
    const std::uint64_t two_seconds = 2ull * sample_rate;
    const std::uint64_t blocks = two_seconds / block + (two_seconds % block != 0 ? 1 : 0);
    for (std::uint64_t b = 0; b < blocks; ++b) {
        auto peak = b == 0 ? step(note_off) : step({});
        if (!peak) {
            return base::fail(peak.error());
        }
    }
    return {};
}

}  // namespace quova_audio::vst3_render
