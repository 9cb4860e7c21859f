// A shared rack as the real-time engine holds it: one instrument in a worker process that plays several parts,
// its merged events, the routes of its outputs to member parts or rack returns, and the cursors by which the
// engine aligns its timeline with every other delayed source. It decides which MIDI reaches the plug-in and at which
// worker stream frame, remembers every note it has sounded so that it can always silence them, and mixes the
// stereo folds of the plug-in's buses into the output with each destination's gain, pan, mute and solo.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/result.h"
#include "kavlo/realtime/lanes.h"
#include "quova/audio/effective_clock.h"
#include "quova/audio/rack_events.h"
#include "quova/audio/rack_output_routes.h"
#include "quova/audio/realtime_events.h"
#include "quova/audio/worker_voice.h"

namespace quova_audio::rack_worker {

/// The most commands, and the most plug-in events, that one worker lap carries.
inline constexpr std::uint64_t kLapCommandCapacity = 512;
/// The worker's whole pending-command lane, which bounds how far ahead the rack may stamp commands.
inline constexpr std::uint64_t kPendingCommandCapacity = 8192;

/// One route of the rack's output with the peaks of the window it last mixed.
struct PreparedOutputRoute {
    RackOutput output;
    RackOutputDestination destination;
    float peak_left = 0.0f;
    float peak_right = 0.0f;
    bool released = false;
    std::vector<float> left;  // scratch for one window, as long as the device block
    std::vector<float> right;
};

/// What silencing a rack for a reroute queued.
struct RerouteRelease {
    std::uint64_t note_offs = 0;
    std::uint16_t channels = 0;
    bool catch_all = false;
    friend bool operator==(const RerouteRelease&, const RerouteRelease&) = default;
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
    std::size_t event_cursor = 0;           // the next event not yet sent
    std::uint64_t stream_cursor = 0;        // the worker stream frame at the start of the next span
    std::uint64_t span_cursor = 0;          // the stream frame the current span started at
    std::uint64_t event_floor = 0;          // no command is stamped before this frame
    std::uint64_t retained_peer_delay = 0;  // the command delay; only ever raised
    std::optional<std::uint64_t> pending_panic;
    std::uint64_t refused_commands = 0;  // commands that could not be queued, saturating
};

/// A rack that could not be built gives back everything it was to be built from.
struct RackWorkerRefusal {
    RackPrepareError error;
    std::unique_ptr<worker_voice::WorkerVoice> voice;
    PreparedRackEvents events;
    std::vector<RackOutputRoute> routes;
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

    /// Builds the rack around `voice` for a device block of `block_frames`, taking the command state the voice
    /// carries from an earlier rack; a refusal gives everything back.
    [[nodiscard]] static base::Result<std::unique_ptr<RackWorker>, RackWorkerRefusal> try_new(
        std::uint64_t rack_id, std::unique_ptr<worker_voice::WorkerVoice> voice, PreparedRackEvents events,
        std::vector<RackOutputRoute> routes, std::size_t block_frames);

    /// Silences the rack at `stamp` on its stream, or at the earliest send frame when that is later; a second panic
    /// at the same frame sends nothing.
    virtual void panic(std::uint64_t stamp);
    /// On a rack whose every route goes to a return, withholds the explicit channels of members that may not sound
    /// and silences the newly withheld ones at `rack_frame`.
    virtual void update_midi_gate(const realtime_events::RealtimeMixState& mix, bool any_solo,
                                  std::uint64_t rack_frame);
    /// Sends the rack's events whose beats fall before `end_beat`, stamped where the clock reaches their beats in
    /// the span of `chunk` frames starting at `position` on the engine's timeline and at `rack_frame` on the stream.
    virtual void send_due_beats(const effective_clock::EffectiveClock& clock, std::uint64_t position,
                                std::uint64_t rack_frame, std::size_t chunk, double end_beat);
    /// Reads the rack's window of the collected lap into its routes.
    virtual void extract_window(std::size_t offset, std::size_t chunk);
    /// Mixes the routes into the destination and raises the member parts' and returns' peaks.
    virtual void mix_window(std::size_t chunk, const realtime_events::RealtimeMixState& mix, bool any_solo,
                            std::span<float> left, std::span<float> right,
                            std::span<std::pair<float, float>> part_peaks);

    /// Silences every sounding note, and resets sustain and controllers on the masked channels, before the rack's
    /// routing changes in place.
    RerouteRelease release_for_reroute(std::uint16_t channels);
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
    [[nodiscard]] worker_voice::VoiceFault fault_probe() const { return parts_.voice->fault_probe(); }
    /// The frame after the rack's last event; 0 without events.
    [[nodiscard]] std::uint64_t end_frame() const;
    /// Whether every route takes a bus to a return, which puts the rack's MIDI under the gate.
    [[nodiscard]] bool returns_only() const { return returns_only_; }
    [[nodiscard]] std::uint16_t gated_channels() const { return gated_channels_; }

    RackCursors cursors;

  protected:
    explicit RackWorker(RackWorkerParts parts);

  private:
    using PitchSet = std::bitset<128>;
    struct SoundingNote {
        std::uint8_t channel = 0;
        std::uint8_t pitch = 0;
    };

    /// Queues a command and reports whether it was queued.
    bool queue(const kavlo::realtime::RealtimeCommand& command);
    bool queue_note_off(std::size_t id, std::uint64_t frame);
    void record_sent(const event_body::EventBody& body);
    [[nodiscard]] bool sounding(std::int32_t id) const;
    [[nodiscard]] std::uint64_t command_delay() const;

    RackWorkerParts parts_;
    std::vector<std::uint8_t> released_;
    std::optional<std::uint64_t> panic_latch_;
    std::vector<std::optional<SoundingNote>> notes_;  // indexed by rack note id; entry 0 is unused
    std::array<PitchSet, 16> deferred_{};
    std::vector<std::optional<std::uint8_t>> member_channels_;  // in member order
    std::uint16_t channel_mask_ = 0;
    std::uint16_t preserved_channel_mask_ = 0;
    std::uint16_t gated_channels_ = 0;
    bool returns_only_ = false;
};

}  // namespace quova_audio::rack_worker
