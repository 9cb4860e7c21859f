/*
 * Implements the session's plain values: turning a time budget into a fixed monotonic deadline,
 * building the helper's command, settling limits between two sides, and putting outcomes into
 * words. Bad input to a deadline or a set of limits comes back as a NegotiationError inside a
 * Result, which message() can render as a sentence. Limits flow from validate() on both offers
 * into negotiate(), which takes the smaller value field by field. The rest turns options and exit
 * facts into masks or text without touching any process.
 */
#include "tunla/session/values.h"

#include <algorithm>
#include <limits>

namespace tunla::session {

std::string message(NegotiationError error) {
    // The switch has no default, so a compiler that checks enum switches can point out an
    // enumerator added without a text. A value outside the enumerators falls through to the
    // general sentence at the end.
    switch (error) {
        case NegotiationError::ZeroLimit:
            return "A session limit is zero.";
        case NegotiationError::AboveHardMaximum:
            return "A session limit is above its hard maximum.";
        case NegotiationError::NativeSizeNarrowing:
            return "A session size does not fit this platform.";
        case NegotiationError::AtomicUnsupported:
            return "This machine cannot share atomic words between processes.";
        case NegotiationError::InvalidDeadline:
            return "The deadline is zero or cannot be represented.";
    }
    return "The session limits were refused.";
}

base::Result<AbsoluteDeadline, NegotiationError> AbsoluteDeadline::after(std::chrono::nanoseconds duration) {
    if (duration <= std::chrono::nanoseconds::zero()) {
        return base::fail(NegotiationError::InvalidDeadline);
    }
    // The duration is compared with the room left on the clock before anything is added, because
    // adding first could overflow the signed tick count. A duration of nanoseconds::max() is
    // therefore refused once the clock has advanced past its epoch.
    const auto now = Clock::now().time_since_epoch();
    const auto room = Clock::duration::max() - now;
    if (std::chrono::duration_cast<std::chrono::nanoseconds>(room) < duration) {
        return base::fail(NegotiationError::InvalidDeadline);
    }
    return AbsoluteDeadline(Clock::time_point(now + std::chrono::duration_cast<Clock::duration>(duration)));
}

std::chrono::nanoseconds AbsoluteDeadline::remaining() const {
    const auto now = Clock::now();
    // The early return keeps the result from going negative, and is_expired() relies on that by
    // comparing with exactly zero. Reaching the instant itself already counts as expired.
    if (now >= instant_) {
        return std::chrono::nanoseconds::zero();
    }
    return std::chrono::duration_cast<std::chrono::nanoseconds>(instant_ - now);
}

int AbsoluteDeadline::remaining_milliseconds() const {
    const int64_t nanoseconds = remaining().count();
    // A remainder of even one nanosecond waits a whole further millisecond, so a wait never ends early.
    const int64_t milliseconds = nanoseconds / 1'000'000 + (nanoseconds % 1'000'000 != 0 ? 1 : 0);
    // The count is capped before the cast because the 64-bit value may not fit an int. For
    // example, 1,500,001 ns gives 1 plus 1 for the remainder, so 2 ms, while a deadline months
    // away gives the largest int.
    return static_cast<int>(std::min<int64_t>(milliseconds, std::numeric_limits<int>::max()));
}

// Argument zero is copied from the member, not from the parameter, which has been moved from by
// then. This depends on program_ being declared before arguments_ in the class, since members are
// initialised in declaration order.
SessionCommand::SessionCommand(std::string program) : program_(std::move(program)), arguments_{program_} {}

SessionCommand& SessionCommand::arg(std::string argument) {
    arguments_.push_back(std::move(argument));
    return *this;
}

SessionCommand& SessionCommand::env(std::string name, std::string value) {
    // A linear search keeps names unique. A repeated name keeps its first position and takes the
    // new value: setting A=1, B=2, A=3 leaves A=3, B=2. Names are matched exactly, including case.
    for (auto& [existing, old_value] : environment_) {
        if (existing == name) {
            old_value = std::move(value);
            return *this;
        }
    }
    environment_.emplace_back(std::move(name), std::move(value));
    return *this;
}

// The braced uint64_t and uint32_t widen each 1 before the shift; a plain int could not be shifted
// by 40. The byte ceilings come to 1, 4 and 16 TiB, and both payload ceilings to 16 MiB.
// Designated initialisers must stay in the order the fields are declared.
SessionLimits SessionLimits::hard_maximum() {
    return SessionLimits{
        .max_region_bytes = uint64_t{1} << 40,
        .max_batch_bytes = uint64_t{1} << 42,
        .max_active_bytes = uint64_t{1} << 44,
        .max_transactions = uint64_t{1} << 48,
        .max_active_regions = uint32_t{1} << 20,
        .max_application_payload_bytes = uint32_t{1} << 24,
        .max_control_payload_bytes = uint32_t{1} << 24,
        .max_batch_regions = 16,
    };
}

base::Result<void, NegotiationError> SessionLimits::validate() const {
    // Zero is tested before the maximum, so an offer with one zero field and another that is too
    // large reports ZeroLimit. A default-constructed SessionLimits fails here, as all its fields
    // are zero.
    if (max_region_bytes == 0 || max_batch_bytes == 0 || max_active_bytes == 0 || max_transactions == 0 ||
        max_active_regions == 0 || max_application_payload_bytes == 0 || max_control_payload_bytes == 0 ||
        max_batch_regions == 0) {
        return base::fail(NegotiationError::ZeroLimit);
    }
    const SessionLimits top = hard_maximum();
    // A field equal to its maximum passes. Fields are checked only against their own ceiling, not
    // against one another.
    if (max_region_bytes > top.max_region_bytes || max_batch_bytes > top.max_batch_bytes ||
        max_active_bytes > top.max_active_bytes || max_transactions > top.max_transactions ||
        max_active_regions > top.max_active_regions ||
        max_application_payload_bytes > top.max_application_payload_bytes ||
        max_control_payload_bytes > top.max_control_payload_bytes || max_batch_regions > top.max_batch_regions) {
        return base::fail(NegotiationError::AboveHardMaximum);
    }
    return {};
}

base::Result<SessionLimits, NegotiationError> SessionLimits::negotiate(const SessionLimits& other) const {
    // This side's offer is checked first, so its error wins when both are bad. The minimum of two
    // valid values is itself nonzero and within the maximum, so the result needs no further
    // validation. Offers of 16 and 4 batch regions settle on 4, whichever side calls.
    TRY(validate());
    TRY(other.validate());
    return SessionLimits{
        .max_region_bytes = std::min(max_region_bytes, other.max_region_bytes),
        .max_batch_bytes = std::min(max_batch_bytes, other.max_batch_bytes),
        .max_active_bytes = std::min(max_active_bytes, other.max_active_bytes),
        .max_transactions = std::min(max_transactions, other.max_transactions),
        .max_active_regions = std::min(max_active_regions, other.max_active_regions),
        .max_application_payload_bytes = std::min(max_application_payload_bytes, other.max_application_payload_bytes),
        .max_control_payload_bytes = std::min(max_control_payload_bytes, other.max_control_payload_bytes),
        .max_batch_regions = std::min(max_batch_regions, other.max_batch_regions),
    };
}

// Callable only on an rvalue, because the whole object is moved into the result; a named
// SessionOptions needs std::move and is left moved from.
SessionOptions SessionOptions::with_application_payload(std::vector<uint8_t> payload) && {
    application_payload = std::move(payload);
    return std::move(*this);
}

std::string to_string(SessionOperation operation) {
    // The table is indexed by the enumerator's numeric value, so its order must match
    // SessionOperation exactly. Inserting an operation in the enum without a name at the same
    // place would shift the later names.
    constexpr const char* kNames[] = {"Bootstrap",    "Spawn",       "Negotiate",     "PollPeer",
                                      "WaitForExit",  "Close",       "Abort",         "TransferBatch",
                                      "ReceiveBatch", "SendControl", "ReceiveControl"};
    return kNames[static_cast<size_t>(operation)];
}

std::string to_string(SessionEndpoint endpoint) {
    return endpoint == SessionEndpoint::Coordinator ? "Coordinator" : "Receiver";
}

// Builds one sentence from up to three facts: how the helper ended, then the group kill, then the
// wait error. Signal 9 with a core dump and FreshGroupTerminated gives "The helper process was
// ended by signal 9 and left a core dump; its process group was killed."
std::string ChildCleanupFacts::message() const {
    std::string text;
    if (!direct_child) {
        text = "The helper process has not been reaped";
    } else if (direct_child->kind == ChildExitStatus::Kind::Exited) {
        text = "The helper process exited with code " + std::to_string(direct_child->code);
    } else if (direct_child->kind == ChildExitStatus::Kind::Signaled) {
        text = "The helper process was ended by signal " + std::to_string(direct_child->signal);
        if (direct_child->dumped_core) {
            text += " and left a core dump";
        }
    } else {
        text = "The helper process had already been reaped";
    }
    // The other descendant states add no words, so their absence from the text does not mean that
    // the descendants are gone.
    if (descendants == DescendantCleanupStatus::FreshGroupTerminated) {
        text += "; its process group was killed";
    }
    if (native_error) {
        text += "; the wait failed with error " + std::to_string(*native_error);
    }
    return text + ".";
}

// The mask bit records that a limit was asked for, which the value alone cannot show: a requested
// limit of 0 looks the same as an unset one.
ChildProcessLimitFacts ChildProcessLimitFacts::requested_by(const SessionOptions& options) {
    ChildProcessLimitFacts facts;
    if (options.memory_bytes) {
        facts.memory_bytes = *options.memory_bytes;
        facts.requested_mask |= kMemoryBytes;
    }
    if (options.user_cpu_time) {
        facts.user_cpu_time = *options.user_cpu_time;
        facts.requested_mask |= kUserCpuTime;
    }
    if (options.active_processes) {
        facts.active_processes = *options.active_processes;
        facts.requested_mask |= kActiveProcesses;
    }
    if (options.open_descriptors) {
        facts.open_descriptors = *options.open_descriptors;
        facts.requested_mask |= kOpenDescriptors;
    }
    // Each requested limit starts out as unsupported, while applied_mask stays 0. Asking for
    // memory and descriptors gives 1 | 8 = 9 in both the requested and unsupported masks.
    facts.unsupported_mask = facts.requested_mask;
    return facts;
}

}  // namespace tunla::session
