// A shared rack as the real-time engine holds it: one instrument in a worker process that plays several parts,
// its merged events, the routes of its outputs to member parts or rack returns, and the cursors by which the
// engine aligns its timeline with every other delayed source. What the rack sends to its plug-in and how it folds
// and mixes the plug-in's buses is the rack's own behaviour behind this interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/result.h"
#include "kavlo/realtime/lanes.h"
#include "quova/audio/effective_clock.h"
#include "quova/audio/rack_output_routes.h"
#include "quova/audio/realtime_events.h"
#include "quova/audio/worker_voice.h"

namespace quova_audio::rack_worker {

/// One route of the rack's output with the peaks of the window it last mixed.
struct PreparedOutputRoute {
    RackOutput output;
    RackOutputDestination destination;
    float peak_left = 0.0f;
    float peak_right = 0.0f;
    bool released = false;
};

/// A return's new settings.
struct ReturnMix {
    std::uint64_t return_id = 0;
    float gain = 1.0f;
    float pan = 0.0f;
    bool mute = false;
    bool solo = false;
};

/// The rack's place on its own timeline, which the engine moves.
struct RackCursors {
    std::size_t event_cursor = 0;
    std::uint64_t stream_cursor = 0;
    std::uint64_t span_cursor = 0;
    std::uint64_t event_floor = 0;
    std::uint64_t retained_peer_delay = 0;
    std::optional<std::uint64_t> pending_panic;
    std::uint64_t refused_commands = 0;
};

struct RackWorkerParts {
    std::uint64_t rack_id = 0;
    std::vector<std::size_t> members;  // part indices in member order
    std::vector<PreparedOutputRoute> routes;
    realtime_events::FramedPartEvents events;
    std::size_t subchunk_frames = 0;
    std::uint64_t alignment_horizon = 0;
    std::unique_ptr<worker_voice::WorkerVoice> voice;
};

class RackWorker {
  public:
    virtual ~RackWorker() = default;
    RackWorker(const RackWorker&) = delete;
    RackWorker& operator=(const RackWorker&) = delete;

    /// Sends all-notes-off to the plug-in at a stamp on the rack's timeline.
    virtual void panic(std::uint64_t stamp) = 0;
    /// Tells the plug-in which member parts may sound.
    virtual void update_midi_gate(const realtime_events::RealtimeMixState& mix, bool any_solo,
                                  std::uint64_t rack_frame) = 0;
    /// Sends the rack's events whose beats fall before `end_beat`.
    virtual void send_due_beats(const effective_clock::EffectiveClock& clock, std::uint64_t position,
                                std::uint64_t rack_frame, std::size_t chunk, double end_beat) = 0;
    /// Reads the rack's window of the collected lap into its routes.
    virtual void extract_window(std::size_t offset, std::size_t chunk) = 0;
    /// Mixes the routes into the destination and raises the member parts' and returns' peaks.
    virtual void mix_window(std::size_t chunk, const realtime_events::RealtimeMixState& mix, bool any_solo,
                            std::span<float> left, std::span<float> right,
                            std::span<std::pair<float, float>> part_peaks) = 0;

    /// Queues one command through the worker's handle; one that is not queued counts as refused.
    void send_command(const kavlo::realtime::RealtimeCommand& command);
    /// Replaces the settings of every return; fails with the routing-model refusal and changes nothing.
    base::Result<void, RackPrepareError> rebind_return_mixes(std::span<const ReturnMix> mixes);
    /// Marks the members playing these parts, and the routes into them, released.
    void release_member_parts(std::span<const std::size_t> parts);
    /// Dissolves the rack into its worker voice.
    [[nodiscard]] static std::unique_ptr<worker_voice::WorkerVoice> into_voice(std::unique_ptr<RackWorker> rack);

    [[nodiscard]] std::uint64_t rack_id() const { return parts_.rack_id; }
    [[nodiscard]] std::span<const std::size_t> members() const { return parts_.members; }
    [[nodiscard]] std::span<const std::uint8_t> released() const { return released_; }
    [[nodiscard]] std::span<PreparedOutputRoute> routes() { return parts_.routes; }
    [[nodiscard]] std::span<const PreparedOutputRoute> routes() const { return parts_.routes; }
    [[nodiscard]] std::size_t return_route_count() const;
    [[nodiscard]] const realtime_events::FramedPartEvents& events() const { return parts_.events; }
    [[nodiscard]] std::size_t subchunk_frames() const { return parts_.subchunk_frames; }
    [[nodiscard]] std::uint64_t alignment_horizon() const { return parts_.alignment_horizon; }
    [[nodiscard]] worker_voice::WorkerVoice& voice() { return *parts_.voice; }
    [[nodiscard]] const worker_voice::WorkerVoice& voice() const { return *parts_.voice; }
    [[nodiscard]] std::uint32_t latency() const { return parts_.voice->latency(); }
    [[nodiscard]] std::size_t lap_frames() const { return parts_.voice->lap_frames(); }
    [[nodiscard]] std::uint64_t tail_frames() const;
    [[nodiscard]] bool tail_bounded() const { return parts_.voice->tail().cut; }

    RackCursors cursors;

  protected:
    explicit RackWorker(RackWorkerParts parts);

  private:
    RackWorkerParts parts_;
    std::vector<std::uint8_t> released_;
};

}  // namespace quova_audio::rack_worker
