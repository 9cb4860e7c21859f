// An Audio Unit played on a realtime thread, fed by the same command lanes and shared state as a VST 3 realtime
// token. Each chunk turns the commands due in it into MIDI events and scheduled parameter events, renders,
// publishes the MIDI the unit emitted and keeps the stream position; failures are latched as faults rather than
// returned. An editor on the control thread may share the unit through a gate that the audio thread only ever
// tries: while the editor holds it, chunks are silence that still advances time.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/mpmc_queue.h"
#include "base/result.h"
#include "kavlo/audio_unit/instance.h"
#include "kavlo/realtime/lanes.h"
#include "kavlo/realtime/scheduler.h"

namespace kavlo::audio_unit {

/// Who may use the unit: the audio thread for one chunk, or the control side.
struct AudioUnitControlGate {
    enum State : std::uint8_t {
        Free = 0,
        AudioHeld = 1,
        AudioHeldControlWaiting = 2,
        ControlHeld = 3,
        Stopped = 4,  // the control side owns the unit for good
    };
    std::atomic<std::uint8_t> state{Free};
};

struct AudioUnitParameterAddress {
    std::uint32_t scope = 0;
    std::uint32_t element = 0;
    std::uint32_t id = 0;
    friend bool operator==(const AudioUnitParameterAddress&, const AudioUnitParameterAddress&) = default;
};

/// The parameters the audio thread changed, for the editor's listeners.
struct AudioUnitAutomationNotifications {
    base::MpmcQueue<AudioUnitParameterAddress> queue;
    std::atomic<std::uint32_t> dropped{0};  // saturating

    explicit AudioUnitAutomationNotifications(std::size_t capacity) : queue(std::max<std::size_t>(1, capacity)) {}
};

class AudioUnitRealtimeEngine {
  public:
    /// Emitted MIDI is not captured.
    [[nodiscard]] static base::Result<std::pair<AudioUnitRealtimeEngine, realtime::RealtimeHandle>,
                                      AudioUnitInstanceError>
    open(const AudioUnitComponent& component, std::uint64_t max_block_frames,
         std::optional<std::span<const std::uint8_t>> state, const realtime::RealtimeCapacities& capacities,
         double sample_rate);
    /// Captures the unit's MIDI output, `event_capacity` events a chunk.
    [[nodiscard]] static base::Result<std::pair<AudioUnitRealtimeEngine, realtime::RealtimeHandle>,
                                      AudioUnitInstanceError>
    open_event_aware(const AudioUnitComponent& component, std::uint64_t max_block_frames,
                     std::optional<std::span<const std::uint8_t>> state, const realtime::RealtimeCapacities& capacities,
                     double sample_rate);
    [[nodiscard]] static base::Result<std::pair<AudioUnitRealtimeEngine, realtime::RealtimeHandle>,
                                      AudioUnitInstanceError>
    open_with_event_capture(const AudioUnitComponent& component, std::uint64_t max_block_frames,
                            std::optional<std::span<const std::uint8_t>> state,
                            const realtime::RealtimeCapacities& capacities, double sample_rate, bool capture);

    AudioUnitRealtimeEngine(AudioUnitRealtimeEngine&&) noexcept = default;
    AudioUnitRealtimeEngine& operator=(AudioUnitRealtimeEngine&&) = delete;
    /// Disconnects the lanes; the instance then tears the unit down.
    ~AudioUnitRealtimeEngine();

    /// Renders one chunk; a failure is latched, silences the outputs and is returned.
    [[nodiscard]] base::Result<void, realtime::RealtimeFault> process_chunk_with_flat_input(
        std::uint32_t frames, std::span<const std::span<const float>> channels, std::uint64_t presence);

    /// A fresh notification queue replacing any earlier one; the editor side keeps the returned share.
    [[nodiscard]] std::shared_ptr<AudioUnitAutomationNotifications> enable_automation_notifications();
    void install_control_gate(std::shared_ptr<AudioUnitControlGate> gate) { gate_ = std::move(gate); }
    void set_processing(bool processing) { processing_ = processing; }
    [[nodiscard]] bool processing() const { return processing_; }

    /// Disconnects the lanes and tears the unit down: the first failing step.
    [[nodiscard]] base::Result<void, AudioUnitInstanceError> finish() &&;

    [[nodiscard]] AudioUnitInstance& instance() { return instance_; }
    [[nodiscard]] const AudioUnitInstance& instance() const { return instance_; }
    [[nodiscard]] std::uint64_t position() const { return position_; }
    [[nodiscard]] const std::shared_ptr<realtime::SharedRealtimeState>& shared() const { return shared_; }

  private:
    AudioUnitRealtimeEngine(AudioUnitInstance instance, const realtime::RealtimeCapacities& capacities,
                            std::shared_ptr<realtime::CommandLanes> lanes,
                            std::shared_ptr<realtime::SharedRealtimeState> shared,
                            std::shared_ptr<base::MpmcQueue<emitted::EmittedEvent>> emitted);

    [[nodiscard]] base::Result<void, AudioUnitInstanceError> apply_due(std::uint64_t end, std::uint32_t frames);
    void take_commands();
    void publish_emitted_events();
    void notify_automation();
    void release_gate();

    AudioUnitInstance instance_;
    realtime::PendingStore pending_;
    std::vector<RawAudioUnitParameterEvent> parameter_events_;
    std::size_t parameter_capacity_;
    std::shared_ptr<realtime::CommandLanes> lanes_;
    std::shared_ptr<realtime::SharedRealtimeState> shared_;
    std::shared_ptr<base::MpmcQueue<emitted::EmittedEvent>> emitted_;
    std::uint64_t max_commands_per_chunk_;
    std::uint64_t position_ = 0;
    std::shared_ptr<AudioUnitControlGate> gate_;
    std::shared_ptr<AudioUnitAutomationNotifications> notifications_;
    bool processing_ = false;
};

}  // namespace kavlo::audio_unit
