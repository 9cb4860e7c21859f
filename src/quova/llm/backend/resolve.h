// Turns the assistant's settings into a working chat backend: exactly the configured one, or another configured
// provider with a notice, or as a last resort a placeholder whose every call says what to configure. Settings that
// name no provider at all run the mock backend, which lets the application's canned teacher answer.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "quova/llm/chat/events.h"
#include "quova/llm/config/config.h"

namespace quova_llm::backend {

struct ResolvedBackend {
    std::shared_ptr<const chat::ChatBackend> backend;
    config::BackendKind kind = config::BackendKind::OpenAi;  // the backend in use
    std::optional<std::string> notice;                       // when the configured one could not be used
};

/// Every call fails with the request to configure a provider.
class UnavailableBackend final : public chat::ChatBackend {
  public:
    [[nodiscard]] base::Result<std::uint64_t, chat::LlmError> stream_chat(chat::ChatRequest request,
                                                                          chat::ChatEventSink& sink) const override;
};

/// Calls no provider: every call starts and finishes a reply of no text under the model "mock-local", so that the
/// application's mock teacher answers it and the accepted-edit loop can be tried offline.
class MockBackend final : public chat::ChatBackend {
  public:
    [[nodiscard]] base::Result<std::uint64_t, chat::LlmError> stream_chat(chat::ChatRequest request,
                                                                          chat::ChatEventSink& sink) const override;
};

[[nodiscard]] base::Result<std::shared_ptr<const chat::ChatBackend>, chat::LlmError> build_backend(
    const config::VovidarConfig& config);

[[nodiscard]] ResolvedBackend resolve_backend(const config::VovidarConfig& config);

}  // namespace quova_llm::backend
