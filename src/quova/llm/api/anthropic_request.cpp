// The request body of the Messages protocol, and the clean-up of replayed search rounds.
#include <algorithm>
#include <array>

#include "base/base64.h"
#include "base/overloaded.h"
#include "base/text_case.h"
#include "base/unicode.h"
#include "quova/llm/advanced_params.h"
#include "quova/llm/api/anthropic.h"
#include "quova/llm/presets/models.h"

namespace quova_llm::api::anthropic {

namespace {

using base::JsonArray;
using base::JsonObject;
using base::JsonValue;
using chat::ChatRole;

// The limit on searches that search_tool_max_uses counts down from.
constexpr std::uint32_t kWebSearchBudget = 5;

/// Models that take the newer revision of the search tool.
constexpr std::array<std::string_view, 8> kNewSearchToolModels{
    "claude-opus-4-6",   "claude-opus-4-7", "claude-opus-4-8", "claude-opus-5",
    "claude-sonnet-4-6", "claude-sonnet-5", "claude-fable",    "claude-mythos"};

bool is_type(const JsonValue& block, std::string_view type) {
    const std::string* actual = string_at(block.member("type"));
    return actual != nullptr && *actual == type;
}

// The leading underscore matters: "web_search_tool_result" matches, but the plain "tool_result" of
// a locally run tool does not.
bool is_tool_result(const JsonValue& block) {
    const std::string* type = string_at(block.member("type"));
    return type != nullptr && type->ends_with("_tool_result");
}

/// A search the provider started in an earlier round whose result never came back.
bool has_unanswered_search(const std::vector<chat::ChatTurn>& turns) {
    for (const chat::ChatTurn& turn : turns) {
        const auto* round = std::get_if<tools::AssistantRound>(&turn);
        const JsonArray* blocks = round && round->continuation ? round->continuation->if_array() : nullptr;
        if (blocks == nullptr) {
            continue;
        }
        for (const JsonValue& block : *blocks) {
            const std::string* id = string_at(block.member("id"));
            if (!is_type(block, "server_tool_use") || id == nullptr) {
                continue;
            }
            // The answer is looked for only among the blocks of the same round, so a result stored
            // in another round does not count.
            const bool answered = std::ranges::any_of(*blocks, [&](const JsonValue& other) {
                const std::string* answer = string_at(other.member("tool_use_id"));
                return is_tool_result(other) && answer != nullptr && *answer == *id;
            });
            if (!answered) {
                return true;
            }
        }
    }
    return false;
}

// Gathers the system turns wherever they stand in the conversation, since messages_json leaves
// them out of the message list.
std::string full_system_text(const chat::ChatRequest& request) {
    std::string text = system_text(request);
    for (const chat::ChatTurn& turn : request.turns) {
        if (const auto* message = std::get_if<chat::ChatMessage>(&turn); message && message->role == ChatRole::System) {
            text += "\n\n" + message->text;
        }
    }
    return text;
}

// Yields a plain string unless a user message has images the model can take. In that case the
// result is an array with the images first and the text last, and blank text gets no block.
JsonValue message_content(const chat::ChatMessage& message, bool image_input) {
    if (!image_input || message.images.empty() || message.role != ChatRole::User) {
        return message.text;
    }
    const std::vector<std::uint8_t> none;
    JsonArray blocks;
    for (const chat::ImageInput& image : message.images) {
        // An image without data is encoded from the empty vector, so it is still sent, with an
        // empty data string.
        blocks.emplace_back(
            JsonObject{{"type", "image"},
                       {"source", JsonObject{{"type", "base64"},
                                             {"media_type", image.media_type},
                                             {"data", base::base64_encode(image.data ? *image.data : none)}}}});
    }
    if (!base::is_blank(message.text)) {
        blocks.emplace_back(JsonObject{{"type", "text"}, {"text", message.text}});
    }
    return blocks;
}

// A stored continuation takes precedence over the round's separate text, thinking and calls. It is
// replayed unchanged while the search tool is offered and stripped of search blocks otherwise. A
// continuation that is not an array gives no blocks, and messages_json then leaves the round out.
JsonArray round_blocks(const tools::AssistantRound& round, bool search_offered) {
    if (round.continuation) {
        const JsonArray* blocks = round.continuation->if_array();
        if (search_offered) {
            return blocks != nullptr ? *blocks : JsonArray{};
        }
        return blocks != nullptr ? without_search_artifacts(*blocks) : JsonArray{};
    }
    JsonArray blocks;
    for (const tools::ThinkingBlock& thinking : round.thinking) {
        // Thinking is replayed only with its signature, so unsigned reasoning is dropped here.
        if (!thinking.signature.empty()) {
            blocks.emplace_back(
                JsonObject{{"type", "thinking"}, {"thinking", thinking.text}, {"signature", thinking.signature}});
        }
    }
    if (!round.text.empty()) {
        blocks.emplace_back(JsonObject{{"type", "text"}, {"text", round.text}});
    }
    for (const tools::ToolCallRecord& call : round.tool_calls) {
        auto input = base::parse_json(call.arguments);
        // Arguments that do not parse are sent as {}, so the call keeps its place and the tool
        // result naming its id still has a partner.
        blocks.emplace_back(JsonObject{{"type", "tool_use"},
                                       {"id", call.id},
                                       {"name", call.name},
                                       {"input", input ? std::move(*input) : JsonValue(JsonObject{})}});
    }
    return blocks;
}

}  // namespace

std::optional<std::uint32_t> search_tool_max_uses(const chat::ChatRequest& request) {
    if (!request.capabilities.web_search) {
        return std::nullopt;
    }
    // With 3 searches used, 2 remain. The strict comparison also keeps the unsigned subtraction
    // from wrapping once the count passes the budget.
    if (request.web_searches_used < kWebSearchBudget) {
        return kWebSearchBudget - request.web_searches_used;
    }
    // A search left hanging must still be answerable by the provider.
    if (has_unanswered_search(request.turns)) {
        return 1;
    }
    return std::nullopt;
}

JsonArray AnthropicBackend::messages_json(const chat::ChatRequest& request) {
    const bool image_input = request.capabilities.image_input;
    // Decided by the same function that request_body uses to offer the tool, so search blocks are
    // replayed only in a request that also offers the search tool. Changing one of the two
    // decisions alone would break that match.
    const bool search_offered = search_tool_max_uses(request).has_value();
    JsonArray messages;
    for (const chat::ChatTurn& turn : request.turns) {
        std::visit(
            base::overloaded{
                [&](const chat::ChatMessage& message) {
                    if (message.role == ChatRole::System) {
                        return;
                    }
                    // A blank message survives only if it has images that will be sent; without
                    // image input it is skipped even when images are attached.
                    if (base::is_blank(message.text) && !(image_input && !message.images.empty())) {
                        return;
                    }
                    messages.emplace_back(JsonObject{{"role", message.role == ChatRole::User ? "user" : "assistant"},
                                                     {"content", message_content(message, image_input)}});
                },
                [&](const tools::AssistantRound& round) {
                    JsonArray blocks = round_blocks(round, search_offered);
                    // A round can end up without blocks, for instance when it held only unsigned
                    // thinking, and no empty assistant message is sent for it.
                    if (!blocks.empty()) {
                        messages.emplace_back(JsonObject{{"role", "assistant"}, {"content", std::move(blocks)}});
                    }
                },
                [&](const tools::ToolResults& results) {
                    // The results of one round share a single user message: three results make one
                    // message with three blocks.
                    JsonArray blocks;
                    for (const tools::ToolResultRecord& result : results.results) {
                        blocks.emplace_back(JsonObject{{"type", "tool_result"},
                                                       {"tool_use_id", result.id},
                                                       {"content", result.content},
                                                       {"is_error", result.is_error}});
                    }
                    messages.emplace_back(JsonObject{{"role", "user"}, {"content", std::move(blocks)}});
                },
            },
            turn);
    }
    return messages;
}

JsonValue AnthropicBackend::request_body(const chat::ChatRequest& request) const {
    const AnthropicOptions& o = options_;
    JsonObject body{{"model", o.model},
                    {"max_tokens", o.max_tokens},
                    {"system", full_system_text(request)},
                    {"messages", messages_json(request)},
                    {"stream", true}};
    if (!presets::anthropic_model_omits_sampling(o.model)) {
        body.set("temperature", o.temperature);
    }
    if (presets::anthropic_model_supports_thinking(o.model)) {
        body.set("thinking", JsonObject{{"type", "adaptive"}, {"display", "summarized"}});
    }
    JsonArray tools;
    for (const tools::ToolDef& tool : request.tools) {
        tools.emplace_back(
            JsonObject{{"name", tool.name}, {"description", tool.description}, {"input_schema", tool.parameters}});
    }
    if (const auto max_uses = search_tool_max_uses(request)) {
        // The comparison is by substring on the lowercased name, so a model name with a prefix, a
        // suffix or capitals still selects the newer tool revision.
        const std::string lower = base::ascii_lowercase(o.model);
        const bool newer =
            std::ranges::any_of(kNewSearchToolModels, [&](std::string_view m) { return lower.contains(m); });
        tools.emplace_back(JsonObject{{"type", newer ? "web_search_20260209" : "web_search_20250305"},
                                      {"name", "web_search"},
                                      {"max_uses", *max_uses}});
    }
    // Neither key is sent when there are no tools. In the final round the definitions stay in the
    // body, and tool_choice "none" is what stops further calls.
    if (!tools.empty()) {
        body.set("tools", std::move(tools));
        if (request.final_round) {
            body.set("tool_choice", JsonObject{{"type", "none"}});
        }
    }
    JsonValue result = std::move(body);
    // Applied after the other fields are set, so the patch wins over them: {"temperature": null}
    // removes the temperature set above, and {"max_tokens": 100} replaces the configured limit.
    if (o.advanced_patch) {
        advanced_params::merge_patch(result, *o.advanced_patch);
    }
    return result;
}

// For example, text "A", a search, its result and text "B" become one text "AB"; if "B" cites a
// page, the text ends with a blank line and the "Sources: " line.
JsonArray without_search_artifacts(const JsonArray& blocks) {
    SourceList sources;
    JsonArray out;
    for (const JsonValue& block : blocks) {
        if (is_type(block, "server_tool_use") || is_tool_result(block)) {
            continue;
        }
        // Other blocks, such as thinking and tool_use, are copied whole and in order. They also
        // end a run of texts, so texts on either side of a tool_use stay separate.
        if (!is_type(block, "text")) {
            out.push_back(block);
            continue;
        }
        if (const JsonArray* citations = array_at(block.member("citations"))) {
            for (const JsonValue& citation : *citations) {
                if (const std::string* url = string_at(citation.member("url"))) {
                    sources.add(*url, string_at(citation.member("title")));
                }
            }
        }
        const std::string* text = string_at(block.member("text"));
        const std::string piece = text != nullptr ? *text : std::string();
        // Skipped search blocks never entered the output, so the texts around them are neighbours
        // here and are joined without a separator.
        if (!out.empty() && is_type(out.back(), "text")) {
            JsonObject& last = *out.back().if_object();
            const std::string* before = string_at(last.find("text"));
            // The joined string is complete before set replaces the member that the old text
            // pointer refers to.
            last.set("text", (before != nullptr ? *before : std::string()) + piece);
        } else {
            // Only type and text are written, which sheds the citations; their urls were collected
            // above.
            out.emplace_back(JsonObject{{"type", "text"}, {"text", piece}});
        }
    }
    if (!sources.empty()) {
        std::string line = "Sources: ";
        bool first = true;
        for (const chat::WebSource& source : sources.sources()) {
            line += (first ? "" : "; ") + source.title + " (" + source.url + ")";
            first = false;
        }
        // Searched from the back, so the sources follow the last text even when a tool_use comes
        // after it.
        const auto last_text =
            std::ranges::find_if(out.rbegin(), out.rend(), [](const JsonValue& b) { return is_type(b, "text"); });
        if (last_text != out.rend()) {
            JsonObject& block = *last_text->if_object();
            const std::string* before = string_at(block.find("text"));
            block.set("text", (before != nullptr ? *before : std::string()) + "\n\n" + line);
        } else {
            // Without a text to extend, the line becomes its own block before the first tool_use,
            // or at the end when there is none, because the search then returns the end position.
            const auto tool_use = std::ranges::find_if(out, [](const JsonValue& b) { return is_type(b, "tool_use"); });
            out.insert(tool_use, JsonValue(JsonObject{{"type", "text"}, {"text", line}}));
        }
    }
    // Done last, because an empty text may still have gained joined text or the sources line. Text
    // of spaces alone is kept.
    std::erase_if(out, [](const JsonValue& b) {
        const std::string* text = string_at(b.member("text"));
        return is_type(b, "text") && (text == nullptr || text->empty());
    });
    return out;
}

}  // namespace quova_llm::api::anthropic
