// A live instrument in a worker process: the audio side of its real-time session, the planar buffer one worker
// lap of its output is collected into, and the fold of that lap's buses into stereo windows, all without
// allocating on the audio callback.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "kavlo/realtime/lanes.h"
#include "kavlo/routing.h"
#include "quova/audio/live_voice.h"

namespace quova_audio::worker_voice {

/// The most output channels of a worker that the host addresses.
inline constexpr std::size_t kMaxWorkerChannels = 64;

enum class PublishOutcome : std::uint8_t { Published, PreviousOutstanding, Failed };
enum class CollectOutcome : std::uint8_t { Collected, NotReady, Failed };

/// The host side of a worker's real-time session: the lap the worker renders between two callbacks.
class WorkerRealtimeSession {
  public:
    virtual ~WorkerRealtimeSession() = default;
    /// Collects the lap published at the end of the previous callback into planar buffers, waiting at most `wait`.
    virtual CollectOutcome collect_lap(std::span<const std::span<float>> outputs, std::chrono::nanoseconds wait) = 0;
    /// Publishes the next lap's commands and input.
    virtual PublishOutcome publish_lap() = 0;
    [[nodiscard]] virtual bool quiesce_acknowledged() const = 0;
    [[nodiscard]] virtual std::size_t output_channels() const = 0;
    [[nodiscard]] virtual std::size_t block_frames() const = 0;
    /// Output channels of each plug-in output bus, in bus order.
    [[nodiscard]] virtual std::vector<std::size_t> bus_channels() const = 0;
};

/// What the last rack that owned a voice had sent and when: a rack built around the voice continues from it, so
/// that no command is stamped before one already sent and a repeated panic is not sent twice.
struct CarriedCommandState {
    std::optional<std::uint64_t> panic_latch;  // the frame of the last panic
    std::optional<std::uint64_t> pending_panic;
    std::uint64_t stream_position = 0;
    std::uint64_t earliest_send_frame = 0;
    std::uint64_t command_delay = 0;
};

/// A cheap probe of a voice's fault from any thread; it holds no reference to the voice.
class VoiceFault {
  public:
    explicit VoiceFault(std::optional<kavlo::realtime::RealtimeHandle> handle) : handle_(std::move(handle)) {}
    /// The fault latched by the plug-in or the session, as a sentence; none while the voice is healthy.
    [[nodiscard]] std::optional<std::string> fault() const;

  private:
    std::optional<kavlo::realtime::RealtimeHandle> handle_;
};

/// Which output buses the all-buses fold takes: those marked main or active by default, or every bus when none
/// is; `flags` holds (main, active by default) per bus.
[[nodiscard]] std::vector<std::size_t> downmix_buses_for(std::span<const std::pair<bool, bool>> flags);

class WorkerVoice {
  public:
    /// `buses` describes the plug-in's output buses when known; a reported tail of the largest 32-bit value is
    /// infinite. Fails with "the worker preview block does not match the output callback lap" or "the worker
    /// preview exposes {} channels; Quova supports 1..={}".
    [[nodiscard]] static base::Result<std::unique_ptr<WorkerVoice>, std::string> from_realtime_session(
        std::unique_ptr<WorkerRealtimeSession> session, std::optional<kavlo::realtime::RealtimeHandle> handle,
        const std::optional<std::vector<kavlo::routing::AudioBusInfo>>& buses, std::uint64_t identity,
        std::uint32_t plugin_latency, std::uint32_t reported_tail, std::uint32_t sample_rate, std::size_t lap_frames);

    /// Adds the fold of the planned output buses of the ready frames, from `offset` into the lap, into both
    /// buffers; a mono bus reaches both sides at full level.
    void consume_window(std::size_t offset, std::span<float> left, std::span<float> right, std::size_t frames) const;
    /// The same fold for the one output bus `bus`; an absent bus adds nothing.
    void consume_bus_window(std::size_t bus, std::size_t offset, std::span<float> left, std::span<float> right,
                            std::size_t frames) const;
    /// Collects the published lap into the output buffer and records how many frames are ready.
    CollectOutcome collect(std::chrono::nanoseconds wait);
    /// Marks the collected lap used up, so that nothing of it is folded again.
    void clear_ready_frames() { ready_frames_ = 0; }
    /// Whether a lap can be collected: a session, a lap, 1 to 64 channels and a buffer for all of them.
    [[nodiscard]] bool can_take_lap() const;

    /// The fault latched by the plug-in or the session, as a sentence; none while the voice is healthy.
    [[nodiscard]] std::optional<std::string> fault() const { return fault_probe().fault(); }
    [[nodiscard]] VoiceFault fault_probe() const { return VoiceFault(handle_); }

    /// The session, for an orderly retirement; none when it is gone.
    std::unique_ptr<WorkerRealtimeSession> into_session() { return std::move(session_); }

    [[nodiscard]] std::uint64_t identity() const { return identity_; }
    [[nodiscard]] std::size_t lap_frames() const { return lap_frames_; }
    /// How late the voice's output reaches the engine: the plug-in's latency plus the lap the worker renders
    /// ahead, saturating.
    [[nodiscard]] std::uint32_t latency() const { return latency_plus_lap_; }
    [[nodiscard]] const live_voice::BoundedRealtimeTail& tail() const { return tail_; }
    [[nodiscard]] std::size_t channels() const { return channels_; }
    [[nodiscard]] std::size_t ready_frames() const { return ready_frames_; }
    /// Output channels of each plug-in output bus, in bus order.
    [[nodiscard]] std::span<const std::size_t> bus_channels() const { return bus_channels_; }
    [[nodiscard]] WorkerRealtimeSession* session() { return session_.get(); }
    [[nodiscard]] const std::optional<kavlo::realtime::RealtimeHandle>& handle() const { return handle_; }
    [[nodiscard]] std::span<float> scratch() { return output_; }

    std::optional<CollectOutcome> collection_status;
    std::optional<live_voice::PartClockHandover> handover;
    /// Left by the last rack that owned the voice; none on a fresh voice.
    std::optional<CarriedCommandState> carried_commands;

  private:
    WorkerVoice() = default;
    void fold_bus(std::size_t bus, std::size_t offset, std::span<float> left, std::span<float> right,
                  std::size_t frames) const;

    std::unique_ptr<WorkerRealtimeSession> session_;
    live_voice::BoundedRealtimeTail tail_;
    std::vector<std::size_t> bus_channels_;
    std::vector<std::size_t> bus_first_channels_;
    std::vector<std::size_t> downmix_buses_;
    std::vector<float> output_;  // planar: channel k at [k × lap, (k + 1) × lap)
    std::optional<kavlo::realtime::RealtimeHandle> handle_;
    std::uint64_t identity_ = 0;
    std::size_t lap_frames_ = 0;
    std::size_t ready_frames_ = 0;
    std::size_t channels_ = 0;
    std::uint32_t latency_plus_lap_ = 0;
};

}  // namespace quova_audio::worker_voice
