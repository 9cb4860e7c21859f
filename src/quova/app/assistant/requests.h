// What the assistant's pane and settings page ask of the application during a frame; carried out after the pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quova/app/assistant/conversation.h"
#include "quova/llm/config/config.h"

namespace quova_app_assistant {

struct AssistantRequests {
    /// Start an empty conversation and show it.
    bool new_conversation = false;
    std::optional<std::uint64_t> switch_conversation;
    std::optional<std::uint64_t> delete_conversation;
    /// The prompt to send, trimmed, and the images that go with it.
    std::optional<std::string> prompt;
    std::vector<SentImage> prompt_images;
    /// Stop the running request.
    bool cancel_prompt = false;
    /// "Keep" on the applied change: it can no longer be rolled back from the pane.
    bool keep_applied_change = false;
    /// Roll the applied change back.
    bool roll_back_applied_change = false;
    /// "Show in score" on a teacher card: the 0-based measure to bring into view.
    std::optional<std::size_t> reveal_measure;
    /// "Apply" or "Replace and apply" on the wiring proposal card.
    bool apply_wiring_proposal = false;
    /// "Reject" or "Dismiss" on the wiring proposal card.
    bool reject_wiring_proposal = false;
    /// New assistant settings from the settings page.
    std::optional<quova_llm::config::VovidarConfig> config;
    /// The settings page's connection test, with the settings being edited there.
    std::optional<quova_llm::config::VovidarConfig> test_connection;

    /// With images, the prompt is the trimmed text (perhaps empty) and the images replace those already there;
    /// without, a text that is blank once trimmed changes nothing.
    void request_prompt_submit_with_images(std::string_view text, std::vector<SentImage> images);
};

}  // namespace quova_app_assistant
