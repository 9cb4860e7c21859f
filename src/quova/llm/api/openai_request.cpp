// The request body of the Chat Completions protocol, with the quirks of the providers that need them.
#include <algorithm>
#include <cmath>

#include "base/base64.h"
#include "base/overloaded.h"
#include "base/unicode.h"
#include "quova/llm/advanced_params.h"
#include "quova/llm/api/openai.h"
#include "quova/llm/presets/models.h"

namespace quova_llm::api::openai {

namespace {

using base::JsonArray;
using base::JsonObject;
using base::JsonValue;
using chat::ChatRole;

/// Web searches the provider may run for one request.
constexpr std::uint32_t kWebSearchBudget = 5;
// Builds the JSON body of a streaming chat request from the conversation, the tools and the
// backend's options. request_body makes the tool list first, since a search tool in it can switch
// reasoning off, which in turn affects the temperature. messages_json turns each turn into wire
// messages, and adjust_reasoning then edits the finished array to suit the model. The advanced
// patch is merged last, so it acts on the complete body and can override the fields set before it.
constexpr std::uint64_t kGeminiFlashMaxTokens = 65536;

std::string_view role_name(ChatRole role) {
    switch (role) {
        case ChatRole::System:
            return "system";
        case ChatRole::User:
            return "user";
        case ChatRole::Assistant:
            return "assistant";
    }
    return "user";
}

// An image without data gives a URL with an empty payload.
std::string data_url(const chat::ImageInput& image) {
    const std::vector<std::uint8_t> none;
    return "data:" + image.media_type + ";base64," + base::base64_encode(image.data ? *image.data : none);
}

/// The provider's search tool is offered only in the first model round after a user message.
bool first_round_after_user(const std::vector<chat::ChatTurn>& turns) {
    // Walks back from the newest turn and stops at the first round or user message. User, round,
    // tool results gives false, as the round is met first; a further user message at the end gives
    // true. Tool results and messages of other roles are passed over.
    for (auto turn = turns.rbegin(); turn != turns.rend(); ++turn) {
        if (std::holds_alternative<tools::AssistantRound>(*turn)) {
            return false;
        }
        if (const auto* message = std::get_if<chat::ChatMessage>(&*turn); message && message->role == ChatRole::User) {
            return true;
        }
    }
    // Neither a round nor a user message was found, so this still counts as a first round.
    return true;
}

// A message with blank text is worth sending only when it has images and the model accepts them.
bool sends_message(const chat::ChatMessage& message, bool image_input) {
    return !base::is_blank(message.text) || (image_input && !message.images.empty());
}

JsonValue round_json(const tools::AssistantRound& round) {
    JsonArray calls;
    for (const tools::ToolCallRecord& call : round.tool_calls) {
        calls.emplace_back(JsonObject{{"id", call.id},
                                      {"type", "function"},
                                      {"function", JsonObject{{"name", call.name}, {"arguments", call.arguments}}}});
    }
    // A round that only called tools has no text; its content is then null, not an empty string.
    JsonObject message{{"role", "assistant"},
                       {"content", round.text.empty() ? JsonValue(nullptr) : JsonValue(round.text)},
                       {"tool_calls", std::move(calls)}};
    std::string reasoning;
    // Only unsigned thinking is replayed here, joined without a separator. Signed blocks, such as
    // those gathered from the Anthropic stream, are left out.
    for (const tools::ThinkingBlock& block : round.thinking) {
        if (block.signature.empty()) {
            reasoning += block.text;
        }
    }
    if (!reasoning.empty()) {
        message.set("reasoning_content", std::move(reasoning));
    }
    return message;
}

bool has_web_search_tool(const JsonArray& tools) {
    return std::ranges::any_of(tools, [](const JsonValue& tool) {
        const std::string* type = string_at(tool.member("type"));
        return type != nullptr && *type == "web_search";
    });
}

/// Post-processing of the messages for what a model does with earlier reasoning.
void adjust_reasoning(JsonArray& messages, std::string_view model, bool mimo) {
    const bool replays = presets::openai_model_replays_reasoning(model);
    for (JsonValue& message : messages) {
        JsonObject* object = message.if_object();
        if (object == nullptr) {
            continue;
        }
        const std::string* role = string_at(object->find("role"));
        // A MiMo tool-call message without reasoning gets an empty field. This comes before the
        // removal below, so a model that does not replay reasoning ends up without the field in
        // either case.
        if (mimo && role != nullptr && *role == "assistant" && array_at(object->find("tool_calls")) != nullptr &&
            object->find("reasoning_content") == nullptr) {
            object->set("reasoning_content", "");
        }
        if (!replays) {
            object->erase("reasoning_content");
        }
    }
}

}  // namespace

// Gives a plain string except for a user message with images the model can take, which becomes an
// array of parts: the images first, then the text unless it is blank.
JsonValue message_content(const chat::ChatMessage& message, bool image_input) {
    if (!image_input || message.images.empty() || message.role != ChatRole::User) {
        return message.text;
    }
    JsonArray parts;
    for (const chat::ImageInput& image : message.images) {
        parts.emplace_back(JsonObject{{"type", "image_url"}, {"image_url", JsonObject{{"url", data_url(image)}}}});
    }
    if (!base::is_blank(message.text)) {
        parts.emplace_back(JsonObject{{"type", "text"}, {"text", message.text}});
    }
    return parts;
}

JsonArray messages_json(const chat::ChatRequest& request) {
    const bool image_input = request.capabilities.image_input;
    JsonArray messages;
    messages.emplace_back(JsonObject{{"role", "system"}, {"content", system_text(request)}});
    for (const chat::ChatTurn& turn : request.turns) {
        std::visit(base::overloaded{
                       [&](const chat::ChatMessage& message) {
                           if (sends_message(message, image_input)) {
                               messages.emplace_back(JsonObject{{"role", role_name(message.role)},
                                                                {"content", message_content(message, image_input)}});
                           }
                       },
                       [&](const tools::AssistantRound& round) { messages.push_back(round_json(round)); },
                       [&](const tools::ToolResults& results) {
                           // Each result becomes a message of its own; its tool_call_id has to
                           // match the id that round_json wrote for the call.
                           for (const tools::ToolResultRecord& result : results.results) {
                               messages.emplace_back(JsonObject{
                                   {"role", "tool"}, {"tool_call_id", result.id}, {"content", result.content}});
                           }
                       },
                   },
                   turn);
    }
    return messages;
}

JsonArray tools_json(const chat::ChatRequest& request, std::string_view model) {
    JsonArray tools;
    for (const tools::ToolDef& tool : request.tools) {
        tools.emplace_back(JsonObject{
            {"type", "function"},
            {"function",
             JsonObject{{"name", tool.name}, {"description", tool.description}, {"parameters", tool.parameters}}}});
    }
    // From here on only the provider's own search tool is at stake. The budget test also
    // guarantees that at least one search is left for the subtraction below.
    if (!request.capabilities.web_search || request.web_searches_used >= kWebSearchBudget ||
        !first_round_after_user(request.turns)) {
        return tools;
    }
    const std::string name = presets::model_basename(model);
    if (name.starts_with("glm-")) {
        tools.emplace_back(JsonObject{
            {"type", "web_search"},
            {"web_search",
             JsonObject{
                 {"enable", true}, {"search_engine", "search_pro_jina"}, {"search_result", true}, {"count", 5}}}});
    } else if (name.starts_with("mimo-")) {
        // At most 3, but never more than the budget leaves: after 0 searches it is 3, after 3 it
        // is 2, after 4 it is 1.
        const std::uint32_t keywords = std::min<std::uint32_t>(3, kWebSearchBudget - request.web_searches_used);
        tools.emplace_back(JsonObject{{"type", "web_search"}, {"max_keyword", keywords}, {"limit", 5}});
    }
    return tools;
}

JsonValue OpenAiBackend::request_body(const chat::ChatRequest& request) const {
    const OpenAiOptions& o = options_;
    const std::string name = presets::model_basename(o.model);
    const bool mimo = name.starts_with("mimo-");
    const std::string_view base = without_trailing_slashes(o.base_url);
    JsonArray tools = tools_json(request, o.model);

    // A local copy, so switching reasoning off holds for this request only. An unset value stays
    // unset, and the body then has no "thinking" field.
    std::optional<bool> thinking = o.thinking;
    if (mimo && thinking && has_web_search_tool(tools)) {
        thinking = false;  // MiMo does not search while it reasons
    }
    std::uint64_t max_tokens = o.max_tokens;
    // Lowers the limit only for this model at Gemini's default address: 100000 becomes 65536,
    // while 16384 stays as it is.
    if (base == presets::default_base_url(presets::ProviderPreset::Gemini) && o.model == "gemini-3.8-flash") {
        max_tokens = std::min(max_tokens, kGeminiFlashMaxTokens);
    }

    JsonArray messages = messages_json(request);
    adjust_reasoning(messages, o.model, mimo);

    JsonObject body{{"model", o.model}, {"messages", std::move(messages)}, {"stream", true}};
    // Relaxed order is enough, since the flag announces no other data that this method reads.
    if (!stream_options_unsupported_.load(std::memory_order_relaxed)) {
        body.set("stream_options", JsonObject{{"include_usage", true}});
    }
    body.set(mimo ? "max_completion_tokens" : "max_tokens", max_tokens);
    if (o.model == "kimi-k3" && base == presets::default_base_url(presets::ProviderPreset::Moonshot)) {
        body.set("reasoning_effort", "high");
    }
    // Uses the adjusted thinking value, not the option, so it must come after the MiMo search
    // check.
    if (!presets::openai_omits_temperature(o.model, thinking)) {
        const float cap = presets::openai_temperature_max(o.model);
        // NaN needs its own test because it compares false with everything. NaN and negative
        // values become 0, and with a cap of 1 a setting of 1.3 becomes 1.
        const float t = std::isnan(o.temperature) || o.temperature < 0.0F ? 0.0F : std::min(o.temperature, cap);
        body.set("temperature", t);
    }
    if (thinking) {
        body.set("thinking", JsonObject{{"type", *thinking ? "enabled" : "disabled"}});
    }
    // Looks at the request's own tools, not the local list, which may also hold the provider's
    // search tool and is moved from below.
    const bool offers_tools = !request.tools.empty();
    if (!tools.empty()) {
        body.set("tools", std::move(tools));
    }
    // The last round still lists the tools but forbids calling them, so the model has to answer in
    // text.
    if (offers_tools && request.final_round) {
        body.set("tool_choice", "none");
    }
    JsonValue result = std::move(body);
    if (o.advanced_patch) {
        advanced_params::merge_patch(result, *o.advanced_patch);
    }
    return result;
}

}  // namespace quova_llm::api::openai
