// The assistant's requests run on a worker thread of their own, named "quova-vovidar", which owns copies of all
// it needs and reports back only through the event channel; the UI thread drains it once per frame.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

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

/// A one-shot chat without tools (the connection test): streams the request's reply into the returned channel.
[[nodiscard]] EventReceiver spawn_worker(std::shared_ptr<const quova_llm::chat::ChatBackend> backend,
                                         quova_llm::chat::ChatRequest request, CancelFlag cancel);

}  // namespace quova_app_assistant
