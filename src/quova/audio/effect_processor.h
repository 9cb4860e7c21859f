// One effect slot of live playback, run on the output callback: the audio is gathered into laps, each full lap
// goes to the effect's worker and comes back processed one lap later, and a dry copy delayed by the same amount
// stands by. The worker is told the musical transport before every block. A fault never stops the sound: the slot
// crossfades to its dry path in 64 frames and keeps its timing.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "kavlo/isolation/worker_realtime.h"
#include "kavlo/realtime/lanes.h"
#include "quova/audio/effective_clock.h"
#include "quova/audio/transport.h"

namespace quova_audio::effect_graph {

/// A two-channel delay line; a length of 0 delays nothing.
class StereoDelay {
  public:
    explicit StereoDelay(std::size_t frames = 0) : left_(frames, 0.0f), right_(frames, 0.0f) {}

    /// Delays the block in place: silence comes out first.
    void process(std::span<float> left, std::span<float> right);
    /// Delays one frame in place.
    void process_frame(float& left, float& right);
    void clear();
    [[nodiscard]] std::size_t length() const { return left_.size(); }

  private:
    std::vector<float> left_;
    std::vector<float> right_;
    std::size_t position_ = 0;
};

/// The fault flag of every slot of a graph, in all-slots order, and the graph's need to be prepared again: the one
/// state the callback shares with the application's threads (release stores there, acquire loads here).
struct GraphHealth {
    explicit GraphHealth(std::vector<std::uint64_t> ids)
        : slot_ids(std::move(ids)), faulted(std::make_unique<std::atomic<bool>[]>(slot_ids.size())) {}

    std::vector<std::uint64_t> slot_ids;
    std::unique_ptr<std::atomic<bool>[]> faulted;
    std::atomic<bool> reprepare{false};

    [[nodiscard]] bool is_faulted(std::size_t slot) const {
        return slot < slot_ids.size() && faulted[slot].load(std::memory_order_acquire);
    }
    void fault(std::size_t slot) {
        if (slot < slot_ids.size()) {
            faulted[slot].store(true, std::memory_order_release);
        }
    }
};

/// What became of a lap handed to an effect's worker.
enum class LapHandoff : std::uint8_t {
    Published,    // accepted: it is in flight
    Outstanding,  // not taken: the worker has not answered the lap before it yet
    Refused,      // the worker is stopping, stopped or faulted
};

/// The audio side of an effect's worker as the callback drives it: one lap out, one lap back.
class EffectLapSession {
  public:
    virtual ~EffectLapSession() = default;
    /// Hands a full lap of stereo input on `input_bus` to the worker.
    virtual LapHandoff publish_lap(std::span<const float> left, std::span<const float> right,
                                   std::size_t input_bus) = 0;
    /// Collects the lap in flight into both buffers, waiting at most `wait`: the frames collected, or none when
    /// the worker has not answered within the wait, in which case the lap stays in flight.
    virtual std::optional<std::size_t> collect_lap(std::span<float> left, std::span<float> right,
                                                   std::chrono::nanoseconds wait) = 0;
};

/// The lap session of a worker process.
class WorkerEffectSession final : public EffectLapSession {
  public:
    explicit WorkerEffectSession(kavlo_isolation::worker_realtime::WorkerRealtimeSession session)
        : session_(std::move(session)) {}

    LapHandoff publish_lap(std::span<const float> left, std::span<const float> right, std::size_t input_bus) override;
    std::optional<std::size_t> collect_lap(std::span<float> left, std::span<float> right,
                                           std::chrono::nanoseconds wait) override;

    [[nodiscard]] kavlo_isolation::worker_realtime::WorkerRealtimeSession& session() { return session_; }

  private:
    kavlo_isolation::worker_realtime::WorkerRealtimeSession session_;
};

/// A fault or a bypass crossfades over this many frames.
inline constexpr std::size_t kCrossfadeFrames = 64;
/// Transport changes inside one block that are told to the effect; any further ones wait for the next block.
inline constexpr std::size_t kStagedTransportChanges = 16;

/// What a processor is made of.
struct EffectProcessorParts {
    std::unique_ptr<EffectLapSession> session;  // none for a pass-through
    std::optional<kavlo::realtime::RealtimeHandle> handle;
    std::size_t max_block = 0;         // the lap
    std::uint64_t plugin_latency = 0;  // as the worker reports it
    std::size_t slot_index = 0;        // in the graph's all-slots order
    std::size_t input_bus = 0;
    std::uint32_t sample_rate = 48000;
    bool bypass = false;
};

class EffectProcessor {
  public:
    explicit EffectProcessor(EffectProcessorParts parts);

    /// Runs the block in place. `position` is the engine frame at which the block starts, `offset` how many frames
    /// the audio entering this processor lags it.
    void process(std::span<float> left, std::span<float> right, std::uint64_t position, std::uint64_t offset,
                 const effective_clock::EffectiveClock& clock, const transport::TempoContext& tempo, bool playing,
                 GraphHealth& health);

    /// Zeroes every buffer and position, as after a jump of the timeline.
    void clear();

    /// The plug-in's latency plus one lap: how far the output lags the input, wet or dry.
    [[nodiscard]] std::uint64_t latency() const { return latency_; }
    [[nodiscard]] std::size_t slot_index() const { return slot_index_; }
    [[nodiscard]] bool bypass() const { return bypass_; }
    [[nodiscard]] float wet_gain() const { return wet_gain_; }
    [[nodiscard]] EffectLapSession* session() { return session_.get(); }
    /// The session, for the worker's orderly end; none once taken or for a pass-through.
    std::unique_ptr<EffectLapSession> take_session() { return std::move(session_); }

  private:
    void send_transport(std::size_t frames, std::uint64_t position, std::uint64_t offset,
                        const effective_clock::EffectiveClock& clock, const transport::TempoContext& tempo,
                        bool playing, GraphHealth& health);
    void send(const kavlo::realtime::RealtimeCommand& command, GraphHealth& health);
    void at_lap_boundary(bool healthy, GraphHealth& health);
    void hand_over_lap(GraphHealth& health);

    std::unique_ptr<EffectLapSession> session_;
    std::optional<kavlo::realtime::RealtimeHandle> handle_;
    std::vector<float> input_left_, input_right_;
    std::vector<float> output_left_, output_right_;
    StereoDelay dry_delay_;
    std::size_t slot_index_ = 0;
    std::size_t input_bus_ = 0;
    std::size_t fill_ = 0;
    std::uint64_t stream_frame_ = 0;
    std::uint64_t latency_ = 0;
    // A worker renders a lap during the callback after the one that published it; the callback waits at most
    // half a lap's time more for it.
    std::chrono::nanoseconds collect_wait_{0};
    float wet_gain_ = 1.0f;
    bool lap_in_flight_ = false;
    // A loaded machine can hold a worker past a collection's wait. Its late answer is taken and dropped before the
    // next lap is handed over, and the laps that have no wet audio play the dry path, which has the same timing.
    bool worker_behind_ = false;
    bool lap_skipped_ = false;  // the lap just filled was not handed over
    bool wet_missing_ = false;  // the lap being played has no wet audio
    bool bypass_ = false;
    std::array<transport::TransportCommand, kStagedTransportChanges> staged_{};
};

}  // namespace quova_audio::effect_graph
