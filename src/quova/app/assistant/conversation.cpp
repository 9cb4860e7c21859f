/*
 * Builds conversations by wrapping the title and transcript in fresh shared pointers; an empty one
 * goes through restored with the same time for both stamps.
 */
#include "quova/app/assistant/conversation.h"

namespace quova_app_assistant {

VovidarConversation VovidarConversation::empty(std::uint64_t id, std::uint64_t now) {
    return restored(id, "New chat", now, now, {});
}

VovidarConversation VovidarConversation::restored(std::uint64_t id, std::string title, std::uint64_t created_at,
                                                  std::uint64_t updated_at, std::vector<VovidarEntry> entries) {
    // Allocating a const vector here would make the later const_cast in writable undefined
    // behaviour.
    return VovidarConversation{std::make_shared<const std::string>(std::move(title)),
                               std::make_shared<std::vector<VovidarEntry>>(std::move(entries)), id, created_at,
                               updated_at};
}

}  // namespace quova_app_assistant
