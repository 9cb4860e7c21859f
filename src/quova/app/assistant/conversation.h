// The assistant's conversations as the document keeps them: a title, timestamps and a transcript. Messages (with
// the number of images they carried) are saved with the session; tool runs, outcomes and sources live in memory.
//
// Transcripts and the conversation list are shared copy-on-write: a snapshot handed out never changes, and a
// change copies first while anyone else still holds the list.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quova/app/assistant/outcome.h"
#include "quova/llm/chat/events.h"

namespace quova_app_assistant {

using ChatRole = quova_llm::tools::ChatRole;

struct VovidarMessage {
    std::shared_ptr<const std::string> text;
    ChatRole role = ChatRole::User;
};

/// An image that went out with a user message; the session stores only how many there were.
struct SentImage {
    std::string media_type;  // "image/png" or "image/jpeg"
    std::shared_ptr<const std::vector<std::uint8_t>> data;
    std::uint64_t id = 0;  // content hash of the bytes
};

/// A tool call of the reply in progress.
struct ToolRun {
    std::string id;
    std::string name;
    std::string detail;          // "running…", the result preview, or why it stopped
    std::optional<bool> result;  // open while running
};

/// One outcome row.
struct Outcome {
    VovidarOutcome outcome;
};

struct Images {
    std::shared_ptr<const std::vector<SentImage>> images;
};
/// The number of images a restored message had.
struct ImageCount {
    std::uint64_t count = 0;
};

/// The citations of one reply.
struct Sources {
    std::shared_ptr<const std::vector<quova_llm::chat::WebSource>> sources;
};

using VovidarEntry = std::variant<VovidarMessage, ToolRun, Outcome, Images, ImageCount, Sources>;

struct VovidarConversation {
    std::shared_ptr<const std::string> title;
    std::shared_ptr<const std::vector<VovidarEntry>> entries;
    std::uint64_t id = 0;          // unique, never 0
    std::uint64_t created_at = 0;  // Unix seconds
    std::uint64_t updated_at = 0;

    /// "New chat", no entries, both times `now`.
    [[nodiscard]] static VovidarConversation empty(std::uint64_t id, std::uint64_t now);
    [[nodiscard]] static VovidarConversation restored(std::uint64_t id, std::string title, std::uint64_t created_at,
                                                      std::uint64_t updated_at, std::vector<VovidarEntry> entries);
};

/// The value behind a shared list, made this holder's own first when anyone else holds it too.
template <class T>
[[nodiscard]] T& writable(std::shared_ptr<const T>& shared) {
    if (!shared || shared.use_count() != 1) {
        shared = std::make_shared<T>(shared ? *shared : T{});
    }
    // Every list is made as a non-const `T` (here and in `restored`), so writing through it is sound.
    return const_cast<T&>(*shared);
}

}  // namespace quova_app_assistant
