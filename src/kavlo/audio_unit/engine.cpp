/*
 * Runs an Audio Unit chunk by chunk for a realtime caller, fed by timed commands from a handle
 * that shares its queues and state. Opening builds the unit, the lanes and the shared state, then
 * returns engine and handle as a pair. Each chunk checks the latched fault, the quiesce stage and
 * the control gate, takes commands, stages input, turns due commands into MIDI or parameter
 * events, and renders. Emitted MIDI, automation notices and the new stream position go out only
 * after a successful render. The first failure is latched in the shared state, and later chunks
 * then return it with silent outputs.
 */
#include "kavlo/audio_unit/engine.h"

#include <limits>

#include "base/midi_codes.h"
#include "base/overloaded.h"

namespace kavlo::audio_unit {
namespace {

namespace rt = realtime;
using E = AudioUnitInstanceError;
using Fault = rt::RealtimeFault;

// Stream positions stay below 2^63, so a chunk whose end would reach that value is refused before
// anything is rendered.
constexpr std::uint64_t kPositionLimit = std::uint64_t{1} << 63;

// Rejects a configuration in which even one capacity is zero; the open path calls this before it
// touches the unit.
bool any_zero(const rt::RealtimeCapacities& c) {
    return c.command_capacity == 0 || c.emergency_capacity == 0 || c.pending_capacity == 0 ||
           c.max_commands_per_chunk == 0 || c.event_capacity == 0 || c.param_queue_capacity == 0 ||
           c.param_point_capacity == 0;
}

/// The message a realtime event carries, as an instance delivers it.
midi::MidiMessage message_of(const rt::RealtimeEvent& event) {
    return std::visit(base::overloaded{
                          [](const rt::event::NoteOn& e) -> midi::MidiMessage {
                              return midi::NoteOn{e.channel, e.note, e.velocity, e.note_id};
                          },
                          [](const rt::event::NoteOff& e) -> midi::MidiMessage {
                              return midi::NoteOff{e.channel, e.note, e.velocity, e.note_id};
                          },
                          [](const rt::event::PolyPressure& e) -> midi::MidiMessage {
                              return midi::PolyPressure{e.channel, e.note, e.pressure, e.note_id};
                          },
                          [](const rt::event::ControlChange& e) -> midi::MidiMessage {
                              return midi::ControlChange{e.channel, e.controller, e.value};
                          },
                          [](const rt::event::ChannelPressure& e) -> midi::MidiMessage {
                              return midi::ChannelPressure{e.channel, e.pressure};
                          },
                          [](const rt::event::PitchBend& e) -> midi::MidiMessage {
                              return midi::PitchBend{e.channel, e.value};
                          },
                          [](const rt::event::Program& e) -> midi::MidiMessage {
                              return midi::ProgramChange{e.channel, e.program};
                          },
                          [](const rt::event::NoteExpression& e) -> midi::MidiMessage {
                              // The expression kind makes no difference here: send_midi refuses a
                              // note expression whatever its kind, so such a command fails its
                              // chunk.
                              return midi::NoteExpression{midi::ExpressionKind::Volume, e.note_id, e.value};
                          },
                      },
                      event);
}

// The text is a literal held by view, so building this error on the audio thread allocates
// nothing. Its kind is Invalid, which process_chunk_with_flat_input reports with status -1.
E chunk_failure() {
    return E::invalid("the chunk cannot be delivered to the Audio Unit");
}

}  // namespace

// The pending capacity bounds both the waiting commands and the parameter events of one chunk.
// Reserving the vector here lets apply_due append without allocating, as long as it keeps to
// parameter_capacity_.
AudioUnitRealtimeEngine::AudioUnitRealtimeEngine(AudioUnitInstance instance, const rt::RealtimeCapacities& c,
                                                 std::shared_ptr<rt::CommandLanes> lanes,
                                                 std::shared_ptr<rt::SharedRealtimeState> shared,
                                                 std::shared_ptr<base::MpmcQueue<emitted::EmittedEvent>> emitted)
    : instance_(std::move(instance)),
      pending_(static_cast<std::size_t>(c.pending_capacity)),
      parameter_capacity_(static_cast<std::size_t>(c.pending_capacity)),
      lanes_(std::move(lanes)),
      shared_(std::move(shared)),
      emitted_(std::move(emitted)),
      max_commands_per_chunk_(c.max_commands_per_chunk) {
    parameter_events_.reserve(parameter_capacity_);
}

AudioUnitRealtimeEngine::~AudioUnitRealtimeEngine() {
    // The pointer is null in an engine that was moved from or finished, and neither may disconnect
    // the lanes again.
    if (shared_) {
        shared_->disconnect();
    }
}

base::Result<std::pair<AudioUnitRealtimeEngine, rt::RealtimeHandle>, E> AudioUnitRealtimeEngine::open(
    const AudioUnitComponent& component, std::uint64_t max_block_frames,
    std::optional<std::span<const std::uint8_t>> state, const rt::RealtimeCapacities& capacities, double sample_rate) {
    return open_with_event_capture(component, max_block_frames, state, capacities, sample_rate, false);
}

base::Result<std::pair<AudioUnitRealtimeEngine, rt::RealtimeHandle>, E> AudioUnitRealtimeEngine::open_event_aware(
    const AudioUnitComponent& component, std::uint64_t max_block_frames,
    std::optional<std::span<const std::uint8_t>> state, const rt::RealtimeCapacities& capacities, double sample_rate) {
    return open_with_event_capture(component, max_block_frames, state, capacities, sample_rate, true);
}

base::Result<std::pair<AudioUnitRealtimeEngine, rt::RealtimeHandle>, E>
AudioUnitRealtimeEngine::open_with_event_capture(const AudioUnitComponent& component, std::uint64_t max_block_frames,
                                                 std::optional<std::span<const std::uint8_t>> state,
                                                 const rt::RealtimeCapacities& capacities, double sample_rate,
                                                 bool capture) {
    // Checked first, so that a bad configuration costs no unit instantiation.
    if (any_zero(capacities)) {
        return base::fail(E::invalid("realtime queue capacities must be nonzero"));
    }
    // With capture off the instance gets a capacity of zero and installs no MIDI output callback.
    // The emitted queue is still created below because the handle needs one; the engine then has
    // nothing to publish into it.
    auto instance = TRY(AudioUnitInstance::open_with_emitted_event_capacity(
        component, max_block_frames, false, state, capture ? static_cast<std::size_t>(capacities.event_capacity) : 0,
        sample_rate));
    auto lanes = std::make_shared<rt::CommandLanes>(capacities.command_capacity, capacities.emergency_capacity);
    auto shared = std::make_shared<rt::SharedRealtimeState>();
    auto emitted =
        std::make_shared<base::MpmcQueue<emitted::EmittedEvent>>(static_cast<std::size_t>(capacities.event_capacity));
    // The engine offers at most one event bus. This agrees with apply_due, which fails a chunk for
    // an event on a bus other than 0 or for a unit that takes no MIDI.
    std::uint64_t event_buses = instance.accepts_midi() ? 1 : 0;
    // The handle copies the shared pointers and must be built before the engine, whose
    // construction moves them away.
    rt::RealtimeHandle handle(lanes, shared, emitted, event_buses, sample_rate);
    AudioUnitRealtimeEngine engine(std::move(instance), capacities, std::move(lanes), std::move(shared),
                                   std::move(emitted));
    return std::pair{std::move(engine), std::move(handle)};
}

std::shared_ptr<AudioUnitAutomationNotifications> AudioUnitRealtimeEngine::enable_automation_notifications() {
    // The pointer is replaced without synchronisation and notify_automation reads it during a
    // chunk, so call this only while no chunk is running. Holders of an earlier queue keep it
    // alive but get no further entries.
    notifications_ = std::make_shared<AudioUnitAutomationNotifications>(parameter_capacity_);
    return notifications_;
}

void AudioUnitRealtimeEngine::take_commands() {
    pending_.take_from(*lanes_, max_commands_per_chunk_, *shared_);
}

// Walks the commands due before the chunk's end. MIDI goes to the unit at once, while parameter
// changes are gathered in parameter_events_ for render to schedule. The callback cannot stop the
// walk, so the first failure is kept in a local and returned afterwards.
base::Result<void, E> AudioUnitRealtimeEngine::apply_due(std::uint64_t end, std::uint32_t frames) {
    platform::AudioUnit unit = instance_.unit();
    std::optional<E> failure;
    pending_.drain_due(end, [&](const rt::PendingEntry& entry) {
        if (failure) {
            return;  // the chunk has failed: the rest are discarded with it
        }
        // A command already late is played at the start of the chunk. With position_ at 1000, a
        // due time of 1128 gives offset 128 and a due time of 900 gives offset 0.
        auto offset = static_cast<std::uint32_t>(entry.due > position_ ? entry.due - position_ : 0);
        std::visit(base::overloaded{
                       [&](const rt::command::Event& c) {
                           if (c.bus_index != 0 || !instance_.accepts_midi()) {
                               failure = chunk_failure();
                               return;
                           }
                           if (auto sent = send_midi(unit, message_of(c.event), offset, frames, 0); !sent) {
                               failure = sent.error();
                           }
                       },
                       [&](const rt::command::AudioUnitParameter& c) {
                           // Growing the vector past its reservation would allocate on the audio
                           // thread, so a full list fails the chunk instead.
                           if (parameter_events_.size() >= parameter_capacity_) {
                               failure = chunk_failure();
                               return;
                           }
                           RawAudioUnitParameterEvent event{};
                           event.scope = c.scope;
                           event.element = c.element;
                           event.parameter = c.parameter;
                           // Type 1 is the immediate form and must match the union member filled
                           // below: the value jumps at bufferOffset rather than ramping.
                           event.eventType = 1;
                           event.eventValues.immediate.bufferOffset = offset;
                           event.eventValues.immediate.value = c.value;
                           parameter_events_.push_back(event);
                       },
                       [&](const rt::command::Parameter&) {
                           // A VST 3 parameter, which an Audio Unit cannot apply.
                           shared_->parameter_overflow.fetch_add(1, std::memory_order_relaxed);
                           // This command does not fail the chunk. It is counted as an overflow,
                           // and a sender that asked for a receipt learns of the refusal through
                           // its ticket.
                           if (entry.receipt) {
                               shared_->mark_receipt_failed(entry.ticket);
                           }
                       },
                       [&](const rt::command::AllNotesOff&) {
                           if (!instance_.accepts_midi()) {
                               failure = chunk_failure();
                               return;
                           }
                           // A control change addresses a single channel, so silencing the unit
                           // takes sixteen messages. The first one refused ends the loop and fails
                           // the chunk.
                           for (std::uint8_t channel = 0; channel < 16; ++channel) {
                               const std::uint8_t status =
                                   base::midi_status::status_byte(base::midi_status::kControlChange, channel);
                               if (OSStatus s = platform::MusicDeviceMIDIEvent(
                                       unit, status, base::midi_controller::kAllNotesOff, 0, offset);
                                   s != platform::noErr) {
                                   failure = E::of_call("MusicDeviceMIDIEvent", s);
                                   return;
                               }
                           }
                       },
                       [](const auto&) {},  // transport commands have no meaning to the unit
                   },
                   entry.command);
    });
    if (failure) {
        return base::fail(std::move(*failure));
    }
    return {};
}

void AudioUnitRealtimeEngine::publish_emitted_events() {
    // These events belong to the render that just succeeded; the next render resets the buffer, so
    // they must be copied out before it.
    const auto& events = instance_.emitted_events().events();
    std::uint64_t dropped = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (!emitted_->try_push(events[i])) {
            // Stopping at the first refusal keeps the published events an unbroken prefix of the
            // chunk. If the push at index 6 of 10 events fails, 6 were published and 4 are counted
            // as dropped.
            dropped = events.size() - i;
            break;
        }
    }
    EmittedEventStats stats = instance_.emitted_event_stats();
    std::array<std::uint64_t, rt::kEmittedStatCount> counts{};
    for (std::size_t i = 0; i < counts.size(); ++i) {
        counts[i] = stats[i];
    }
    std::uint64_t& unpublished = counts[static_cast<std::size_t>(emitted::Counter::Unpublished)];
    // The comparison is made before adding, so the counter stops at its maximum instead of
    // wrapping to a small number.
    unpublished = unpublished > std::numeric_limits<std::uint64_t>::max() - dropped
                      ? std::numeric_limits<std::uint64_t>::max()
                      : unpublished + dropped;
    shared_->add_emitted_event_stats(counts);
}

void AudioUnitRealtimeEngine::notify_automation() {
    if (!notifications_) {
        return;
    }
    // One address is queued per applied event, so a parameter changed twice in a chunk is
    // announced twice. A full queue costs the notice, not the change.
    for (const RawAudioUnitParameterEvent& e : parameter_events_) {
        if (!notifications_->queue.try_push(AudioUnitParameterAddress{e.scope, e.element, e.parameter})) {
            std::uint32_t seen = notifications_->dropped.load(std::memory_order_relaxed);
            // A failed exchange reloads seen, so each retry works from the current count, and the
            // loop ends without writing once the maximum is reached.
            while (seen != std::numeric_limits<std::uint32_t>::max() &&
                   !notifications_->dropped.compare_exchange_weak(seen, seen + 1, std::memory_order_relaxed)) {
            }
        }
    }
}

void AudioUnitRealtimeEngine::release_gate() {
    std::uint8_t held = AudioUnitControlGate::AudioHeld;
    // The plain case is AudioHeld back to Free. When the exchange fails, held receives the actual
    // state, which decides the store below.
    if (gate_->state.compare_exchange_strong(held, AudioUnitControlGate::Free, std::memory_order_acq_rel)) {
        return;
    }
    // The control side announced that it waits: hand the unit over directly.
    gate_->state.store(held == AudioUnitControlGate::AudioHeldControlWaiting ? AudioUnitControlGate::ControlHeld
                                                                             : AudioUnitControlGate::Free,
                       std::memory_order_release);
}

// Expects processing to be switched on and a chunk of 1 to max_frames frames; anything else
// latches an invariant violation. The early exits come before take_commands, so they leave queued
// commands in the lanes.
base::Result<void, Fault> AudioUnitRealtimeEngine::process_chunk_with_flat_input(
    std::uint32_t frames, std::span<const std::span<const float>> channels, std::uint64_t presence) {
    rt::SharedRealtimeState& shared = *shared_;
    auto fail = [&](Fault fault) {
        shared.latch_fault(fault);
        instance_.silence_outputs();
        return base::fail(fault);
    };
    // A fault is permanent for this engine: each later chunk returns the same one without touching
    // the unit.
    if (auto latched = shared.latched_fault()) {
        instance_.silence_outputs();
        return base::fail(*latched);
    }
    if (frames == 0 || !processing_ || frames > instance_.max_frames()) {
        return fail({Fault::Kind::InvariantViolation, 0});
    }
    // Once quiescing is acknowledged, chunks succeed as silence, but neither the stream position
    // nor the chunk count moves.
    if (shared.quiesce.load(std::memory_order_acquire) == rt::quiesce_stage::kAcknowledged) {
        instance_.silence_outputs();
        return {};
    }
    std::uint64_t end = position_ + frames;
    // The first test catches wraparound of the 64-bit sum, the second enforces the position limit.
    if (end < position_ || end >= kPositionLimit) {
        return fail({Fault::Kind::InvariantViolation, 0});
    }
    bool gated = false;
    if (gate_) {
        std::uint8_t free = AudioUnitControlGate::Free;
        // A single attempt, never a wait. When it fails, time still advances in both the instance
        // and the engine, so commands that fall due meanwhile are applied at offset 0 of the next
        // rendered chunk.
        if (!gate_->state.compare_exchange_strong(free, AudioUnitControlGate::AudioHeld, std::memory_order_acq_rel)) {
            instance_.advance_silently(frames);
            position_ = end;
            shared.stream_position.store(end, std::memory_order_release);
            shared.chunks_processed.fetch_add(1, std::memory_order_relaxed);
            return {};
        }
        gated = true;
    }
    take_commands();
    parameter_events_.clear();
    // Each stage runs only if the one before it succeeded, and the first error falls through to
    // the single failure branch below. Input goes first, so a badly shaped block is refused before
    // the unit receives any MIDI.
    auto rendered = instance_.stage_flat_input(frames, channels, presence);
    if (rendered) {
        rendered = apply_due(end, frames);
    }
    if (rendered) {
        rendered = instance_.render(frames, parameter_events_);
    }
    base::Result<void, Fault> result;
    if (rendered) {
        publish_emitted_events();
        notify_automation();
        position_ = end;
        shared.stream_position.store(end, std::memory_order_release);
        shared.chunks_processed.fetch_add(1, std::memory_order_relaxed);
    } else {
        const E& e = rendered.error();
        // Only a failed system call has a status of its own to report; the other kinds use -1.
        result = fail({Fault::Kind::ProcessFailed, e.kind == E::Kind::Call ? e.status : -1});
    }
    // Reached after success and failure alike, since a gate left held would shut out the control
    // side.
    if (gated) {
        release_gate();
    }
    return result;
}

// Clearing shared_ keeps the destructor from disconnecting a second time. The pointer is used
// unchecked, so call this once, on an engine that was not moved from.
base::Result<void, E> AudioUnitRealtimeEngine::finish() && {
    shared_->disconnect();
    shared_.reset();
    return std::move(instance_).finish();
}

}  // namespace kavlo::audio_unit
