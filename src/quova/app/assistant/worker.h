// The assistant's requests run on a worker thread of their own, named "quova-vovidar", which owns copies of all
// it needs and reports back only through the event channel; the UI thread drains it once per frame.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "quova/app/assistant/abc_tool_host.h"
#include "quova/app/assistant/channel_sink.h"
#include "quova/app/assistant/conversation.h"
#include "quova/llm/chat/events.h"

namespace quova_app_assistant {

/// The images of one transcript message: those still held, and how many more it once had.
struct MessageImages {
    std::vector<SentImage> images;
    std::uint64_t earlier = 0;
};

/// The messages of a transcript, every role kept, in order.
[[nodiscard]] std::vector<VovidarMessage> transcript_messages(const std::vector<VovidarEntry>& entries);
/// One `MessageImages` per message of the transcript, in the same order.
[[nodiscard]] std::vector<MessageImages> transcript_images(const std::vector<VovidarEntry>& entries);

/// A request with one message turn per message (role and text), no tools and the default context.
[[nodiscard]] quova_llm::chat::ChatRequest chat_request_from_messages(const std::vector<VovidarMessage>& messages);

/// Gives the latest user message its images when image input is on; every other user message that had images
/// says so in its text instead, so that an image is sent at most once. Turns before `skip` are left alone.
void attach_message_images(std::vector<quova_llm::chat::ChatTurn>& turns, std::size_t skip,
                           const std::vector<MessageImages>& images, bool image_input);

/// A request whose first turn gives the model the ABC source and how instruments and staves are written, with
/// the source tools on offer.
[[nodiscard]] quova_llm::chat::ChatRequest tool_chat_request(const std::vector<VovidarMessage>& messages,
                                                             std::string_view source, std::uint64_t revision);

/// Ends a tool turn: reports the failure or the cancellation, or hands over the working copy as the pending
/// change. Nothing the model edited is delivered when the turn failed or was cancelled.
void finish_tool_turn(const base::Result<std::uint64_t, quova_llm::chat::LlmError>& result, AbcToolHost host,
                      ChannelSink& sink);

/// What one conversation turn needs, all owned by its worker.
struct ToolSessionInputs {
    std::shared_ptr<const quova_llm::chat::ChatBackend> backend;
    std::shared_ptr<const std::vector<VovidarEntry>> entries;  // ends with the new prompt and its images
    std::shared_ptr<const std::string> source;                 // absent when the score is kept as MusicXML
    std::uint64_t revision = 0;
    std::optional<std::string> note;  // the outcome note, taken just before the turn
    quova_llm::chat::ComposerContext context;
    bool web_search = false;
    bool image_input = false;
    CancelFlag cancel;
    /// Answers propose_wiring when wiring proposals are offered in this conversation.
    std::unique_ptr<WiringTool> wiring;
};

/// A full conversation turn: with the source tools when the score is editable ABC, as a plain chat otherwise.
[[nodiscard]] EventReceiver spawn_shared_worker_wired(ToolSessionInputs inputs);

/// A one-shot chat without tools (the connection test): streams the request's reply into the returned channel.
[[nodiscard]] EventReceiver spawn_worker(std::shared_ptr<const quova_llm::chat::ChatBackend> backend,
                                         quova_llm::chat::ChatRequest request, CancelFlag cancel);

}  // namespace quova_app_assistant
