/*
 * Fills the assistant's chat with scripted conversations, so the pane can be seen without a
 * provider. The longer texts come from one embedded JSON asset, and everything is fed through
 * apply_event as prompts, finished answers or backend events. seed_demo_chat picks the
 * conversation from a short choice string.
 */
#include "quova/app/frame/demo_chats.h"

#include <string>

#include "assets/assistant_scenes.h"
#include "base/invariant.h"
#include "base/json.h"
#include "quova/app/views/chat/debug_transcripts.h"

namespace quova_app_frame {

namespace {

namespace vov = quova_app_assistant;
namespace chat = quova_llm::chat;

/// The model the scripted replies name.
constexpr std::string_view kDemoModel = "claude-sonnet-5";

// Parsed at the first call and kept for the rest of the program, so the returned reference stays
// valid and later calls cost no parsing.
const base::JsonObject& scene_texts() {
    static const base::JsonValue parsed = [] {
        const auto bytes = quova_assets::assistant_scenes();
        auto value = base::parse_json({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
        base::invariant(value && value->if_object(), "the assistant scenes are one JSON object");
        return std::move(*value);
    }();
    return *parsed.if_object();
}

std::string text(const base::JsonObject& in, std::string_view key) {
    const base::JsonValue* value = in.find(key);
    base::invariant(value && value->if_string(), "every assistant scene text is there");
    return *value->if_string();
}

// Store scenes are nested objects with their own question and answer, unlike the other texts,
// which lie directly in the top object.
void question_and_answer(vov::VovidarState& state, std::string_view scene) {
    const base::JsonValue* texts = scene_texts().find(scene);
    base::invariant(texts && texts->if_object(), "every store scene has its question and answer");
    state.apply_event(vov::event::UserPrompt{text(*texts->if_object(), "question")});
    state.apply_event(vov::event::AssistantText{text(*texts->if_object(), "answer")});
}

// Taken by value so that each event can be moved into the state, in the order given.
void reply(vov::VovidarState& state, std::vector<chat::ChatEvent> events) {
    for (auto& event : events) {
        state.apply_event(vov::event::Backend{std::move(event)});
    }
}

// A request whose answer arrives as a model streams it: the start, the text, the end.
void streamed_exchange(vov::VovidarState& state) {
    const auto& texts = scene_texts();
    state.apply_event(vov::event::UserPrompt{text(texts, "long-request")});
    reply(state, {chat::event::Started{std::string(kDemoModel)}, chat::event::TextDelta{text(texts, "long-answer")},
                  chat::event::Finished{1, chat::StopReason::Completed}});
}

// A request answered after the model read the score with its tool, and a follow-up question.
void tool_exchange(vov::VovidarState& state) {
    const auto& texts = scene_texts();
    state.apply_event(vov::event::UserPrompt{text(texts, "tool-request")});
    // The tool's start and its result carry the same two strings, so that they belong to one call;
    // the result must come after the start.
    reply(state,
          {chat::event::Started{std::string(kDemoModel)}, chat::event::ToolCallStarted{"demo_read", "read_abc"},
           chat::event::ToolResult{"demo_read", "read_abc", text(texts, "tool-result"), true},
           chat::event::TextDelta{text(texts, "tool-answer")}, chat::event::Finished{1, chat::StopReason::Completed}});
    state.apply_event(vov::event::UserPrompt{text(texts, "follow-up")});
    reply(state,
          {chat::event::Started{std::string(kDemoModel)}, chat::event::TextDelta{text(texts, "follow-up-answer")},
           chat::event::Finished{1, chat::StopReason::Completed}});
}

}  // namespace

void seed_demo_chat(vov::VovidarState& state, std::string_view choice) {
    if (choice.empty() || choice == "0" || choice == "wiring") {
        return;
    }
    // The choice is also the key of the scene in the asset, so a new scene needs both an entry
    // there and its name in this condition.
    if (choice == "store" || choice == "store-harmony" || choice == "store-review") {
        question_and_answer(state, choice);
        return;
    }
    // Any other value gets these two exchanges: "1" stops after them, "2" adds the streamed one
    // and "3" the one with the tool call.
    state.apply_event(vov::event::UserPrompt{"analyze this piece"});
    state.apply_event(vov::event::AssistantText{quova_app_views_chat::debug_chat_reply()});
    state.apply_event(vov::event::UserPrompt{"map the section"});
    state.apply_event(vov::event::AssistantText{text(scene_texts(), "map-the-section")});
    if (choice == "2") {
        streamed_exchange(state);
    }
    if (choice == "3") {
        tool_exchange(state);
    }
}

}  // namespace quova_app_frame
