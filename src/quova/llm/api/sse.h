// The one reader of server-sent event streams: cuts a response body into lines and hands each "data:" payload to
// the protocol client's handler. It knows nothing of the JSON inside.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "quova/llm/api/body_reader.h"
#include "quova/llm/chat/events.h"

namespace quova_llm::api::sse {

enum class Flow : std::uint8_t { Continue, Stop };

using DataHandler = std::function<base::Result<Flow, chat::LlmError>(std::string_view payload)>;

/// The read buffer the clients use.
inline constexpr std::size_t kReadBufferBytes = 8192;
/// A longer line is no stream a provider sends; it ends the reading instead of growing without bound.
inline constexpr std::size_t kMaxLineBytes = std::size_t{32} * 1024 * 1024;

/// Feeds every data payload to `handler` until the body ends or the handler stops; a read error, an invalid
/// UTF-8 line or an overlong line ends it with "stream read error: …". The body is released before returning.
[[nodiscard]] base::Result<void, chat::LlmError> for_each_data_line(std::unique_ptr<BodyReader> body,
                                                                    const DataHandler& handler);

/// What both protocol clients do first with each payload: stop at the user's request (emitting `Cancelled`);
/// nothing when the payload should be handled, else what to answer.
[[nodiscard]] std::optional<base::Result<Flow, chat::LlmError>> cancel_check(chat::ChatEventSink& sink);

}  // namespace quova_llm::api::sse
