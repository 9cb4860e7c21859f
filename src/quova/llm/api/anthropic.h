// The backend of the Anthropic Messages protocol: text, reasoning and tool calls as the other client has them,
// plus the provider's own web search within a per-turn budget, its citations as web sources, and the raw content
// blocks of a searching reply, kept so that the round can be sent back exactly as received.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "quova/llm/api/http.h"
#include "quova/llm/api/wire.h"
#include "quova/llm/chat/events.h"

namespace quova_llm::api::anthropic {

struct AnthropicOptions {
    std::string base_url;
    std::string api_key;
    std::string model;
    std::optional<base::JsonObject> advanced_patch;
    std::uint64_t max_tokens = 16384;
    float temperature = 0.8F;
    http::Timeouts timeouts;
};

class AnthropicBackend final : public chat::ChatBackend {
  public:
    explicit AnthropicBackend(AnthropicOptions options) : options_(std::move(options)) {}

    [[nodiscard]] base::JsonValue request_body(const chat::ChatRequest& request) const;
    [[nodiscard]] static base::JsonArray messages_json(const chat::ChatRequest& request);
    [[nodiscard]] base::Result<std::uint64_t, chat::LlmError> stream_chat(chat::ChatRequest request,
                                                                          chat::ChatEventSink& sink) const override;

  private:
    AnthropicOptions options_;
};

/// The "max_uses" of the provider's search tool for this request; nothing when the tool is not offered.
[[nodiscard]] std::optional<std::uint32_t> search_tool_max_uses(const chat::ChatRequest& request);

/// Reads the event stream of an accepted request into the sink; returns the number of text deltas.
[[nodiscard]] base::Result<std::uint64_t, chat::LlmError> pump_anthropic_sse(std::unique_ptr<BodyReader> body,
                                                                             chat::ChatEventSink& sink);

/// A stored continuation with the provider-search material taken out: searches and their results dropped, texts
/// joined, and the citations written as a closing "Sources: " line.
[[nodiscard]] base::JsonArray without_search_artifacts(const base::JsonArray& blocks);

/// The reply's content blocks as the provider builds them up, one per block index.
class ContentLog {
  public:
    [[nodiscard]] base::Result<void, chat::LlmError> start(const base::JsonValue& payload, chat::ChatEventSink& sink);
    [[nodiscard]] base::Result<void, chat::LlmError> delta(const base::JsonValue& payload);
    [[nodiscard]] base::Result<void, chat::LlmError> stop(const base::JsonValue& payload);
    void cite(const base::JsonValue& citation);
    /// The blocks without the ones never started, each without its null members.
    [[nodiscard]] base::JsonArray finish() const;

    [[nodiscard]] bool saw_search() const { return saw_search_; }
    [[nodiscard]] SourceList& sources() { return sources_; }

  private:
    /// The slot a payload speaks of; nothing when it names none that exists.
    [[nodiscard]] base::Result<std::optional<std::size_t>, chat::LlmError> slot_of(const base::JsonValue& payload,
                                                                                   bool starting);

    base::JsonArray blocks_;
    std::vector<std::string> input_buffers_;
    std::vector<tools::ToolCallRecord> pending_server_tools_;  // the search query in place of the arguments
    SourceList sources_;
    bool saw_search_ = false;
};

}  // namespace quova_llm::api::anthropic
