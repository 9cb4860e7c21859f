// The callback core over a source that renders split, one lap at a time in another process: the device callback
// collects the lap published before it. The render gate is the token's, except that the worker starts processing
// by itself and the quiesce runs the source's stop sequence; a callback must be exactly one lap long.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "kavlo/realtime/lanes.h"

namespace kavlo::realtime {

/// What the core needs of a split source: its shared state and emitted ring, its stop sequence, the lap length,
/// its output buses, the collection of a lap within a wait budget (a fault, or none) and the lap's decoded output.
template <class T>
concept RemoteChunkSource = requires(T& source, const T& view, std::chrono::nanoseconds budget, std::size_t channel) {
    { view.shared() } -> std::convertible_to<const std::shared_ptr<SharedRealtimeState>&>;
    source.empty_emitted_ring();
    { source.end_processing() } -> std::same_as<std::optional<RealtimeFault>>;
    { view.lap_frames() } -> std::convertible_to<std::uint32_t>;
    { view.output_channels() } -> std::convertible_to<std::span<const std::uint64_t>>;
    { view.output_active() } -> std::convertible_to<const std::vector<bool>&>;
    { source.collect_lap(budget) } -> std::same_as<std::optional<RealtimeFault>>;
    { view.decoded_output(channel) } -> std::convertible_to<std::span<const float>>;
};

template <RemoteChunkSource Source>
class RemoteCallbackCore {
  public:
    [[nodiscard]] static RemoteCallbackCore new_planar(Source source) { return RemoteCallbackCore(std::move(source)); }

    /// True when this callback is silence.
    [[nodiscard]] bool render_gate() {
        SharedRealtimeState& shared = *source_.shared();
        count(shared.callbacks_entered);
        bool closed = false;
        std::uint8_t quiesce = shared.quiesce.load(std::memory_order_acquire);
        if (shared.has_latched_fault() || quiesce == quiesce_stage::kAcknowledged) {
            source_.empty_emitted_ring();
            closed = true;
        } else if (quiesce == quiesce_stage::kRequested) {
            source_.empty_emitted_ring();
            (void)source_.end_processing();  // a failed stop sequence latches its own fault
            shared.quiesce.store(quiesce_stage::kAcknowledged, std::memory_order_release);
            source_.empty_emitted_ring();
            closed = true;
        } else {
            begun_ = true;  // the worker starts processing by itself
        }
        if (closed) {
            count(shared.silent_callbacks);
        }
        return closed;
    }

    /// Copies the lap collected within `budget` into the planar buffers; the lap length, or 0 for silence.
    [[nodiscard]] std::size_t collect_planar(std::span<const std::span<float>> outputs,
                                             std::chrono::nanoseconds budget) {
        SharedRealtimeState& shared = *source_.shared();
        std::size_t frames = outputs.empty() ? 0 : outputs.front().size();
        bool ragged = std::ranges::any_of(outputs, [&](const auto& buffer) { return buffer.size() != frames; });
        if (drained_channels_ == 0 || outputs.size() != drained_channels_ || ragged || frames != source_.lap_frames()) {
            count(shared.callbacks_entered);
            source_.empty_emitted_ring();
            shared.latch_fault({RealtimeFault::Kind::ConversionFailed, 0});
            silence(outputs);
            count(shared.silent_callbacks);
            return 0;
        }
        if (render_gate()) {
            silence(outputs);
            return 0;
        }
        if (source_.collect_lap(budget)) {
            silence(outputs);
            count(shared.silent_callbacks);
            return 0;
        }
        const std::vector<bool>& active = source_.output_active();
        std::span<const std::uint64_t> buses = source_.output_channels();
        std::size_t planar = 0;
        for (std::size_t bus = 0; bus < buses.size(); ++bus) {
            bool on = bus < active.size() && active[bus];
            for (std::uint64_t c = 0; c < buses[bus]; ++c, ++planar) {
                std::span<const float> decoded = source_.decoded_output(planar);
                if (on && decoded.size() >= frames) {
                    std::copy_n(decoded.begin(), frames, outputs[planar].begin());
                } else {
                    std::ranges::fill(outputs[planar], 0.0F);
                }
            }
        }
        return frames;
    }

    [[nodiscard]] Source& source() { return source_; }
    [[nodiscard]] std::size_t drained_channels() const { return drained_channels_; }
    [[nodiscard]] std::uint16_t reported_channels() const { return reported_channels_; }
    [[nodiscard]] bool begun() const { return begun_; }

  private:
    explicit RemoteCallbackCore(Source source) : source_(std::move(source)) {
        for (std::uint64_t channels : source_.output_channels()) {
            drained_channels_ += static_cast<std::size_t>(channels);
        }
        reported_channels_ = static_cast<std::uint16_t>(
            std::min<std::size_t>(drained_channels_, std::numeric_limits<std::uint16_t>::max()));
    }

    static void count(std::atomic<std::uint64_t>& counter) { counter.fetch_add(1, std::memory_order_relaxed); }
    static void silence(std::span<const std::span<float>> outputs) {
        for (const auto& buffer : outputs) {
            std::ranges::fill(buffer, 0.0F);
        }
    }

    Source source_;
    std::size_t drained_channels_ = 0;
    std::uint16_t reported_channels_ = 0;
    bool begun_ = false;
};

}  // namespace kavlo::realtime
