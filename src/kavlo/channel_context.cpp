#include "kavlo/channel_context.h"

namespace kavlo::channel_context {

base::Result<void, ChannelContextError> ChannelContext::validate() const {
    if (name.size() > MAX_CHANNEL_NAME_BYTES) {
        return base::fail(ChannelContextError{ChannelContextError::Kind::InvalidContext,
                                              "the channel name exceeds MAX_CHANNEL_NAME_BYTES"});
    }
    if (name.find('\0') != std::string::npos) {
        return base::fail(ChannelContextError{ChannelContextError::Kind::InvalidContext,
                                              "the channel name contains a NUL character"});
    }
    return {};
}

std::string message(const ChannelContextError& error) {
    if (error.kind == ChannelContextError::Kind::InvalidContext) {
        return "invalid channel context: " + error.reason;
    }
    return "the plug-in rejected the channel context (native result " + std::to_string(error.result) + ")";
}

std::string_view debug_text_of(ChannelContextReason reason) {
    return reason == ChannelContextReason::NoInfoListener ? "NoInfoListener" : "NoContextName";
}

}  // namespace kavlo::channel_context
