// The bounds of the program identity wire: how many slots, names, issues and truncations a snapshot may carry and
// how long its texts may be. The writer, the reader and the coherence check share them.
#pragma once

#include <cstdint>
#include <string_view>

#include "kavlo/isolation/program_identity_wire.h"

namespace kavlo_isolation::program_identity_wire {

inline constexpr std::string_view kMagic{"KVOPID1\0", 8};
inline constexpr std::uint32_t kVersion = 1;
inline constexpr std::uint64_t kBodyBound = kBlobBound - kHeaderBytes;
inline constexpr std::uint32_t kSlotBound = 4096;
inline constexpr std::uint32_t kNamesPerList = 4096;
inline constexpr std::uint32_t kNamesInAll = 16384;
inline constexpr std::uint32_t kFailedSlotBound = 28673;  // 3 × 4096 + 16384 + 1
inline constexpr std::uint32_t kIssueBound = 65536;
inline constexpr std::uint32_t kTruncationBound = 4100;  // 3 + 4096 + 1
inline constexpr std::uint32_t kIndexListBound = 4096;
inline constexpr std::uint32_t kStringBound = 1024;
inline constexpr std::uint32_t kProgramChangeFlag = 1u << 15;

}  // namespace kavlo_isolation::program_identity_wire
