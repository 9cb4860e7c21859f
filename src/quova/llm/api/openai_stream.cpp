// Sending a Chat Completions request and reading its event stream.
#include <array>

#include "base/text_case.h"
#include "base/unicode.h"
#include "quova/llm/api/openai.h"
#include "quova/llm/api/sse.h"

namespace quova_llm::api::openai {

namespace {

using base::JsonValue;
using chat::LlmError;
using chat::StopReason;
namespace event = chat::event;
using sse::Flow;

// Searched for in the body as received, so case matters. The two codes keep their JSON quotes,
// which stops the same digits inside a longer number from matching.
constexpr std::array<std::string_view, 4> kStreamOptionsRefusals{"stream_options", "Invalid API parameter", "\"1210\"",
                                                                 "\"1214\""};
// Compared with a lower-cased copy of the body, so every entry here must itself be lower case or
// it can never match.
constexpr std::array<std::string_view, 2> kStreamOptionsRefusalsLower{"invalid format", "invalid request format"};

/// What one call learns from its stream.
struct StreamState {
    // Set by the "[DONE]" payload. It lets finish_stream report the end even if the user cancels
    // just after the reply completed.
    bool done = false;
    // Evidence that a web search took place, used as a count of one when the provider gives no
    // count above zero.
    bool search_activity = false;
    SourceList sources;
    // All reasoning fragments joined, since the closing ReasoningBlock carries the whole text
    // after the deltas have gone out one by one.
    std::string reasoning;
    std::uint64_t text_deltas = 0;
    // A slot's position is the index the provider gave or the one inferred for it. Positions
    // skipped by the stream stay as slots with an empty name, and later steps pass over them.
    std::vector<ToolSlot> slots;
    bool tool_calls_finish = false;
    std::vector<std::string> finish_reasons;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> usage;
    std::optional<std::uint64_t> provider_searches;
};

/// Providers that do not know "stream_options" say so in several ways.
bool refuses_stream_options(long status, std::string_view body) {
    // Only a 4xx answer can be a refusal of the field; any other status is reported without a
    // second request.
    if (status < 400 || status > 499) {
        return false;
    }
    for (std::string_view needle : kStreamOptionsRefusals) {
        if (body.contains(needle)) {
            return true;
        }
    }
    const std::string lower = base::ascii_lowercase(body);
    for (std::string_view needle : kStreamOptionsRefusalsLower) {
        if (lower.contains(needle)) {
            return true;
        }
    }
    return false;
}

// Merges one fragment of a tool call into its slot. An explicit index decides the slot. Without
// one, the first fragment opens slot 0, a new id opens the next slot, and anything else continues
// the last slot. For example, with one slot of id "a", a fragment of id "b" goes to slot 1, while
// one without an id goes to slot 0.
base::Result<void, LlmError> assemble_tool_call(const JsonValue& delta, std::vector<ToolSlot>& slots) {
    const std::string* id = string_at(delta.member("id"));
    std::size_t index = 0;
    if (const auto given = non_negative_integer(delta.member("index"))) {
        // Checked before the resize below, so a huge index from the provider cannot size the list.
        // The highest index accepted is 1023.
        if (*given >= kMaxStreamItems) {
            return base::fail(too_many_items(*given));
        }
        index = static_cast<std::size_t>(*given);
    } else if (slots.empty()) {
        index = 0;
    } else if (id != nullptr && !slots.back().id.empty() && slots.back().id != *id) {
        if (slots.size() >= kMaxStreamItems) {
            return base::fail(too_many_items(slots.size()));
        }
        index = slots.size();
    } else {
        index = slots.size() - 1;
    }
    // An index may skip ahead: index 2 on an empty list makes three slots, of which 0 and 1 stay
    // blank unless later fragments fill them.
    if (slots.size() <= index) {
        slots.resize(index + 1);
    }
    ToolSlot& slot = slots[index];
    if (id != nullptr) {
        slot.id = *id;
    }
    if (const std::string* name = string_at(path(&delta, {"function", "name"}))) {
        slot.name = *name;
    }
    if (const std::string* arguments = string_at(path(&delta, {"function", "arguments"}))) {
        // Arguments arrive in pieces and are joined, whereas the id and the name are replaced
        // whole. The pieces '{"a"' and ':1}' become '{"a":1}', and only the joined text can be
        // expected to parse.
        slot.arguments += *arguments;
    }
    return {};
}

// Takes token counts from the top-level "usage" object, or from the one nested under "x_groq" when
// the first is absent or not an object. A later payload with counts replaces the earlier ones;
// nothing is summed.
void read_usage(const JsonValue& payload, StreamState& state) {
    const JsonValue* usage = payload.member("usage");
    if (usage == nullptr || usage->if_object() == nullptr) {
        usage = path(&payload, {"x_groq", "usage"});
    }
    if (usage == nullptr) {
        return;
    }
    const auto prompt = non_negative_integer(usage->member("prompt_tokens"));
    const auto completion = non_negative_integer(usage->member("completion_tokens"));
    // Input and output counts are stored only as a pair, so a payload with just one of them leaves
    // the previous pair untouched.
    if (prompt && completion) {
        state.usage = std::pair{*prompt, *completion};
    }
    if (const auto searches = non_negative_integer(path(usage, {"web_search_usage", "tool_usage"}))) {
        state.provider_searches = searches;
    }
}

// Handles one data payload: deltas go to the sink at once, while tool calls, sources, finish
// reasons and usage gather in the state for finish_stream. An error from the sink or from a tool
// call index ends the stream.
base::Result<Flow, LlmError> handle_payload(std::string_view payload, StreamState& state, chat::ChatEventSink& sink) {
    if (auto cancelled = sse::cancel_check(sink)) {
        return std::move(*cancelled);
    }
    // The end marker is not valid JSON, so it has to be recognised before parsing; otherwise it
    // would be skipped like any unparsable payload.
    if (payload == "[DONE]") {
        state.done = true;
        return Flow::Stop;
    }
    const auto parsed = base::parse_json(payload);
    if (payload.empty() || !parsed) {
        return Flow::Continue;
    }
    const JsonValue& root = *parsed;
    const base::JsonArray* choices = array_at(root.member("choices"));
    // A payload may have no choices, as when it carries only usage. The choice and delta are then
    // null, the lookups through path find nothing, and read_usage still runs.
    const JsonValue* choice = choices != nullptr && !choices->empty() ? &choices->front() : nullptr;
    const JsonValue* delta = choice != nullptr ? choice->member("delta") : nullptr;

    if (const base::JsonArray* hits = array_at(root.member("web_search"))) {
        state.search_activity = true;
        collect_search_hits(*hits, state.sources);
    }
    if (const base::JsonArray* annotations = array_at(path(delta, {"annotations"}));
        annotations != nullptr && !annotations->empty()) {
        state.search_activity = true;
        collect_citations(*annotations, state.sources);
    }
    // Citations may also sit under a complete "message" rather than the delta. Reading both places
    // gives no duplicates, because SourceList keeps each URL once.
    if (const base::JsonArray* annotations = array_at(path(choice, {"message", "annotations"}));
        annotations != nullptr && !annotations->empty()) {
        state.search_activity = true;
        collect_citations(*annotations, state.sources);
    }
    if (const std::string* reasoning = string_at(path(delta, {"reasoning_content"}));
        reasoning != nullptr && !reasoning->empty()) {
        state.reasoning += *reasoning;
        TRY(sink.emit(event::ReasoningDelta{*reasoning}));
    }
    if (const std::string* content = string_at(path(delta, {"content"})); content != nullptr && !content->empty()) {
        TRY(sink.emit(event::TextDelta{*content}));
        // Counted after the sink has accepted the delta, so the total in Finished covers delivered
        // text only. Empty content is neither sent nor counted.
        ++state.text_deltas;
    }
    if (const base::JsonArray* calls = array_at(path(delta, {"tool_calls"}))) {
        for (const JsonValue& call : *calls) {
            TRY(assemble_tool_call(call, state.slots));
        }
    }
    // A null finish_reason, as sent while the reply is still running, is not a string and so adds
    // nothing to the list.
    if (const std::string* finish = string_at(path(choice, {"finish_reason"}))) {
        state.finish_reasons.push_back(*finish);
        if (*finish == "tool_calls") {
            state.tool_calls_finish = true;
        }
    }
    read_usage(root, state);
    return Flow::Continue;
}

// A call without arguments may stream nothing or only blanks. Turning that into an empty object
// gives the tool valid JSON and lets round_stop parse it by the same rule.
std::string call_arguments(const ToolSlot& slot) {
    return base::is_blank(slot.arguments) ? std::string("{}") : slot.arguments;
}

// Emits what could only be known at the end, in fixed order: reasoning, tool calls, sources,
// usage, Finished. It also runs after a cancellation, because cancel_check stops the reading
// without an error; then the first three are held back, but usage already received is still
// reported.
base::Result<void, LlmError> finish_stream(StreamState& state, chat::ChatEventSink& sink) {
    // Read once, so that a cancellation arriving during the emits below cannot make the two later
    // tests disagree.
    const bool cancelled = sink.is_cancelled();
    if (!cancelled) {
        if (!state.reasoning.empty()) {
            TRY(sink.emit(event::ReasoningBlock{{state.reasoning, ""}}));
        }
        for (const ToolSlot& slot : state.slots) {
            if (!slot.name.empty()) {
                TRY(sink.emit(event::ToolCall{{slot.id, slot.name, call_arguments(slot)}}));
            }
        }
        if (!state.sources.empty()) {
            TRY(sink.emit(event::Sources{state.sources.take()}));
        }
    }
    std::optional<std::uint64_t> searches;
    // A reported zero does not override seen results: count 0 with search hits gives 1, count 3
    // gives 3, and no count without hits gives none.
    if (state.provider_searches && *state.provider_searches != 0) {
        searches = state.provider_searches;
    } else if (state.search_activity) {
        searches = 1;
    }
    if (state.usage || searches) {
        // A search count alone is enough to send Usage; the token counts are then zero.
        const auto [input, output] = state.usage.value_or(std::pair<std::uint64_t, std::uint64_t>{0, 0});
        TRY(sink.emit(event::Usage{input, output, searches.value_or(0)}));
    }
    // A cancelled stream gets Finished only if "[DONE]" had already arrived. A stream that simply
    // ends without the marker gets it too.
    if (state.done || !cancelled) {
        TRY(sink.emit(event::Finished{state.text_deltas,
                                      round_stop(state.finish_reasons, state.tool_calls_finish, state.slots)}));
    }
    return {};
}

}  // namespace

// Reads the stream to its end, then sends the closing events, and returns the number of text
// deltas. If the reading fails, finish_stream is skipped, so no Finished follows an error.
base::Result<std::uint64_t, LlmError> pump_openai_sse(std::unique_ptr<BodyReader> body, chat::ChatEventSink& sink) {
    StreamState state;
    TRY(sse::for_each_data_line(std::move(body),
                                [&](std::string_view payload) { return handle_payload(payload, state, sink); }));
    TRY(finish_stream(state, sink));
    return state.text_deltas;
}

void collect_search_hits(const base::JsonArray& hits, SourceList& sources) {
    for (const JsonValue& hit : hits) {
        if (const std::string* link = string_at(hit.member("link"))) {
            sources.add(*link, string_at(hit.member("title")));
        }
    }
}

void collect_citations(const base::JsonArray& annotations, SourceList& sources) {
    for (const JsonValue& annotation : annotations) {
        const std::string* type = string_at(annotation.member("type"));
        const std::string* url = string_at(annotation.member("url"));
        // Annotations of other kinds, or without a URL, are passed over.
        if (type != nullptr && *type == "url_citation" && url != nullptr) {
            sources.add(*url, string_at(annotation.member("title")));
        }
    }
}

// Reduces all finish reasons to one. Cut-off and filter reasons outrank tool calls, so
// {"tool_calls", "length"} gives MaxTokens: the last call's arguments may be incomplete. Among
// those reasons, the earliest in the list wins.
StopReason round_stop(const std::vector<std::string>& finish_reasons, bool tool_calls_finish,
                      const std::vector<ToolSlot>& slots) {
    for (const std::string& reason : finish_reasons) {
        if (reason == "length") {
            return StopReason::MaxTokens;
        }
        if (reason == "sensitive" || reason == "content_filter") {
            return StopReason::ContentFilter;
        }
        if (reason == "repetition_truncation") {
            return StopReason::Repetition;
        }
    }
    if (tool_calls_finish) {
        return StopReason::ToolUse;
    }
    // Some providers end a tool round with "stop"; complete, parseable calls still ask for tools.
    if (!finish_reasons.empty() && finish_reasons.back() == "stop") {
        bool named = false;
        for (const ToolSlot& slot : slots) {
            if (slot.name.empty()) {
                continue;
            }
            named = true;
            // One call with broken arguments, such as '{"a":', makes the whole round Completed,
            // even if the other calls parse.
            if (!base::parse_json(call_arguments(slot))) {
                return StopReason::Completed;
            }
        }
        if (named) {
            return StopReason::ToolUse;
        }
    }
    return StopReason::Completed;
}

// Posts the request and streams the answer into the sink. When the provider refuses
// "stream_options", the same request is sent once more without that field; a second refusal is
// final.
base::Result<std::uint64_t, LlmError> OpenAiBackend::stream_chat(chat::ChatRequest request,
                                                                 chat::ChatEventSink& sink) const {
    const std::string url = std::string(without_trailing_slashes(options_.base_url)) + "/chat/completions";
    std::vector<http::Header> headers{{"Content-Type", "application/json"}};
    // With no key set, no authentication header is sent at all.
    if (!options_.api_key.empty()) {
        headers.push_back(options_.api_key_header ? http::Header{"api-key", options_.api_key}
                                                  : http::Header{"Authorization", "Bearer " + options_.api_key});
    }
    JsonValue body = request_body(request);
    auto response = http::post(url, headers, base::write_json(body), options_.timeouts);
    if (!response) {
        return base::fail(report_failure(sink, "request failed: " + response.error().message));
    }
    if (!response->success()) {
        // Kept in a variable because the text serves both the refusal test and the error message.
        const std::string text = read_error_body(*response->body);
        base::JsonObject* fields = body.if_object();
        const bool sent_stream_options = fields != nullptr && fields->find("stream_options") != nullptr;
        if (!sent_stream_options || !refuses_stream_options(response->status, text)) {
            return base::fail(report_failure(sink, "HTTP " + std::to_string(response->status) + ": " +
                                                       std::string(status_hint(response->status)) + "\n" + text));
        }
        // The pointer leads into the request body itself, so erasing here changes what write_json
        // produces for the second attempt.
        fields->erase("stream_options");
        response = http::post(url, headers, base::write_json(body), options_.timeouts);
        if (!response) {
            return base::fail(report_failure(sink, "request failed: " + response.error().message));
        }
        if (!response->success()) {
            return base::fail(report_failure(
                sink, "HTTP " + std::to_string(response->status) + ": " + read_error_body(*response->body)));
        }
        // Recorded only after the retry succeeded, which shows that the field was the cause of the
        // refusal.
        stream_options_unsupported_.store(true, std::memory_order_relaxed);
    }

    // Sent after a successful status, so a request that fails earlier yields Failed without a
    // Started before it.
    TRY(sink.emit(event::Started{options_.model}));
    return pump_openai_sse(std::move(response->body), sink);
}

}  // namespace quova_llm::api::openai
