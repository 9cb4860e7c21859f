// The opening of a worker session: the build identity both sides must share, the hello the host offers, the
// worker's judgement of it and the host's check of the worker's acknowledgement.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "base/result.h"
#include "kavlo/isolation/bootstrap_error.h"
#include "kavlo/isolation/layout.h"
#include "kavlo/isolation/records.h"
#include "tunla/session/values.h"

namespace kavlo_isolation::session {

/// The hello's build fields of this build (schema hash to feature hash); its formats, capacities and nonce empty.
/// Host and worker are the same executable, so the worker refuses any other identity.
[[nodiscard]] records::HelloBody build_hello_identity();

/// The IPC limits that host and worker both offer for a session.
[[nodiscard]] tunla::session::SessionLimits worker_session_limits();

/// One ceiling per capacity, in the hello's order.
struct HelloCeiling {
    std::uint32_t max_frames = UINT32_MAX;
    std::uint32_t max_channels = UINT32_MAX;
    std::uint32_t max_buses = UINT32_MAX;
    std::uint32_t max_events = UINT32_MAX;
    std::uint32_t max_param_points = UINT32_MAX;
    std::uint32_t audio_in_slots = UINT32_MAX;
    std::uint32_t audio_out_slots = UINT32_MAX;
    std::uint32_t command_slots = UINT32_MAX;
    std::uint32_t status_slots = UINT32_MAX;
    std::uint32_t command_payload = UINT32_MAX;
    std::uint32_t status_payload = UINT32_MAX;
};

/// What the worker keeps of a hello it accepted.
struct AcceptedHello {
    std::array<std::uint8_t, 32> nonce{};
    std::uint64_t generation = 0;
    std::uint32_t sample_format = 0;  // 1 for 32-bit, 2 for 64-bit samples
    records::HelloBody capacities;    // the eleven capacities as offered
    layout::LayoutInputs layout;
};

/// The layout inputs that a hello and its generation give.
[[nodiscard]] layout::LayoutInputs layout_inputs_of(const records::HelloBody& hello, std::uint64_t generation);

/// Refusal codes of a hello.
enum class HelloRefusal : std::uint32_t {
    Malformed = 1,
    SchemaMismatch = 2,
    IdentityMismatch = 3,
    CapacityRefused = 4,
    BadGenerationOrSequence = 5,
    ZeroSourceRevision = 6,
    NotOneSampleFormat = 7,
};

[[nodiscard]] bool within_capacity_ceiling(const records::HelloBody& hello, const HelloCeiling& ceiling);

/// The worker's judgement of the host's hello frame.
[[nodiscard]] base::Result<AcceptedHello, HelloRefusal> evaluate_peer_hello(std::span<const std::uint8_t> frame,
                                                                            const HelloCeiling& ceiling);

/// The host's check that the worker acknowledged with our identity, exactly our capacities and our nonce.
[[nodiscard]] base::Result<void, SessionBootstrapError> verify_hello_ack(const records::HelloBody& ours,
                                                                         const records::HelloBody& theirs);

}  // namespace kavlo_isolation::session
