// The plain values every layer of a session shares: deadlines, the helper command, options and limits, and the
// facts reported about the peer and the helper process.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"

namespace tunla::session {

enum class NegotiationError : uint8_t {
    ZeroLimit,
    AboveHardMaximum,
    NativeSizeNarrowing,
    AtomicUnsupported,
    InvalidDeadline
};

[[nodiscard]] std::string message(NegotiationError error);

/// A point on the monotonic clock. Every operation that can block takes one and never extends it.
class AbsoluteDeadline {
  public:
    using Clock = std::chrono::steady_clock;

    /// The clock's epoch: already passed.
    AbsoluteDeadline() = default;

    /// Now plus `duration`; a zero duration or one that cannot be represented is refused.
    [[nodiscard]] static base::Result<AbsoluteDeadline, NegotiationError> after(std::chrono::nanoseconds duration);
    [[nodiscard]] static AbsoluteDeadline at(Clock::time_point instant) { return AbsoluteDeadline(instant); }

    /// Time left, zero once passed.
    [[nodiscard]] std::chrono::nanoseconds remaining() const;
    [[nodiscard]] bool is_expired() const { return remaining() == std::chrono::nanoseconds::zero(); }
    /// Time left in whole milliseconds, rounded up, for a system wait.
    [[nodiscard]] int remaining_milliseconds() const;
    [[nodiscard]] Clock::time_point instant() const { return instant_; }

    bool operator==(const AbsoluteDeadline&) const = default;

  private:
    explicit AbsoluteDeadline(Clock::time_point instant) : instant_(instant) {}
    Clock::time_point instant_;
};

/// The helper process to start: an executable, its arguments (argument zero is the program path) and its complete
/// environment apart from the entries the library adds.
class SessionCommand {
  public:
    explicit SessionCommand(std::string program);

    SessionCommand& arg(std::string argument);
    /// Sets one environment entry; a later setting of the same name replaces the earlier value.
    SessionCommand& env(std::string name, std::string value);

    [[nodiscard]] const std::string& program() const { return program_; }
    [[nodiscard]] const std::vector<std::string>& arguments() const { return arguments_; }
    [[nodiscard]] const std::vector<std::pair<std::string, std::string>>& environment() const { return environment_; }

  private:
    std::string program_;
    std::vector<std::string> arguments_;
    std::vector<std::pair<std::string, std::string>> environment_;
};

/// What each side offers; the session runs on the field-wise minimum of both offers.
struct SessionLimits {
    uint64_t max_region_bytes = 0;
    uint64_t max_batch_bytes = 0;
    uint64_t max_active_bytes = 0;
    uint64_t max_transactions = 0;
    uint32_t max_active_regions = 0;
    uint32_t max_application_payload_bytes = 0;
    uint32_t max_control_payload_bytes = 0;
    uint16_t max_batch_regions = 0;

    bool operator==(const SessionLimits&) const = default;

    /// The largest value each field may take.
    [[nodiscard]] static SessionLimits hard_maximum();
    /// Every field nonzero, then every field within its hard maximum.
    [[nodiscard]] base::Result<void, NegotiationError> validate() const;
    [[nodiscard]] base::Result<SessionLimits, NegotiationError> negotiate(const SessionLimits& other) const;
};

struct SessionOptions {
    std::optional<uint64_t> memory_bytes;
    std::optional<uint64_t> open_descriptors;
    std::optional<uint32_t> active_processes;
    std::optional<std::chrono::nanoseconds> user_cpu_time;
    std::vector<uint8_t> application_payload;
    AbsoluteDeadline deadline;
    SessionLimits limits;
    bool require_feature_0 = false;
    bool require_feature_1 = false;

    [[nodiscard]] SessionOptions with_application_payload(std::vector<uint8_t> payload) &&;
};

enum class SessionOperation : uint8_t {
    Bootstrap,
    Spawn,
    Negotiate,
    PollPeer,
    WaitForExit,
    Close,
    Abort,
    TransferBatch,
    ReceiveBatch,
    SendControl,
    ReceiveControl,
};

enum class SessionTransactionState : uint8_t { NotEstablished, Spawned, Negotiating, Ready, TransactionOpen, Poisoned };

enum class SessionEndpoint : uint8_t { Coordinator, Receiver };
enum class PeerStatus : uint8_t { Connected, Disconnected };

[[nodiscard]] std::string to_string(SessionOperation operation);
[[nodiscard]] std::string to_string(SessionEndpoint endpoint);

/// How the helper itself ended.
struct ChildExitStatus {
    enum class Kind : uint8_t { Exited, Signaled, AlreadyReaped };
    Kind kind = Kind::Exited;
    int32_t code = 0;    // Exited
    int32_t signal = 0;  // Signaled
    bool dumped_core = false;
    bool operator==(const ChildExitStatus&) const = default;
};

enum class DescendantCleanupStatus : uint8_t {
    NotEstablished,
    FreshGroupUnverified,
    FreshGroupTerminated,
    ContainedProcessTreeComplete,
    OwnedContainmentUnverified,
};

/// What the reaper knew about a helper when it was asked.
struct ChildCleanupFacts {
    std::optional<ChildExitStatus> direct_child;  // absent while the helper is not reaped
    DescendantCleanupStatus descendants = DescendantCleanupStatus::FreshGroupUnverified;
    std::optional<int32_t> native_error;
    bool operator==(const ChildCleanupFacts&) const = default;
    [[nodiscard]] std::string message() const;
};

struct ChildProcessLimitFacts {
    static constexpr uint8_t kMemoryBytes = 1;
    static constexpr uint8_t kUserCpuTime = 2;
    static constexpr uint8_t kActiveProcesses = 4;
    static constexpr uint8_t kOpenDescriptors = 8;

    uint64_t memory_bytes = 0;
    std::chrono::nanoseconds user_cpu_time{0};
    uint32_t active_processes = 0;
    uint64_t open_descriptors = 0;
    uint8_t requested_mask = 0;
    uint8_t applied_mask = 0;
    uint8_t unsupported_mask = 0;
    bool operator==(const ChildProcessLimitFacts&) const = default;

    /// The limits `options` requests, none of them applied.
    [[nodiscard]] static ChildProcessLimitFacts requested_by(const SessionOptions& options);
};

}  // namespace tunla::session
