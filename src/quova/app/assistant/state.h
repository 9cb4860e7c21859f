// Everything the application keeps about the assistant for the open document: the conversations and which one
// is shown, the reply that is streaming, the source change that waits to be applied, the outcomes not yet
// reported to the model, and the run's spend and usage. Lives on the UI thread and is changed only there.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "quova/app/assistant/conversation.h"
#include "quova/app/assistant/event.h"
#include "quova/app/assistant/outcome.h"
#include "quova/llm/prompt/teacher.h"

namespace quova_app_assistant {

namespace status {
struct Idle {
    friend bool operator==(const Idle&, const Idle&) = default;
};
/// A reply streams from `model` (the name the client reported when it started).
struct Streaming {
    std::string model;
    friend bool operator==(const Streaming&, const Streaming&) = default;
};
struct Failed {
    std::string message;
    friend bool operator==(const Failed&, const Failed&) = default;
};
}  // namespace status

using VovidarStatus = std::variant<status::Idle, status::Streaming, status::Failed>;

using ConversationList = std::vector<VovidarConversation>;

/// What a document switch takes out of the state, to be released off the UI thread.
struct TakenDocumentState {
    VovidarStatus status;
    std::optional<quova_llm::teacher::SourceChange> pending_change;
    std::optional<quova_llm::teacher::TeacherResponse> teacher;
    std::string reasoning;
    std::optional<std::string> partial_reply;
    std::optional<AppliedSourceChange> applied;
    std::optional<std::string> last_apply_error;
    std::shared_ptr<const ConversationList> conversations;
};

/// Seconds since the Unix epoch; 0 when the clock reads earlier.
[[nodiscard]] std::uint64_t unix_now();

struct VovidarState {
    /// A document holds at most this many conversations.
    static constexpr std::size_t kMaxConversations = 1000;
    /// Outcomes that wait for the next request, per conversation.
    static constexpr std::size_t kMaxUndeliveredPerConversation = 4;

    std::optional<std::uint64_t> spent_micro_usd;  // this run, millionths of a US dollar; never saved
    VovidarStatus status;
    std::optional<quova_llm::teacher::SourceChange> pending_change;
    std::optional<quova_llm::teacher::TeacherResponse> teacher;
    std::string reasoning;
    std::vector<std::pair<std::uint64_t, VovidarOutcome>> undelivered;  // (conversation id, outcome), oldest first
    std::vector<quova_llm::chat::WebSource> pending_sources;            // distinct by URL
    std::optional<std::string> partial_reply;                           // present, perhaps empty, while a reply streams
    std::optional<AppliedSourceChange> applied;
    std::optional<std::string> last_apply_error;
    /// The wiring the last turn proposed, until it is accepted, rejected or refused.
    std::optional<WiringProposal> wiring_proposal;
    std::optional<std::string> wiring_blocker;
    std::shared_ptr<const ConversationList> conversations = initial_conversations();
    std::uint64_t active_id = 1;
    std::uint64_t next_id = 2;
    std::uint64_t revision = 0;            // grows with every change the pane shows
    std::uint64_t persisted_revision = 0;  // grows with every change the session file stores
    std::uint64_t input_tokens = 0;
    std::uint64_t output_tokens = 0;
    std::uint64_t web_search_requests = 0;
    bool request_running = false;

    [[nodiscard]] bool streaming() const { return std::holds_alternative<status::Streaming>(status); }
    /// A reply streams, or a request was submitted and its worker has not ended yet (it may still be
    /// connecting): the conversation shown must not change, or the reply would land in another one.
    [[nodiscard]] bool busy() const { return streaming() || request_running; }
    /// The user submitted a request; it runs until `end_request`.
    void begin_request() { request_running = true; }
    /// The request's worker ended (its channel closed after the last event, whether the reply finished, was
    /// cancelled or failed) or its channel was dropped.
    void end_request() { request_running = false; }

    /// Folds one event into the active conversation and the state.
    void apply_event(VovidarEvent event);

    /// The conversation shown and continued: the one with `active_id`, else the first.
    [[nodiscard]] const VovidarConversation& active() const;
    [[nodiscard]] const std::vector<VovidarEntry>& entries() const;
    [[nodiscard]] std::vector<VovidarEntry>& active_entries_mut();

    /// Refused while a reply streams or when the document holds the most conversations it may.
    std::optional<std::uint64_t> new_conversation(std::uint64_t now = unix_now());
    bool delete_conversation(std::uint64_t id, std::uint64_t now = unix_now());
    /// Shows another existing conversation; refused while a reply streams.
    bool switch_conversation(std::uint64_t id);
    void restore_conversations(std::vector<VovidarConversation> stored, std::uint64_t stored_active_id);
    [[nodiscard]] TakenDocumentState take_document_state();
    /// Forgets everything that belongs to the reply in progress.
    void reset_transient_state();

    void push_running_tool_chip(std::string id, std::string name);
    void resolve_running_tool_chips(const std::string& text);
    void flush_partial_assistant();
    void flush_partial_assistant_keep_streaming();
    void land_pending_sources();

    /// Records an outcome in the active conversation's transcript and queue; false when nothing changed.
    bool record_outcome(const VovidarOutcome& outcome);
    /// Records an outcome in the conversation that made it, also when another one is shown.
    void record_outcome_in(std::uint64_t id, const VovidarOutcome& outcome);
    void queue_undelivered(const VovidarOutcome& outcome);
    /// The note that opens the next request, made from the active conversation's queued outcomes.
    [[nodiscard]] std::optional<std::string> take_outcome_note(std::uint64_t current_revision);
    bool fail_pending_change(NotAppliedReason reason, const std::string& text);
    void mark_rolled_back(std::uint64_t revision);

  private:
    static std::shared_ptr<const ConversationList> initial_conversations();
    [[nodiscard]] VovidarConversation* find(std::uint64_t id);
    [[nodiscard]] VovidarConversation& active_mut();
    /// After a change the pane shows and the session stores: both revisions grow and the conversation's time
    /// moves to now.
    void touch();
    void record_chat_switched();
};

}  // namespace quova_app_assistant
