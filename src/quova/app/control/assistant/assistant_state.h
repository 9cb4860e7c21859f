// The application's side of the assistant: the open document's assistant state, the request that runs and its
// channel, the active settings with the backend they resolve to, the key store, and the source change operation
// that waits for the audio engine. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quova/app/assistant/channel_sink.h"
#include "quova/app/assistant/event_channel.h"
#include "quova/app/assistant/score_edit_wiring.h"
#include "quova/app/assistant/state.h"
#include "quova/app/racks/part_map/part_map.h"
#include "quova/llm/chat/events.h"
#include "quova/llm/config/api_key_store.h"
#include "quova/llm/config/config.h"

namespace quova_app_control::assistant {

/// The assistant operation that had to wait for the audio engine; the frame loop runs it once that is idle.
enum class WaitingOperation : std::uint8_t { Nothing, Apply, Rollback };

struct StartUp;

/// An accepted wiring proposal whose bank operations were queued: what the parts looked like when it was
/// accepted and what it was to change, so that once the queue has run dry the conversation that made it is told
/// what really landed.
struct ProposalWatch {
    quova_app_racks_part_map::PartMap part_map;
    std::vector<quova_app_assistant::ProposedChange> changes;
    /// The file notice as it read when the proposal was accepted; a later notice explains a refusal.
    std::optional<std::string> notice;
    std::uint64_t conversation = 0;
};

struct AssistantState {
    quova_app_assistant::VovidarState vovidar;
    /// The running request's channel; none once its worker ended and everything it sent was folded.
    std::optional<quova_app_assistant::EventReceiver> receiver;
    /// Replaced by a fresh flag for every request.
    quova_app_assistant::CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);

    quova_llm::config::VovidarConfig config;
    std::shared_ptr<const quova_llm::chat::ChatBackend> backend;
    quova_llm::config::BackendKind backend_kind = quova_llm::config::BackendKind::Mock;
    /// Why the configured backend is not the one in use, or what is missing to use one.
    std::optional<std::string> backend_problem;
    /// The backend the running request was started with: its searches are priced by it.
    quova_llm::config::BackendKind request_kind = quova_llm::config::BackendKind::Mock;
    /// "mock-local" or the model the running request asked for.
    std::string request_model;
    /// The settings page's status line.
    std::optional<std::string> settings_status;
    /// The running request is the settings page's connection test: how it ended is told on that page.
    bool testing_connection = false;

    /// None until the start-up has opened the desktop's keyring (or settled for memory).
    std::unique_ptr<quova_llm::config::ApiKeyStore> keys;
    std::shared_ptr<StartUp> start_up;

    WaitingOperation waiting = WaitingOperation::Nothing;
    std::optional<ProposalWatch> proposal_watch;
    /// One record per applied assistant score edit, until its wiring effects are reported.
    std::vector<quova_app_assistant::PendingScoreEditDiff> score_edit_diffs;
    /// The message the pane's composer holds.
    std::string composer;
    /// Grows when the pane should forget its scroll and edits for a new, switched or deleted conversation.
    std::uint64_t pane_reset = 0;

    /// The assistant's own window while it is detached from the main one; made and drawn by the frame.
    class DetachedWindow {
      public:
        virtual ~DetachedWindow() = default;
    };
    std::unique_ptr<DetachedWindow> detached_window;

    AssistantState();
    ~AssistantState();
    AssistantState(const AssistantState&) = delete;
    AssistantState& operator=(const AssistantState&) = delete;

    /// A request is running: submitted and its worker not yet ended.
    [[nodiscard]] bool request_running() const { return receiver.has_value(); }
    /// Raises the running request's cancel flag.
    void cancel_request() const { cancel->store(true, std::memory_order_relaxed); }
};

}  // namespace quova_app_control::assistant
