// The UI thread's side of a running request: once per frame it takes what the worker reported, prices usage
// against the run's spend and folds each event into the state.
#pragma once

#include <functional>
#include <optional>

#include "quova/app/assistant/event_channel.h"
#include "quova/app/assistant/state.h"
#include "quova/llm/config/config.h"

namespace quova_app_assistant {

/// Events folded per frame at most, so that a waiting worker is released within a frame.
inline constexpr std::size_t kEventsPerFrame = 64;

/// Folds up to `kEventsPerFrame` events of the running request. When its worker has ended and everything it
/// sent is folded, the channel is dropped and the request no longer holds the conversation. `search_kind` is the
/// backend the request was started with. `after_finished` runs once a reply's end has been folded. True when
/// anything was folded.
bool drain_vovidar_events(VovidarState& state, std::optional<EventReceiver>& receiver,
                          const quova_llm::config::VovidarConfig& config, quova_llm::config::BackendKind search_kind,
                          const std::function<void(VovidarState&)>& after_finished = {});

}  // namespace quova_app_assistant
