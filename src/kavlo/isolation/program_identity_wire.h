// The program identity blob: the worker's whole observation of which program its plug-in plays, every piece of
// evidence included, as it crosses to the host. The host does not trust the worker's conclusions: after parsing
// it derives the selection, the issues, the failed slots, the truncations, the completeness and the identity again
// from the evidence, and refuses the blob unless every summary and the conclusion are exactly what it implies.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"
#include "kavlo/vst3/program_identity.h"

namespace kavlo_isolation::program_identity_wire {

inline constexpr std::uint64_t kBlobBound = 268'435'456;  // the sideband blob bound
inline constexpr std::size_t kHeaderBytes = 20;

/// The blob, or the first bound it breaks (the encoder checks bounds only, never coherence).
[[nodiscard]] base::Result<std::vector<std::uint8_t>, const char*> encode_program_identity_snapshot(
    const kavlo::program_identity::ProgramIdentitySnapshot& snapshot);

/// The snapshot, with `host_session_epoch` (nonzero) stored into it, or the first failure.
[[nodiscard]] base::Result<kavlo::program_identity::ProgramIdentitySnapshot, const char*>
decode_program_identity_snapshot(std::span<const std::uint8_t> blob, std::uint64_t host_session_epoch);

/// The coherence check the decoder runs after parsing.
[[nodiscard]] base::Result<void, const char*> validate_snapshot_coherence(
    const kavlo::program_identity::ProgramIdentitySnapshot& snapshot);

}  // namespace kavlo_isolation::program_identity_wire
