// Sending a Messages request and reading its event stream.
#include "base/unicode.h"
#include "quova/llm/api/anthropic.h"
#include "quova/llm/api/sse.h"

namespace quova_llm::api::anthropic {

namespace {

using base::JsonValue;
using chat::LlmError;
using chat::StopReason;
namespace event = chat::event;
using sse::Flow;

// Turns the event stream of one Messages request into chat events. stream_chat posts the request
// and passes the body to pump_anthropic_sse, which runs handle_payload on each data line and
// finish_stream after the last. The handlers share one StreamState per response: a block's start
// event opens a pending call or thinking block, its deltas append to it, and its stop event emits
// and clears it. There is one pending slot of each kind, so blocks must arrive one after another,
// not interleaved.
struct StreamState {
    ContentLog log;
    std::optional<tools::ToolCallRecord> pending_call;
    std::optional<tools::ThinkingBlock> pending_thinking;
    std::uint64_t input_tokens = 0;
    std::uint64_t output_tokens = 0;
    std::uint64_t web_search_requests = 0;
    StopReason stop = StopReason::Completed;
    std::uint64_t text_deltas = 0;
    bool stopped = false;  // "message_stop" seen
    bool error = false;    // an "error" event seen
};

// Turns a null from string_at into an empty string, so callers compare types and reasons without a
// null check; an absent value then matches no branch.
std::string text_or_empty(const JsonValue* value) {
    const std::string* text = string_at(value);
    return text != nullptr ? *text : std::string();
}

// Overwrites instead of adding: counts of 40 and then 95 leave 95. A value that is not a
// non-negative integer leaves the earlier count alone.
void take_count(const JsonValue* value, std::uint64_t& into) {
    if (const auto count = non_negative_integer(value)) {
        into = *count;
    }
}

base::Result<void, LlmError> on_block_start(const JsonValue& payload, StreamState& state, chat::ChatEventSink& sink) {
    TRY(state.log.start(payload, sink));
    const JsonValue* block = payload.member("content_block");
    const std::string type = text_or_empty(path(block, {"type"}));
    // A non-empty type can only have been read out of an existing block, so block is not null
    // inside these branches.
    if (type == "tool_use") {
        const std::string id = text_or_empty(block->member("id"));
        const std::string name = text_or_empty(block->member("name"));
        TRY(sink.emit(event::ToolCallStarted{id, name}));
        // Arguments start empty because they arrive as "partial_json" fragments in the deltas that
        // follow.
        state.pending_call = tools::ToolCallRecord{id, name, ""};
    } else if (type == "thinking") {
        state.pending_thinking =
            tools::ThinkingBlock{text_or_empty(block->member("thinking")), text_or_empty(block->member("signature"))};
    }
    return {};
}

base::Result<void, LlmError> on_block_delta(const JsonValue& payload, StreamState& state, chat::ChatEventSink& sink) {
    TRY(state.log.delta(payload));
    const JsonValue* delta = payload.member("delta");
    // Empty text is neither emitted nor counted, so text_deltas equals the number of TextDelta
    // events sent.
    if (const std::string* text = string_at(path(delta, {"text"})); text != nullptr && !text->empty()) {
        TRY(sink.emit(event::TextDelta{*text}));
        ++state.text_deltas;
    } else if (const std::string* thinking = string_at(path(delta, {"thinking"}))) {
        // Thinking text goes two ways: it is collected for the ReasoningBlock sent when the block
        // stops, and it is passed on at once as a delta.
        if (state.pending_thinking) {
            state.pending_thinking->text += *thinking;
        }
        if (!thinking->empty()) {
            TRY(sink.emit(event::ReasoningDelta{*thinking}));
        }
    } else if (const std::string* signature = string_at(path(delta, {"signature"}))) {
        // The signature causes no event of its own; it reaches the sink only inside the finished
        // ReasoningBlock.
        if (state.pending_thinking) {
            state.pending_thinking->signature += *signature;
        }
    } else if (const std::string* partial = string_at(path(delta, {"partial_json"}))) {
        // A fragment need not be valid JSON by itself: {"a": followed by 1} gives {"a":1} only
        // once joined, so nothing is parsed or emitted here.
        if (state.pending_call) {
            state.pending_call->arguments += *partial;
        }
    }
    return {};
}

base::Result<void, LlmError> on_block_stop(const JsonValue& payload, StreamState& state, chat::ChatEventSink& sink) {
    TRY(state.log.stop(payload));
    if (state.pending_thinking) {
        TRY(sink.emit(event::ReasoningBlock{std::move(*state.pending_thinking)}));
    }
    if (state.pending_call) {
        // A call without parameters may bring no fragments at all; "{}" keeps its arguments a
        // valid JSON object.
        if (base::is_blank(state.pending_call->arguments)) {
            state.pending_call->arguments = "{}";
        }
        TRY(sink.emit(event::ToolCall{std::move(*state.pending_call)}));
    }
    // Moving the value out leaves the optional engaged. Without these resets the next block's stop
    // would emit the moved-from record again.
    state.pending_thinking.reset();
    state.pending_call.reset();
    return {};
}

base::Result<Flow, LlmError> handle_payload(std::string_view payload, StreamState& state, chat::ChatEventSink& sink) {
    // Cancellation is looked at before each payload, so a payload already being handled is
    // finished first.
    if (auto cancelled = sse::cancel_check(sink)) {
        return std::move(*cancelled);
    }
    const auto parsed = base::parse_json(payload);
    // An empty or unparsable line is skipped and does not end the stream.
    if (payload.empty() || !parsed) {
        return Flow::Continue;
    }
    const JsonValue& root = *parsed;
    const std::string type = text_or_empty(root.member("type"));
    if (type == "error") {
        const std::string* message = string_at(path(&root, {"error", "message"}));
        // Failed is emitted here; the error flag then keeps finish_stream from adding Sources,
        // Continuation or Finished to it.
        TRY(sink.emit(event::Failed{message != nullptr ? *message : std::string("anthropic stream error")}));
        state.error = true;
        return Flow::Stop;
    }
    if (type == "message_start") {
        take_count(path(&root, {"message", "usage", "input_tokens"}), state.input_tokens);
        take_count(path(&root, {"message", "usage", "server_tool_use", "web_search_requests"}),
                   state.web_search_requests);
    } else if (type == "message_delta") {
        const std::string reason = text_or_empty(path(&root, {"delta", "stop_reason"}));
        // Other reasons, such as "end_turn", leave stop as it is, which is Completed unless an
        // earlier delta changed it.
        if (reason == "max_tokens") {
            state.stop = StopReason::MaxTokens;
        } else if (reason == "pause_turn") {
            state.stop = StopReason::PauseTurn;
        } else if (reason == "tool_use") {
            state.stop = StopReason::ToolUse;
        }
        take_count(path(&root, {"usage", "output_tokens"}), state.output_tokens);
        take_count(path(&root, {"usage", "server_tool_use", "web_search_requests"}), state.web_search_requests);
    } else if (type == "message_stop") {
        state.stopped = true;
        return Flow::Stop;
    } else if (type == "content_block_start") {
        TRY(on_block_start(root, state, sink));
    } else if (type == "content_block_delta") {
        TRY(on_block_delta(root, state, sink));
    } else if (type == "content_block_stop") {
        TRY(on_block_stop(root, state, sink));
    }
    return Flow::Continue;
}

// Emits the closing events in a fixed order: Sources, Continuation, Usage, Finished. Usage does
// not depend on the outcome, so tokens counted before an error or a cancellation are still
// reported.
base::Result<void, LlmError> finish_stream(StreamState& state, chat::ChatEventSink& sink) {
    const bool cancelled = sink.is_cancelled();
    if (!cancelled && !state.error) {
        if (!state.log.sources().empty()) {
            TRY(sink.emit(event::Sources{state.log.sources().take()}));
        }
        if (state.log.saw_search()) {
            TRY(sink.emit(event::Continuation{state.log.finish()}));
        }
    }
    if (state.input_tokens != 0 || state.output_tokens != 0 || state.web_search_requests != 0) {
        TRY(sink.emit(event::Usage{state.input_tokens, state.output_tokens, state.web_search_requests}));
    }
    // A cancellation that comes after "message_stop" still ends in Finished, as the reply was
    // complete; one that comes earlier does not.
    if (!state.error && (state.stopped || !cancelled)) {
        TRY(sink.emit(event::Finished{state.text_deltas, state.stop}));
    }
    return {};
}

}  // namespace

base::Result<std::uint64_t, LlmError> pump_anthropic_sse(std::unique_ptr<BodyReader> body, chat::ChatEventSink& sink) {
    // The callback captures state by reference, and finish_stream reads what the callback left in
    // it, so both steps must use this one object.
    StreamState state;
    TRY(sse::for_each_data_line(std::move(body),
                                [&](std::string_view payload) { return handle_payload(payload, state, sink); }));
    TRY(finish_stream(state, sink));
    return state.text_deltas;
}

base::Result<std::uint64_t, LlmError> AnthropicBackend::stream_chat(chat::ChatRequest request,
                                                                    chat::ChatEventSink& sink) const {
    const std::string url = std::string(without_trailing_slashes(options_.base_url)) + "/v1/messages";
    const std::vector<http::Header> headers{
        {"x-api-key", options_.api_key}, {"anthropic-version", "2023-06-01"}, {"Content-Type", "application/json"}};
    auto response = http::post(url, headers, base::write_json(request_body(request)), options_.timeouts);
    if (!response) {
        return base::fail(report_failure(sink, "request failed: " + response.error().message));
    }
    if (!response->success()) {
        return base::fail(report_failure(sink, "HTTP " + std::to_string(response->status) + ": " +
                                                   std::string(status_hint(response->status)) + "\n" +
                                                   read_error_body(*response->body)));
    }
    // Started is sent only after a success status; a refused or failed request goes through
    // report_failure without it.
    TRY(sink.emit(event::Started{options_.model}));
    return pump_anthropic_sse(std::move(response->body), sink);
}

}  // namespace quova_llm::api::anthropic
