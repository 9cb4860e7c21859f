// A live worker's state synchronisation: after a lap flagged for it the host sends the plug-in's new component
// state as a chunked transfer, the worker applies it (putting the previous state back when the plug-in refuses
// it) and answers with one reply record saying how it went. This is that record.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "base/result.h"

namespace kavlo_isolation::statesync {

enum class StateSyncStatus : std::uint8_t {
    Rejected = 0,        // the plug-in refused the new state; the previous one was put back; processing resumed
    Applied = 1,         // the new state is in place; processing resumed
    NotApplied = 2,      // nothing changed: no backup could be taken, or the engine takes no state here
    RollbackFailed = 3,  // the plug-in refused the new state and its own previous one; processing stays stopped
    SuspendFailed = 4,   // processing could not be suspended
    ResumeFailed = 5,    // processing could not be resumed
};

/// The worker's reply, one control message of this kind.
inline constexpr std::uint32_t kStateSyncReplyKind = 0x80000508;
inline constexpr std::size_t kStateSyncReplyBytes = 16;

/// "KVOSSR2", a zero byte, the status and seven zero bytes.
[[nodiscard]] std::array<std::uint8_t, kStateSyncReplyBytes> encode_state_sync_reply(StateSyncStatus status);
/// Refusals in order: length, magic, status, reserved bytes.
[[nodiscard]] base::Result<StateSyncStatus, const char*> decode_state_sync_reply(std::span<const std::uint8_t> bytes);

/// Whether processing can go on after a reply of `status`.
[[nodiscard]] constexpr bool leaves_processing_usable(StateSyncStatus status) {
    return static_cast<std::uint8_t>(status) <= static_cast<std::uint8_t>(StateSyncStatus::NotApplied);
}

}  // namespace kavlo_isolation::statesync
