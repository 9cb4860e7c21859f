// How the control side talks to a processor that runs on the audio thread or in a worker: commands are checked,
// numbered with a ticket and pushed into bounded lock-free lanes, which the audio side takes once per chunk;
// everything else that crosses (the connection, the stream position, the fault latch, the program-selection
// receipt, the quiesce handshake and the counters) lives in one shared block of atomics. Nothing here blocks,
// allocates or takes a lock once made.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "base/mpmc_queue.h"
#include "base/result.h"
#include "kavlo/emitted.h"

namespace kavlo::realtime {

/// The sizes fixed when realtime processing starts; every one must be at least 1.
struct RealtimeCapacities {
    std::uint64_t command_capacity = 1024;
    std::uint64_t emergency_capacity = 64;
    std::uint64_t pending_capacity = 256;
    std::uint64_t max_commands_per_chunk = 256;
    std::uint64_t event_capacity = 1024;
    std::uint64_t param_queue_capacity = 256;
    std::uint64_t param_point_capacity = 64;
    friend bool operator==(const RealtimeCapacities&, const RealtimeCapacities&) = default;
};

namespace event {
struct NoteOn {
    std::uint8_t channel, note, velocity;
    std::int32_t note_id;
};
struct NoteOff {
    std::uint8_t channel, note, velocity;
    std::int32_t note_id;
};
struct PolyPressure {
    std::uint8_t channel, note, pressure;
    std::int32_t note_id;
};
struct ControlChange {
    std::uint8_t channel, controller, value;
};
struct ChannelPressure {
    std::uint8_t channel, pressure;
};
struct PitchBend {
    std::uint8_t channel;
    std::uint16_t value;  // 14 bits
};
struct Program {
    std::uint8_t channel, program;
};
struct NoteExpression {
    std::uint8_t channel, expression;
    std::int32_t note_id;
    double value;  // normalized
};
}  // namespace event

using RealtimeEvent = std::variant<event::NoteOn, event::NoteOff, event::PolyPressure, event::ControlChange,
                                   event::ChannelPressure, event::PitchBend, event::Program, event::NoteExpression>;

namespace command {
struct Parameter {
    std::uint64_t frame;
    std::uint32_t id;
    double value;  // normalized
};
struct AudioUnitParameter {
    std::uint64_t frame;
    std::uint32_t parameter, scope, element;
    float value;
};
struct Event {
    std::uint64_t frame;
    RealtimeEvent event;
    std::uint64_t bus_index;
};
struct Tempo {
    std::uint64_t frame;
    double bpm;
};
struct TimeSignature {
    std::uint64_t frame;
    std::uint8_t numerator, denominator;
};
struct Transport {
    std::uint64_t frame;
    bool playing;
};
struct MusicalPosition {
    std::uint64_t frame;
    double quarter_notes, bar_start_quarter_notes;
};
struct AllNotesOff {
    std::uint64_t frame;
};
}  // namespace command

/// A command and the absolute stream frame it is due at; a frame at or before a chunk's start takes effect at
/// that start.
using RealtimeCommand =
    std::variant<command::Parameter, command::AudioUnitParameter, command::Event, command::Tempo,
                 command::TimeSignature, command::Transport, command::MusicalPosition, command::AllNotesOff>;

[[nodiscard]] std::uint64_t frame_of(const RealtimeCommand& command);

struct SequencedCommand {
    RealtimeCommand command;
    std::uint64_t ticket = 0;
    bool receipt = false;     // the sender awaits a receipt for it
    bool state_sync = false;  // ends the commands before a state synchronisation
};

struct CommandLanes {
    base::MpmcQueue<SequencedCommand> commands;
    base::MpmcQueue<SequencedCommand> emergency;  // taken before the command lane
    std::atomic<std::uint64_t> next_ticket{0};    // the largest value is never handed out

    CommandLanes(std::uint64_t command_capacity, std::uint64_t emergency_capacity)
        : commands(std::max<std::uint64_t>(1, command_capacity)),
          emergency(std::max<std::uint64_t>(1, emergency_capacity)) {}
};

/// A failure on the processor side, latched once: the first wins and is never cleared.
struct RealtimeFault {
    enum class Kind : std::uint32_t {
        ProcessFailed = 0,        // code
        SetProcessingFailed = 1,  // code
        Panicked = 2,
        InvariantViolation = 3,
        DeviceError = 4,
        ConversionFailed = 5,
        ReprepareRequired = 6,  // restart flags
    };
    Kind kind = Kind::InvariantViolation;
    std::int32_t code = 0;  // the code, or the restart flags

    /// Kind in the high 32 bits, code in the low 32 bits.
    [[nodiscard]] std::uint64_t encode() const;
    /// A stored kind above 6 reads as InvariantViolation.
    [[nodiscard]] static RealtimeFault decode(std::uint64_t word);
    friend bool operator==(const RealtimeFault&, const RealtimeFault&) = default;
};

/// "ProcessFailed { code: 1 }", "Panicked", "ReprepareRequired { restart_flags: 16 }".
[[nodiscard]] std::string debug_text_of(const RealtimeFault& fault);

inline constexpr std::size_t kEmittedStatCount = 6;

/// The stages of the quiesce handshake that `SharedRealtimeState::quiesce` holds: the control side requests, the
/// audio side acknowledges once it has stopped processing.
namespace quiesce_stage {
inline constexpr std::uint8_t kRunning = 0;
inline constexpr std::uint8_t kRequested = 1;
inline constexpr std::uint8_t kAcknowledged = 2;
}  // namespace quiesce_stage

/// The stages of the one fault that `SharedRealtimeState::fault_state` guards: the first thread to latch a fault
/// claims the word, writes it, then marks it latched for readers.
namespace fault_stage {
inline constexpr std::uint8_t kEmpty = 0;
inline constexpr std::uint8_t kBeingWritten = 1;
inline constexpr std::uint8_t kLatched = 2;
}  // namespace fault_stage

struct SharedRealtimeState {
    std::atomic<std::uint64_t> fault{0};
    std::atomic<std::uint8_t> fault_state{fault_stage::kEmpty};
    std::atomic<std::uint64_t> stream_position{0};
    std::atomic<std::uint64_t> awaited_receipt{0};
    std::atomic<std::uint64_t> applied_receipt{0};
    std::atomic<std::uint64_t> failed_receipt{0};
    std::atomic<std::uint8_t> receipt_awaited{0};
    std::atomic<std::uint8_t> receipt_applied{0};
    std::atomic<std::uint8_t> receipt_failed{0};
    std::atomic<std::uint64_t> parameter_watermark{0};  // one more than the newest Parameter ticket
    std::atomic<std::uint64_t> refused_commands{0};
    std::atomic<std::uint64_t> scheduler_drops{0};
    std::atomic<std::uint64_t> callbacks_entered{0};
    std::atomic<std::uint64_t> silent_callbacks{0};
    std::atomic<std::uint64_t> chunks_processed{0};
    std::atomic<std::uint64_t> event_overflow{0};
    std::atomic<std::uint64_t> parameter_overflow{0};
    std::array<std::atomic<std::uint64_t>, kEmittedStatCount> emitted_counters{};
    std::atomic<std::uint8_t> connected{1};
    std::atomic<std::uint8_t> quiesce{quiesce_stage::kRunning};

    /// Latches a fault unless one is latched already; true when this one was stored.
    bool latch_fault(const RealtimeFault& fault);
    [[nodiscard]] std::optional<RealtimeFault> latched_fault() const;
    [[nodiscard]] bool has_latched_fault() const {
        return fault_state.load(std::memory_order_acquire) == fault_stage::kLatched;
    }
    void disconnect() { connected.store(0, std::memory_order_release); }
    /// Adds the six counts, each saturating; a count of 0 is skipped.
    void add_emitted_event_stats(const std::array<std::uint64_t, kEmittedStatCount>& counts);
    /// Marks the awaited receipt applied or failed, only when `ticket` is still the one awaited.
    void mark_receipt_applied(std::uint64_t ticket);
    void mark_receipt_failed(std::uint64_t ticket);
};

enum class SendError : std::uint8_t { LaneFull, Disconnected, InvalidCommand };

/// The control side of a processor on the audio side: movable between threads, and any number of senders may
/// use one handle's lanes.
class RealtimeHandle {
  public:
    RealtimeHandle(std::shared_ptr<CommandLanes> lanes, std::shared_ptr<SharedRealtimeState> shared,
                   std::shared_ptr<base::MpmcQueue<emitted::EmittedEvent>> emitted, std::uint64_t event_input_buses,
                   double sample_rate);
    /// For processors with no plug-in behind them: a one-slot emitted ring and one event input bus.
    [[nodiscard]] static RealtimeHandle create(std::shared_ptr<CommandLanes> lanes,
                                               std::shared_ptr<SharedRealtimeState> shared, double sample_rate);

    [[nodiscard]] base::Result<void, SendError> send(const RealtimeCommand& command) const;
    /// Sends with a receipt awaited; gives the command's ticket.
    [[nodiscard]] base::Result<std::uint64_t, SendError> send_program_selection(const RealtimeCommand& command) const;
    /// Asks the processor side to stop processing at its next callback.
    void request_quiesce() const;
    [[nodiscard]] bool is_connected() const;
    [[nodiscard]] std::uint64_t stream_position() const;
    [[nodiscard]] std::optional<RealtimeFault> fault() const { return shared_->latched_fault(); }

    [[nodiscard]] const std::shared_ptr<CommandLanes>& lanes() const { return lanes_; }
    [[nodiscard]] const std::shared_ptr<SharedRealtimeState>& shared() const { return shared_; }
    [[nodiscard]] const std::shared_ptr<base::MpmcQueue<emitted::EmittedEvent>>& emitted() const { return emitted_; }
    [[nodiscard]] std::uint64_t event_input_buses() const { return event_input_buses_; }
    [[nodiscard]] double sample_rate() const { return sample_rate_; }

  private:
    [[nodiscard]] base::Result<std::uint64_t, SendError> send_inner(const RealtimeCommand& command, bool receipt) const;

    std::shared_ptr<CommandLanes> lanes_;
    std::shared_ptr<SharedRealtimeState> shared_;
    std::shared_ptr<base::MpmcQueue<emitted::EmittedEvent>> emitted_;
    std::uint64_t event_input_buses_ = 1;
    double sample_rate_ = 48000.0;
};

}  // namespace kavlo::realtime
