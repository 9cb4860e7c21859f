// What changes the assistant's transcript while a request runs: the streamed events a worker forwards from the
// chat client, and the events the application produces itself when the user sends a message or a source change
// applies, fails or is rolled back. Each is folded into the state with `VovidarState::apply_event`.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quova/app/assistant/conversation.h"
#include "quova/app/assistant/outcome.h"
#include "quova/app/assistant/wiring_outcome.h"
#include "quova/llm/chat/events.h"
#include "quova/llm/prompt/teacher.h"

namespace quova_app_assistant {

/// The last applied assistant change, kept so that it can be rolled back.
struct AppliedSourceChange {
    std::string previous_source;
    std::string applied_source;
    std::string summary;
    std::uint64_t revision = 0;  // the source revision the change became
};

namespace event {
/// A stream event of the chat client, or a failure the worker reports itself.
struct Backend {
    quova_llm::chat::ChatEvent event;
};
/// The user sent a message.
struct UserPrompt {
    std::string text;
};
/// The images sent with the message just prompted.
struct Images {
    std::shared_ptr<const std::vector<SentImage>> images;
};
/// A message the application writes as the assistant (a budget refusal, a demonstration).
struct AssistantText {
    std::string text;
};
struct TeacherReply {
    quova_llm::teacher::TeacherResponse response;
};
/// A rollback that could not re-apply.
struct ApplyFailed {
    std::string text;
};
struct ApplyRefused {
    std::string text;
    NotAppliedReason reason = NotAppliedReason::Other;
};
/// The change a tool session made to the working copy, to be applied by the application.
struct SourceEdited {
    quova_llm::teacher::SourceChange change;
};
struct ChangeApplied {
    AppliedSourceChange applied;
};
/// The user kept the applied change: it can no longer be rolled back through the assistant.
struct ForgetAppliedChange {};
struct ChangeRolledBack {};
struct Outcome {
    VovidarOutcome outcome;
};
/// The wiring a turn proposed, waiting for the musician; it replaces any earlier one.
struct WiringProposed {
    WiringProposal proposal;
};
/// The waiting proposal was accepted, rejected or refused.
struct WiringClosed {};
}  // namespace event

using VovidarEvent = std::variant<event::Backend, event::UserPrompt, event::Images, event::AssistantText,
                                  event::TeacherReply, event::ApplyFailed, event::ApplyRefused, event::SourceEdited,
                                  event::ChangeApplied, event::ForgetAppliedChange, event::ChangeRolledBack,
                                  event::Outcome, event::WiringProposed, event::WiringClosed>;

/// The title a conversation takes from the user's first message: its words joined by single spaces, cut to 47
/// characters and "…" when longer than 48, "New chat" when there are none.
[[nodiscard]] std::string conversation_title(std::string_view text);

}  // namespace quova_app_assistant
