// The mixer channel a plug-in sits on, as the plug-in is told it: the channel's name and colour.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"

namespace kavlo::channel_context {

inline constexpr std::size_t MAX_CHANNEL_NAME_BYTES = 4096;

struct ChannelContextError {
    enum class Kind : std::uint8_t { InvalidContext, Rejected };
    Kind kind = Kind::InvalidContext;
    std::string reason;       // InvalidContext
    std::int32_t result = 0;  // Rejected: the plug-in's result
    friend bool operator==(const ChannelContextError&, const ChannelContextError&) = default;
};

[[nodiscard]] std::string message(const ChannelContextError& error);

struct ChannelContext {
    std::string name;
    std::optional<std::uint32_t> color;  // the plug-in standard's channel colour

    /// The name must fit MAX_CHANNEL_NAME_BYTES (checked first) and hold no NUL byte.
    [[nodiscard]] base::Result<void, ChannelContextError> validate() const;
};

/// Why a valid context did not reach the plug-in.
enum class ChannelContextReason : std::uint8_t { NoInfoListener, NoContextName };

[[nodiscard]] std::string_view debug_text_of(ChannelContextReason reason);

}  // namespace kavlo::channel_context
