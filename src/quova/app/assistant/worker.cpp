#include "quova/app/assistant/worker.h"

#include <string>

#include "base/thread.h"
#include "quova/llm/tools/tool_loop.h"

namespace quova_app_assistant {

namespace {

namespace chat = quova_llm::chat;

constexpr std::string_view kWorkerThread = "quova-vovidar";
constexpr std::string_view kEarlierImages = "[{} image(s) were attached to this message earlier — not re-sent]";
constexpr std::string_view kImagesOff = "[{} image(s) attached, but image input is off — not sent]";

std::string filled(std::string_view pattern, std::uint64_t count) {
    std::string text(pattern);
    text.replace(text.find("{}"), 2, std::to_string(count));
    return text;
}

}  // namespace

std::vector<VovidarMessage> transcript_messages(const std::vector<VovidarEntry>& entries) {
    std::vector<VovidarMessage> messages;
    for (const VovidarEntry& entry : entries) {
        if (const auto* message = std::get_if<VovidarMessage>(&entry)) {
            messages.push_back(*message);
        }
    }
    return messages;
}

std::vector<MessageImages> transcript_images(const std::vector<VovidarEntry>& entries) {
    std::vector<MessageImages> out;
    for (const VovidarEntry& entry : entries) {
        if (std::holds_alternative<VovidarMessage>(entry)) {
            out.emplace_back();
        } else if (out.empty()) {
            continue;  // images before the first message belong to none
        } else if (const auto* images = std::get_if<Images>(&entry); images != nullptr && images->images) {
            out.back().images.insert(out.back().images.end(), images->images->begin(), images->images->end());
        } else if (const auto* count = std::get_if<ImageCount>(&entry)) {
            out.back().earlier += count->count;
        }
    }
    return out;
}

chat::ChatRequest chat_request_from_messages(const std::vector<VovidarMessage>& messages) {
    chat::ChatRequest request;
    request.turns.reserve(messages.size());
    for (const VovidarMessage& message : messages) {
        request.turns.emplace_back(chat::ChatMessage{message.role, message.text ? *message.text : std::string(), {}});
    }
    return request;
}

void attach_message_images(std::vector<chat::ChatTurn>& turns, std::size_t skip,
                           const std::vector<MessageImages>& images, bool image_input) {
    const auto is_user = [](const chat::ChatTurn& turn) {
        const auto* message = std::get_if<chat::ChatMessage>(&turn);
        return message != nullptr && message->role == chat::ChatRole::User;
    };
    std::optional<std::size_t> latest;
    for (std::size_t i = turns.size(); i-- > skip;) {
        if (is_user(turns[i])) {
            latest = i;
            break;
        }
    }
    for (std::size_t i = skip, k = 0; i < turns.size() && k < images.size(); ++i, ++k) {
        if (!is_user(turns[i])) {
            continue;
        }
        auto& message = std::get<chat::ChatMessage>(turns[i]);
        const MessageImages& attached = images[k];
        const bool is_latest = latest == i;
        if (image_input && is_latest && !attached.images.empty()) {
            for (const SentImage& image : attached.images) {
                message.images.push_back(chat::ImageInput{image.media_type, image.data});
            }
            continue;
        }
        const std::uint64_t n = attached.images.size() + attached.earlier;
        if (n == 0) {
            continue;
        }
        if (!message.text.empty()) {
            message.text += "\n\n";
        }
        message.text += filled(is_latest ? kImagesOff : kEarlierImages, n);
    }
}

EventReceiver spawn_worker(std::shared_ptr<const chat::ChatBackend> backend, chat::ChatRequest request,
                           CancelFlag cancel) {
    EventChannel channel = EventChannel::make();
    EventSender sender = channel.sender;
    auto started = base::spawn_detached(
        std::string(kWorkerThread), [backend = std::move(backend), request = std::move(request),
                                     sender = std::move(channel.sender), cancel = std::move(cancel)]() mutable {
            ChannelSink sink(std::move(sender), std::move(cancel));
            auto streamed = backend->stream_chat(std::move(request), sink);
            if (streamed) {
                (void)sink.flush_pending();
            } else {
                (void)sink.send_boundary(event::Backend{chat::event::Failed{streamed.error().message}});
            }
        });
    if (!started) {
        VovidarEvent failed =
            event::Backend{chat::event::Failed{"could not start Vovidar worker: " + started.error().message()}};
        (void)sender.try_send(failed);
    }
    return std::move(channel.receiver);
}

}  // namespace quova_app_assistant
