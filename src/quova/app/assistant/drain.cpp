/*
 * Folds queued worker events into the state up to the frame's limit, pricing usage before each
 * fold, and ends the request once the channel is disconnected.
 */
#include "quova/app/assistant/drain.h"

#include "quova/app/assistant/spend.h"

namespace quova_app_assistant {

bool drain_vovidar_events(VovidarState& state, std::optional<EventReceiver>& receiver,
                          const quova_llm::config::VovidarConfig& config, quova_llm::config::BackendKind search_kind,
                          const std::function<void(VovidarState&)>& after_finished) {
    if (!receiver) {
        return false;
    }
    bool folded = false;
    for (std::size_t i = 0; i < kEventsPerFrame; ++i) {
        auto event = receiver->try_receive();
        if (!event) {
            break;
        }
        // Determined before apply_event takes the event by move, yet acted on afterwards, so that
        // after_finished sees the folded state.
        bool finished = false;
        if (const auto* backend = std::get_if<event::Backend>(&*event)) {
            finished = std::holds_alternative<quova_llm::chat::event::Finished>(backend->event);
            if (const auto* usage = std::get_if<quova_llm::chat::event::Usage>(&backend->event)) {
                if (const auto price = usage_event_cost_usd(config, search_kind, *usage)) {
                    state.spent_micro_usd = add_spend(state.spent_micro_usd, *price);
                }
            }
        }
        state.apply_event(std::move(*event));
        if (finished && after_finished) {
            after_finished(state);
        }
        folded = true;
    }
    // This is false while events remain queued, so stopping at the frame limit keeps the receiver
    // for the next frame even if the worker has ended.
    if (receiver->disconnected()) {
        receiver.reset();
        state.end_request();
    }
    return folded;
}

}  // namespace quova_app_assistant
