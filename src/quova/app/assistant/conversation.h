// The assistant's conversations as the document keeps them: a title, timestamps and a transcript whose
// messages (with the number of images they carried) are saved with the session.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quova_app_assistant {

enum class ChatRole : std::uint8_t { System, User, Assistant };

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

/// A tool call of the reply in progress; kept in memory only.
struct ToolRun {
    std::string id;
    std::string name;
    std::string detail;          // "running…", the result preview, or why it stopped
    std::optional<bool> result;  // open while running
};

struct Images {
    std::shared_ptr<const std::vector<SentImage>> images;
};
/// The number of images a restored message had.
struct ImageCount {
    std::uint64_t count = 0;
};

using VovidarEntry = std::variant<VovidarMessage, ToolRun, Images, ImageCount>;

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

}  // namespace quova_app_assistant
