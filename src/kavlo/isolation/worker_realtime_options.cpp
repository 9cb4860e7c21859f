/*
 * Checks the options of a live worker, derives the configuration its session is established and
 * prepared with, and words the errors such a worker can end in. Validation and derivation are
 * separate calls: session_config_for_format tests only whether the region sizes fit and repeats
 * none of the rules of validate_options, so options are to be validated first. Both report through
 * the same error type, which message turns into text. The derivation keeps no state, but it draws
 * a new generation on each call.
 */
#include "kavlo/isolation/worker_realtime_options.h"

#include <cmath>
#include <cstring>
#include <filesystem>

#include "base/overloaded.h"
#include "kavlo/isolation/identity.h"
#include "kavlo/isolation/records.h"

namespace kavlo_isolation::worker_realtime {
namespace {

// The error keeps the pointer and not a copy of the text, so the message must outlive it; the
// callers pass string literals.
base::Result<void, WorkerRealtimeError> invalid(const char* message) {
    return base::fail(WorkerRealtimeError{error::InvalidConfiguration{message}});
}

constexpr const char* kRegionsOverflow = "the block size and channel ceiling overflow the session's audio regions";

}  // namespace

// Needs a lambda for each alternative, or the visit does not compile. The lambdas must also agree
// on their return type, hence the std::string around plain literals.
std::string message(const WorkerRealtimeError& error) {
    return std::visit(
        base::overloaded{
            [](const error::InvalidConfiguration& e) {
                return std::string("invalid worker realtime configuration: ") + e.message;
            },
            [](const error::AudioUnitV3Unsupported& e) { return "AUv3 hosting is unsupported: " + e.reason; },
            [](const error::Bootstrap& e) { return "worker realtime bootstrap failed: " + e.text; },
            [](const error::Finish& e) {
                return std::string("worker realtime finish failed during ") + e.stage + ": " + e.text;
            },
            [](const error::StatePush& e) { return "worker realtime state push failed: " + e.text; },
            [](const error::StateRejected&) {
                return std::string("the worker rejected the pushed state; the previous state was restored");
            },
            [](const error::StateRestoreUnusable&) {
                return std::string("the worker state restore could not recover a usable processing state");
            },
            [](const error::StateResumeFailed&) {
                return std::string("the worker state restore completed but processing could not resume");
            },
            [](const error::StateSuspendFailed&) {
                return std::string("the worker could not suspend processing for the state restore");
            },
        },
        error.value);
}

base::Result<void, WorkerRealtimeError> validate_options(const WorkerRealtimeOptions& o) {
    using std::chrono::nanoseconds;
    if (!std::filesystem::path(o.worker_executable).is_absolute()) {
        return invalid("the worker executable path must be absolute");
    }
    if (o.session_deadline) {
        if (*o.session_deadline <= nanoseconds(0)) {
            return invalid("the session deadline must be greater than zero");
        }
        // Exactly one hour passes; an hour and a nanosecond does not.
        if (*o.session_deadline > kWorkerSessionCeiling) {
            return invalid("the session deadline exceeds the worker's own ceiling of one hour");
        }
    }
    // The negated comparison is true for NaN as well, and the finite test catches both infinities.
    if (!std::isfinite(o.sample_rate) || !(o.sample_rate > 0.0)) {
        return invalid("the sample rate must be finite and positive");
    }
    if (o.block_size < 1) {
        return invalid("the block size must be greater than zero");
    }
    if (o.channel_ceiling < 1 || o.channel_ceiling > 256) {
        return invalid("the channel ceiling must be in 1..=256");
    }
    // An absent budget passes, and the default that session_config_for_format takes from the block
    // stays in force.
    if (o.read_budget && *o.read_budget <= nanoseconds(0)) {
        return invalid("an explicit read budget must be greater than zero");
    }
    if (o.stop_budget <= nanoseconds(0)) {
        return invalid("the stop budget must be greater than zero");
    }
    if (o.miss_escalation_limit < 1) {
        return invalid("the miss escalation limit must be greater than zero");
    }
    if (o.component_state && o.component_state->size() > kComponentStateCeiling) {
        return invalid("the component state exceeds the sideband's 256 MiB ceiling");
    }
    return {};
}

namespace {

/// A fresh session nonce as the session's generation; its lowest bit is set, so it is never zero.
std::uint64_t session_generation() {
    const identity::Nonce nonce = identity::fresh_nonce();
    std::uint64_t generation = 0;
    std::memcpy(&generation, nonce.data(), sizeof generation);
    // The worker tears down a session whose generation is zero.
    return generation | 1;
}

}  // namespace

base::Result<WorkerRealtimeSessionConfig, WorkerRealtimeError> session_config_for_format(const WorkerRealtimeOptions& o,
                                                                                         std::uint32_t sample_format) {
    const kavlo::realtime::RealtimeCapacities& caps = o.capacities;
    constexpr std::uint64_t kTwoTo32 = std::uint64_t{1} << 32;
    // Both counts are bounded before the casts below, which would otherwise turn 2^32 + 5 into 5
    // and let it pass.
    if (caps.emergency_capacity >= kTwoTo32 || caps.max_commands_per_chunk >= kTwoTo32) {
        return base::fail(WorkerRealtimeError{error::InvalidConfiguration{kRegionsOverflow}});
    }
    std::uint32_t commands = 0;
    // The sum may still wrap in 32 bits, which the builtin reports. The bound of 2^27 keeps
    // 32-byte command records within a 32-bit size: 134,217,727 of them take 4,294,967,264 bytes,
    // and the 24 bytes that command_capacity in worker_session.cpp sets aside still fit.
    if (__builtin_add_overflow(static_cast<std::uint32_t>(caps.emergency_capacity),
                               static_cast<std::uint32_t>(caps.max_commands_per_chunk), &commands) ||
        commands >= (std::uint32_t{1} << 27)) {
        return base::fail(WorkerRealtimeError{error::InvalidConfiguration{kRegionsOverflow}});
    }
    const std::uint64_t samples = std::uint64_t{o.block_size} * o.channel_ceiling;
    const std::uint64_t width = sample_format == records::kSamples64 ? 8 : 4;
    // The sample count is bounded before the width multiplies it: 512 frames of 2 channels in
    // 32-bit samples take 4096 bytes. The event part is the inverse of status_event_capacity, and
    // 3,947,580 events are the most that pass.
    if (samples >= kTwoTo32 || samples * width > 0xFFFFFFEE || caps.event_capacity >= kTwoTo32 ||
        caps.event_capacity * 1088 + 128 >= kTwoTo32) {
        return base::fail(WorkerRealtimeError{error::InvalidConfiguration{kRegionsOverflow}});
    }
    const std::chrono::nanoseconds deadline = o.session_deadline.value_or(kWorkerSessionCeiling);

    WorkerRealtimeSessionConfig config;
    session::RealtimeSessionConfig& sizes = config.sizes;
    sizes.worker_executable = o.worker_executable;
    sizes.timeout = deadline;
    sizes.generation = session_generation();
    sizes.sample_format = sample_format;
    // One capacity covers emergency and ordinary commands together, so 64 and 256 give 320.
    sizes.event_command_capacity = commands;
    sizes.point_command_capacity = 0;
    sizes.status_event_capacity = caps.event_capacity;
    sizes.block_frames = o.block_size;
    sizes.channel_ceiling = o.channel_ceiling;
    sizes.max_buses = o.channel_ceiling;  // every bus carries a channel at least
    sizes.max_events = commands;
    sizes.max_param_points = commands;

    session::RealtimePrepareConfig& prepare = config.prepare;
    prepare.timeout = deadline;
    prepare.sample_format = sample_format;
    prepare.initial_state = o.component_state;
    // This replaces the whole remote configuration, so the overrides have to come after it. Only
    // the lap budget may keep its derived value; the stop budget and the miss limit are taken from
    // the options in any case.
    prepare.remote = remote::RemoteConfig::for_block(o.block_size, o.sample_rate);
    if (o.read_budget) {
        prepare.remote.lap_budget = *o.read_budget;
    }
    prepare.remote.stop_budget = o.stop_budget;
    prepare.remote.miss_limit = o.miss_escalation_limit;
    prepare.capacities = caps;
    prepare.sample_rate = o.sample_rate;
    prepare.max_block_frames = o.block_size;
    prepare.channel_ceiling = o.channel_ceiling;
    return config;
}

}  // namespace kavlo_isolation::worker_realtime
