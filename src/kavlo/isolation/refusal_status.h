// Why an editor worker declines a request: the status its reply carries in place of a body.
#pragma once

#include <cstdint>

namespace kavlo_isolation::editor {

/// The status of a reply that did what its request asked.
inline constexpr std::uint32_t kDoneStatus = 0;

/// Why the worker declines a request; the numbers travel in the reply.
enum class RefusalStatus : std::uint32_t {
    NoAttachableView = 1,
    AlreadyOpen = 2,
    NotOpen = 3,
    PluginRefused = 4,
    StateFailed = 5,
    Unsupported = 6,
    ViewCreationRefused = 7,
    ViewAttachRefused = 8,
    StateRestored = 9,
    RollbackFailed = 10,
    ResumeFailed = 11,
    SuspendFailed = 12,
    MalformedState = 13,
    AutomationRefused = 14,
};
/// The highest refusal status.
inline constexpr std::uint32_t kLastRefusalStatus = 14;

}  // namespace kavlo_isolation::editor
