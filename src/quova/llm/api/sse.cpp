/*
 * Turns a response body, read in chunks of arbitrary size, into whole lines and passes the payload
 * of each data line to a handler. A partial line is carried from one read to the next, and its
 * length and encoding are checked before the handler sees it. The handler's answer steers the
 * loop: Continue reads on, while Stop or an error ends it. The cancellation check is meant to be
 * called from within such a handler, as its Stop ends the reading without an error.
 */
#include "quova/llm/api/sse.h"

#include <array>
#include <string>

#include "base/unicode.h"
#include "base/utf8.h"

namespace quova_llm::api::sse {

namespace {

chat::LlmError read_error(std::string_view cause) {
    return chat::LlmError{"stream read error: " + std::string(cause)};
}

/// The payload of a data line, or nothing for any other line.
std::optional<std::string_view> data_payload(std::string_view line) {
    if (!line.starts_with("data:")) {
        return std::nullopt;
    }
    std::string_view payload = line.substr(5);
    // Only one space belongs to the field syntax, and it is optional: "data:x" and "data: x" both
    // give "x".
    if (payload.starts_with(' ')) {
        payload.remove_prefix(1);
    }
    return base::trim_end(payload);
}

}  // namespace

base::Result<void, chat::LlmError> for_each_data_line(std::unique_ptr<BodyReader> body, const DataHandler& handler) {
    std::array<char, kReadBufferBytes> buffer{};
    std::string line;
    const auto deliver = [&]() -> base::Result<Flow, chat::LlmError> {
        if (line.ends_with('\r')) {
            line.pop_back();
        }
        // Checked per line, not per chunk, since a read may end in the middle of a character.
        if (!base::is_valid_utf8(line)) {
            return base::fail(read_error("stream did not contain valid UTF-8"));
        }
        const auto payload = data_payload(line);
        return payload ? handler(*payload) : Flow::Continue;
    };
    // Wrapped in a lambda so that each of its returns still passes through the release of the body
    // below.
    const auto result = [&]() -> base::Result<void, chat::LlmError> {
        while (true) {
            const auto got = body->read(buffer);
            if (!got) {
                return base::fail(read_error(got.error()));
            }
            if (*got == 0) {
                // A last line without its line feed still counts.
                if (!line.empty()) {
                    TRY(deliver());
                }
                return {};
            }
            std::string_view chunk(buffer.data(), *got);
            while (!chunk.empty()) {
                const std::size_t feed = chunk.find('\n');
                const std::string_view piece = chunk.substr(0, feed);
                // Tested before appending, so the buffered line never grows past the limit.
                if (line.size() + piece.size() > kMaxLineBytes) {
                    return base::fail(read_error("a line of the stream is longer than 32 MiB"));
                }
                line.append(piece);
                // No line feed in the rest of the chunk: the piece stays in the line and the next
                // read continues it.
                if (feed == std::string_view::npos) {
                    break;
                }
                chunk.remove_prefix(feed + 1);
                if (TRY(deliver()) == Flow::Stop) {
                    return {};
                }
                line.clear();
            }
        }
    }();
    body.reset();
    return result;
}

std::optional<base::Result<Flow, chat::LlmError>> cancel_check(chat::ChatEventSink& sink) {
    if (!sink.is_cancelled()) {
        return std::nullopt;
    }
    // If the sink refuses the event, its error is passed on instead of Stop.
    if (auto sent = sink.emit(chat::event::Cancelled{}); !sent) {
        return base::Result<Flow, chat::LlmError>(base::fail(std::move(sent).error()));
    }
    return base::Result<Flow, chat::LlmError>(Flow::Stop);
}

}  // namespace quova_llm::api::sse
