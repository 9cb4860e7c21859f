// The backend of every provider that speaks the OpenAI Chat Completions protocol: one request body per call,
// posted with streaming on, and the event stream turned into chat events (text, reasoning, assembled tool calls,
// web sources, usage and the round's stop reason).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "quova/llm/api/http.h"
#include "quova/llm/api/wire.h"
#include "quova/llm/chat/events.h"

namespace quova_llm::api::openai {

struct OpenAiOptions {
    std::string base_url;
    std::string api_key;  // empty: no authorization header
    std::string model;
    std::optional<base::JsonObject> advanced_patch;
    std::uint64_t max_tokens = 16384;
    float temperature = 0.8F;
    /// The key travels in "api-key" instead of "Authorization".
    bool api_key_header = false;
    /// Only for models that take an on/off reasoning switch.
    std::optional<bool> thinking;
    http::Timeouts timeouts;
};

/// One tool call being assembled from its deltas.
struct ToolSlot {
    std::string id;
    std::string name;
    std::string arguments;
};

class OpenAiBackend final : public chat::ChatBackend {
  public:
    explicit OpenAiBackend(OpenAiOptions options) : options_(std::move(options)) {}

    [[nodiscard]] base::JsonValue request_body(const chat::ChatRequest& request) const;
    [[nodiscard]] base::Result<std::uint64_t, chat::LlmError> stream_chat(chat::ChatRequest request,
                                                                          chat::ChatEventSink& sink) const override;

  private:
    OpenAiOptions options_;
    /// Set once a provider accepted a request only without "stream_options"; later bodies leave it out.
    mutable std::atomic<bool> stream_options_unsupported_ = false;
};

[[nodiscard]] base::JsonArray messages_json(const chat::ChatRequest& request);
[[nodiscard]] base::JsonValue message_content(const chat::ChatMessage& message, bool image_input);
[[nodiscard]] base::JsonArray tools_json(const chat::ChatRequest& request, std::string_view model);

void collect_citations(const base::JsonArray& annotations, SourceList& sources);
void collect_search_hits(const base::JsonArray& hits, SourceList& sources);
[[nodiscard]] chat::StopReason round_stop(const std::vector<std::string>& finish_reasons, bool tool_calls_finish,
                                          const std::vector<ToolSlot>& slots);

/// Reads the event stream of an accepted request into the sink; returns the number of text deltas.
[[nodiscard]] base::Result<std::uint64_t, chat::LlmError> pump_openai_sse(std::unique_ptr<BodyReader> body,
                                                                          chat::ChatEventSink& sink);

}  // namespace quova_llm::api::openai
