// The resource policy a worker applies to its own process before it talks to its host, so that a runaway
// plug-in is stopped by the kernel. The policy arrives in KAVLO_WORKER_PROTECTION_V1 as seven ":"-separated
// fields: version "1", three flags, a limit carried but not applied, the CPU seconds and the descriptor count.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace kavlo_isolation::workerprotection {

inline constexpr const char* kPolicyVariable = "KAVLO_WORKER_PROTECTION_V1";

/// A CPU time: whole seconds and a fraction, which a POSIX limit cannot carry.
struct CpuTime {
    std::uint64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
};

struct WorkerProtectionPolicy {
    bool first_flag = false;
    bool second_flag = false;
    bool third_flag = false;
    std::optional<std::uint64_t> unapplied_limit;
    std::optional<CpuTime> cpu_time;
    std::optional<std::uint64_t> open_descriptors;
    std::optional<std::uint32_t> fourth_slot;  // never filled from the environment
};

enum class Resource : std::uint8_t { Unapplied, CpuTime, OpenDescriptors, FourthSlot };

struct ValidationError {
    Resource resource;
    const char* message;
};

struct ProtectionError {
    const char* message;  // "non-UTF-8 worker policy", "invalid authenticated worker protection policy", a call
    int system_error = 0;
};

/// The policy text decoded, or nothing when it is malformed.
[[nodiscard]] std::optional<WorkerProtectionPolicy> decode_policy(std::string_view text);

[[nodiscard]] base::Result<void, ValidationError> validate_resources(const WorkerProtectionPolicy& policy);

/// Sets RLIMIT_CPU and RLIMIT_NOFILE, soft and hard alike, for the limits the policy carries.
[[nodiscard]] base::Result<void, ProtectionError> apply_rlimits(const WorkerProtectionPolicy& policy);

/// Reads, checks and applies the policy of the environment; an absent one does nothing.
[[nodiscard]] base::Result<void, ProtectionError> apply_from_environment();

}  // namespace kavlo_isolation::workerprotection
