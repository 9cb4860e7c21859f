// The options of a plug-in played live from a worker process, their validation (one message, the first rule
// broken) and the session configuration derived from them for a sample format; and the errors of such a worker.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "kavlo/isolation/host_session.h"
#include "kavlo/isolation/realtime_prepare.h"
#include "kavlo/realtime/lanes.h"

namespace kavlo_isolation::worker_realtime {

struct WorkerRealtimeOptions {
    std::string worker_executable;
    std::optional<std::chrono::nanoseconds> session_deadline;  // one hour when absent
    double sample_rate = 48000.0;
    std::uint32_t block_size = 0;
    std::uint32_t channel_ceiling = 0;
    std::optional<std::chrono::nanoseconds> read_budget;  // half a block when absent
    std::chrono::nanoseconds stop_budget{std::chrono::milliseconds(500)};
    std::uint32_t miss_escalation_limit = 250;
    std::optional<std::vector<std::uint8_t>> component_state;
    kavlo::realtime::RealtimeCapacities capacities = session::kDefaultRealtimeCapacities;
};

namespace error {
struct InvalidConfiguration {
    const char* message = "";
};
struct AudioUnitV3Unsupported {
    std::string reason;
};
struct Bootstrap {
    std::string text;
};
struct Finish {
    const char* stage = "";
    std::string text;
};
struct StatePush {
    std::string text;
};
struct StateRejected {};
struct StateRestoreUnusable {};
struct StateResumeFailed {};
struct StateSuspendFailed {};
}  // namespace error

struct WorkerRealtimeError {
    using Value = std::variant<error::InvalidConfiguration, error::AudioUnitV3Unsupported, error::Bootstrap,
                               error::Finish, error::StatePush, error::StateRejected, error::StateRestoreUnusable,
                               error::StateResumeFailed, error::StateSuspendFailed>;
    Value value;
};

/// "invalid worker realtime configuration: the block size must be greater than zero", ...
[[nodiscard]] std::string message(const WorkerRealtimeError& error);

inline constexpr std::chrono::seconds kWorkerSessionCeiling{3600};
inline constexpr std::uint64_t kComponentStateCeiling = 268'435'456;  // the sideband's 256 MiB

[[nodiscard]] base::Result<void, WorkerRealtimeError> validate_options(const WorkerRealtimeOptions& options);

/// Everything a worker session of one sample format is established and prepared with.
struct WorkerRealtimeSessionConfig {
    session::RealtimeSessionConfig sizes;    // the regions and the hello
    session::RealtimePrepareConfig prepare;  // the realtime preparation
};

/// The session configuration for `sample_format` (1 for 32-bit, 2 for 64-bit samples).
[[nodiscard]] base::Result<WorkerRealtimeSessionConfig, WorkerRealtimeError> session_config_for_format(
    const WorkerRealtimeOptions& options, std::uint32_t sample_format);

}  // namespace kavlo_isolation::worker_realtime
