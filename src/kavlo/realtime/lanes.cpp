/*
 * Checks, numbers and queues commands from control threads, and keeps the atomic protocols that
 * carry faults, receipts and the quiesce request between those threads and the audio side. A send
 * passes the connection check and the value checks, draws a ticket, records an awaited receipt or
 * the parameter watermark, and only then pushes into a lane. Faults and receipts share one
 * pattern: the payload is stored relaxed, then a stage or flag is stored with release, so a reader
 * that acquires the flag also sees the payload.
 */
#include "kavlo/realtime/lanes.h"

#include <cmath>
#include <limits>

#include "base/debug_text.h"
#include "base/overloaded.h"

namespace kavlo::realtime {
namespace {

// Does double duty: the ticket value at which sending stops, and the ceiling where the saturating
// counters stay.
constexpr std::uint64_t kLastTicket = std::numeric_limits<std::uint64_t>::max();

/// Why a command cannot be sent, or nothing. The reason names the check; callers see only InvalidCommand.
const char* invalid_reason(const RealtimeCommand& command, std::uint64_t event_input_buses) {
    // One lambda per command alternative and no catch-all, so a command type added to the variant
    // fails to compile until its check is decided here.
    return std::visit(base::overloaded{
                          [](const command::Parameter&) -> const char* { return nullptr; },
                          [](const command::Transport&) -> const char* { return nullptr; },
                          [](const command::AllNotesOff&) -> const char* { return nullptr; },
                          [](const command::AudioUnitParameter& c) -> const char* {
                              // Rejects NaN and both infinities; the range is left open because
                              // finiteness is the sole test.
                              return std::isfinite(c.value) ? nullptr : "value not finite";
                          },
                          [](const command::Tempo& c) -> const char* {
                              // Both halves matter: infinity would pass the comparison with 0, and
                              // a finite 0 or negative tempo would pass the finiteness test.
                              return std::isfinite(c.bpm) && c.bpm > 0 ? nullptr : "tempo out of range";
                          },
                          [](const command::TimeSignature& c) -> const char* {
                              // Both fields are unsigned, so the test excludes exactly 0. A
                              // denominator such as 3 passes, since powers of two are not
                              // required.
                              return c.numerator >= 1 && c.denominator >= 1 ? nullptr : "time signature out of range";
                          },
                          [](const command::MusicalPosition& c) -> const char* {
                              return std::isfinite(c.quarter_notes) && std::isfinite(c.bar_start_quarter_notes)
                                         ? nullptr
                                         : "musical position not finite";
                          },
                          [&](const command::Event& c) -> const char* {
                              // The payload is judged before the bus, so a note of 200 on a
                              // missing bus reports the note.
                              const char* problem =
                                  std::visit(base::overloaded{
                                                 [](const event::NoteOn& e) -> const char* {
                                                     return e.note > 127       ? "note out of range"
                                                            : e.velocity > 127 ? "value out of range"
                                                                               : nullptr;
                                                 },
                                                 [](const event::NoteOff& e) -> const char* {
                                                     return e.note > 127       ? "note out of range"
                                                            : e.velocity > 127 ? "value out of range"
                                                                               : nullptr;
                                                 },
                                                 [](const event::ControlChange& e) -> const char* {
                                                     return e.controller > 127 ? "controller out of range"
                                                            : e.value > 127    ? "value out of range"
                                                                               : nullptr;
                                                 },
                                                 [](const event::PolyPressure& e) -> const char* {
                                                     return e.note > 127       ? "note out of range"
                                                            : e.pressure > 127 ? "pressure out of range"
                                                                               : nullptr;
                                                 },
                                                 [](const event::ChannelPressure& e) -> const char* {
                                                     return e.pressure > 127 ? "pressure out of range" : nullptr;
                                                 },
                                                 [](const event::PitchBend& e) -> const char* {
                                                     // 0x4000 is 16384, one past the largest 14-bit
                                                     // value, so 16383 passes and 16384 does not.
                                                     return e.value >= 0x4000 ? "pitch bend out of range" : nullptr;
                                                 },
                                                 [](const event::Program& e) -> const char* {
                                                     return e.program > 127 ? "program out of range" : nullptr;
                                                 },
                                                 [](const event::NoteExpression&) -> const char* { return nullptr; },
                                             },
                                             c.event);
                              if (problem != nullptr) {
                                  return problem;
                              }
                              // Two limits apply: the index must fit a non-negative signed 32-bit
                              // integer, however many buses the handle claims, and it must name an
                              // existing bus. With one bus only index 0 passes; with none, every
                              // event is refused.
                              if (c.bus_index >= (std::uint64_t{1} << 31) || c.bus_index >= event_input_buses) {
                                  return "event input bus out of range";
                              }
                              return nullptr;
                          },
                      },
                      command);
}

/// Note-offs and all-notes-off may fall back to the emergency lane.
bool may_use_emergency_lane(const RealtimeCommand& command) {
    // Losing one of these could leave a note sounding, which is why they get a second chance when
    // the command lane is full.
    if (std::holds_alternative<command::AllNotesOff>(command)) {
        return true;
    }
    const auto* e = std::get_if<command::Event>(&command);
    return e != nullptr && std::holds_alternative<event::NoteOff>(e->event);
}

void saturating_add(std::atomic<std::uint64_t>& counter, std::uint64_t amount) {
    std::uint64_t current = counter.load(std::memory_order_relaxed);
    for (;;) {
        // Compares against the room left instead of adding first, because the sum could wrap. With
        // current at the maximum minus 2 and an amount of 5, the maximum minus 5 is below current,
        // so the result is the maximum.
        std::uint64_t next = current > kLastTicket - amount ? kLastTicket : current + amount;
        // A failed exchange reloads current, so the next pass recomputes the sum from the fresh
        // value and no other thread's addition is lost.
        if (counter.compare_exchange_weak(current, next, std::memory_order_relaxed)) {
            return;
        }
    }
}

}  // namespace

std::uint64_t frame_of(const RealtimeCommand& command) {
    // Relies on every alternative having a frame member; one without it would not compile.
    return std::visit([](const auto& c) { return c.frame; }, command);
}

std::uint64_t RealtimeFault::encode() const {
    // The code goes through an unsigned 32-bit cast first, because widening a negative value
    // directly would fill the kind's bits with ones. SetProcessingFailed with code -1 becomes
    // 0x00000001FFFFFFFF.
    return (static_cast<std::uint64_t>(kind) << 32) | static_cast<std::uint32_t>(code);
}

RealtimeFault RealtimeFault::decode(std::uint64_t word) {
    auto kind = static_cast<std::uint32_t>(word >> 32);
    auto code = static_cast<std::int32_t>(static_cast<std::uint32_t>(word));
    // ReprepareRequired must stay the highest kind: one numbered above it would decode as
    // InvariantViolation until this bound moves.
    if (kind > static_cast<std::uint32_t>(Kind::ReprepareRequired)) {
        return RealtimeFault{Kind::InvariantViolation, 0};
    }
    auto k = static_cast<Kind>(kind);
    // Kinds without a code come back with 0, so Panicked stored with code 5 decodes as Panicked
    // with 0. A new kind that carries a code must be added here.
    bool has_code = k == Kind::ProcessFailed || k == Kind::SetProcessingFailed || k == Kind::ReprepareRequired;
    return RealtimeFault{k, has_code ? code : 0};
}

std::string debug_text_of(const RealtimeFault& fault) {
    using K = RealtimeFault::Kind;
    switch (fault.kind) {
        case K::ProcessFailed:
            return base::DebugRecord("ProcessFailed").field("code", fault.code).finish();
        case K::SetProcessingFailed:
            return base::DebugRecord("SetProcessingFailed").field("code", fault.code).finish();
        case K::Panicked:
            return "Panicked";
        case K::InvariantViolation:
            return "InvariantViolation";
        case K::DeviceError:
            return "DeviceError";
        case K::ConversionFailed:
            return "ConversionFailed";
        case K::ReprepareRequired:
            return base::DebugRecord("ReprepareRequired").field("restart_flags", fault.code).finish();
    }
    // Reached only if kind holds a value outside the enumerators; the text then agrees with what
    // decode gives for an unknown kind.
    return "InvariantViolation";
}

bool SharedRealtimeState::latch_fault(const RealtimeFault& f) {
    std::uint8_t empty = fault_stage::kEmpty;
    // The exchange from empty picks one winner; later callers get false even while the winner is
    // still writing. It has to be the strong form: there is no retry, so a spurious failure would
    // drop the fault.
    if (!fault_state.compare_exchange_strong(empty, fault_stage::kBeingWritten, std::memory_order_acquire)) {
        return false;
    }
    fault.store(f.encode(), std::memory_order_relaxed);
    // The release store publishes the word written just before it. Swapping the two stores would
    // let a reader see the latched stage with the old word.
    fault_state.store(fault_stage::kLatched, std::memory_order_release);
    return true;
}

std::optional<RealtimeFault> SharedRealtimeState::latched_fault() const {
    // A fault still being written counts as none. The acquire load inside this check is what makes
    // the relaxed read of the word below sufficient.
    if (!has_latched_fault()) {
        return std::nullopt;
    }
    return RealtimeFault::decode(fault.load(std::memory_order_relaxed));
}

void SharedRealtimeState::add_emitted_event_stats(const std::array<std::uint64_t, kEmittedStatCount>& counts) {
    for (std::size_t i = 0; i < kEmittedStatCount; ++i) {
        if (counts[i] != 0) {
            saturating_add(emitted_counters[i], counts[i]);
        }
    }
}

void SharedRealtimeState::mark_receipt_applied(std::uint64_t ticket) {
    // Drops receipts for superseded tickets: if 7 was awaited and then 9, a late report for 7
    // changes nothing.
    if (awaited_receipt.load(std::memory_order_acquire) != ticket) {
        return;
    }
    applied_receipt.store(ticket, std::memory_order_relaxed);
    // Set last, with release, so whoever acquires the flag also sees which ticket was applied.
    receipt_applied.store(1, std::memory_order_release);
}

void SharedRealtimeState::mark_receipt_failed(std::uint64_t ticket) {
    if (awaited_receipt.load(std::memory_order_acquire) != ticket) {
        return;
    }
    // Uses its own ticket and flag, apart from the applied pair, with the same order of ticket
    // first and flag second.
    failed_receipt.store(ticket, std::memory_order_relaxed);
    receipt_failed.store(1, std::memory_order_release);
}

RealtimeHandle::RealtimeHandle(std::shared_ptr<CommandLanes> lanes, std::shared_ptr<SharedRealtimeState> shared,
                               std::shared_ptr<base::MpmcQueue<emitted::EmittedEvent>> emitted,
                               std::uint64_t event_input_buses, double sample_rate)
    : lanes_(std::move(lanes)),
      shared_(std::move(shared)),
      emitted_(std::move(emitted)),
      event_input_buses_(event_input_buses),
      sample_rate_(sample_rate) {}

RealtimeHandle RealtimeHandle::create(std::shared_ptr<CommandLanes> lanes, std::shared_ptr<SharedRealtimeState> shared,
                                      double sample_rate) {
    // Each call makes a fresh ring that belongs to this handle and its copies. The bus count of 1
    // means invalid_reason accepts events for bus 0 only.
    return RealtimeHandle(std::move(lanes), std::move(shared),
                          std::make_shared<base::MpmcQueue<emitted::EmittedEvent>>(1), 1, sample_rate);
}

base::Result<void, SendError> RealtimeHandle::send(const RealtimeCommand& command) const {
    // The ticket is dropped here, and false keeps the awaited receipt untouched, so ordinary sends
    // never displace a pending program selection.
    TRY(send_inner(command, false));
    return {};
}

base::Result<std::uint64_t, SendError> RealtimeHandle::send_program_selection(const RealtimeCommand& command) const {
    return send_inner(command, true);
}

base::Result<std::uint64_t, SendError> RealtimeHandle::send_inner(const RealtimeCommand& command, bool receipt) const {
    SharedRealtimeState& shared = *shared_;
    // A snapshot only: a disconnect just after it does not stop this command from being queued.
    // This refusal and the invalid one below return before a ticket is drawn and do not count in
    // refused_commands.
    if (shared.connected.load(std::memory_order_acquire) == 0) {
        return base::fail(SendError::Disconnected);
    }
    if (invalid_reason(command, event_input_buses_) != nullptr) {
        return base::fail(SendError::InvalidCommand);
    }
    std::uint64_t ticket = lanes_->next_ticket.load(std::memory_order_relaxed);
    for (;;) {
        // Stopping here keeps ticket + 1 from wrapping to 0 and reusing numbers. Once next_ticket
        // reaches this value it stays there, and each later valid send is refused as LaneFull.
        if (ticket == kLastTicket) {
            // Tickets are exhausted: a receipt that is still awaited can never be met.
            if (shared.receipt_awaited.load(std::memory_order_acquire) != 0) {
                std::uint64_t first = shared.awaited_receipt.load(std::memory_order_acquire);
                std::uint64_t second = shared.awaited_receipt.load(std::memory_order_acquire);
                if (first == second) {
                    shared.failed_receipt.store(first, std::memory_order_relaxed);
                    shared.receipt_failed.store(1, std::memory_order_release);
                }
            }
            shared.refused_commands.fetch_add(1, std::memory_order_relaxed);
            return base::fail(SendError::LaneFull);
        }
        // A failed exchange loads the current counter into ticket, so the loop goes round to test
        // the new value for exhaustion before trying again. Success makes the old value this
        // sender's alone.
        if (lanes_->next_ticket.compare_exchange_weak(ticket, ticket + 1, std::memory_order_relaxed)) {
            break;
        }
    }
    // Must come before the push: the audio side may take the command at once, and
    // mark_receipt_applied ignores a ticket that is not yet recorded as awaited.
    if (receipt) {
        shared.awaited_receipt.store(ticket, std::memory_order_relaxed);
        shared.receipt_awaited.store(1, std::memory_order_release);
    } else if (std::holds_alternative<command::Parameter>(command)) {
        std::uint64_t watermark = shared.parameter_watermark.load(std::memory_order_relaxed);
        // Raises the watermark but never lowers it. If tickets 4 and 5 race and 5 has already
        // stored 6, the sender of 4 sees that 6 is not below 5 and leaves it alone. Zero means no
        // parameter has been numbered yet.
        while (watermark < ticket + 1 &&
               !shared.parameter_watermark.compare_exchange_weak(watermark, ticket + 1, std::memory_order_release)) {
        }
    }
    SequencedCommand sequenced{command, ticket, receipt, false};
    bool pushed = lanes_->commands.try_push(sequenced);
    // The emergency lane is tried only after the command lane refuses. The command keeps its
    // ticket there, so its place among the others can still be told.
    if (!pushed && may_use_emergency_lane(command)) {
        pushed = lanes_->emergency.try_push(sequenced);
    }
    // The ticket is already spent, so a refusal leaves a gap in the sequence; a consumer cannot
    // expect consecutive numbers.
    if (!pushed) {
        shared.refused_commands.fetch_add(1, std::memory_order_relaxed);
        return base::fail(SendError::LaneFull);
    }
    return ticket;
}

void RealtimeHandle::request_quiesce() const {
    std::uint8_t running = quiesce_stage::kRunning;
    // Moves only from running to requested, so a repeated request does nothing and a late one
    // cannot undo an acknowledgement. The strong exchange matters because a spurious failure would
    // lose the request.
    shared_->quiesce.compare_exchange_strong(running, quiesce_stage::kRequested, std::memory_order_release,
                                             std::memory_order_relaxed);
}

bool RealtimeHandle::is_connected() const {
    return shared_->connected.load(std::memory_order_acquire) != 0;
}

std::uint64_t RealtimeHandle::stream_position() const {
    // Shares the absolute frame scale of the commands: with position 48000 at a 48000 Hz rate, a
    // command for frame 72000 is due half a second later.
    return shared_->stream_position.load(std::memory_order_acquire);
}

}  // namespace kavlo::realtime
