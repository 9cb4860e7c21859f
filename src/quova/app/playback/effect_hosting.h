// The master and part effect chains as the coordinator hosts them: one prepared graph installed into the
// real-time engine with its control kept beside it, taken back out before anything replaces the engine. A graph
// that will not play, or that is displaced, is released on a named detached thread, never on the UI thread.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "quova/audio/effect_graph.h"
#include "quova/audio/fx.h"

namespace quova_app_playback {

/// The UI side of the running effect graph, shared by the coordinator, the editor pump, an editor being opened
/// and a detached graph; empty once the control has been handed back or retired.
struct SharedEffectControl {
    std::mutex mutex;
    std::optional<quova_audio::effect_graph::EffectGraphControl> control;
};

/// The control side of the installed graph, with the status it shares with the engine's graph.
struct ActiveEffects {
    std::shared_ptr<SharedEffectControl> control;
    quova_audio::effect_graph::EffectGraphStatus status;
};

inline constexpr std::string_view kControlAlreadyRetired = "Effect control ownership was already retired.";

/// A graph taken out of the engine with its control; the two always travel together.
struct DetachedEffects {
    std::unique_ptr<quova_audio::effect_graph::RealtimeEffectGraph> graph;
    std::shared_ptr<SharedEffectControl> control;

    /// Takes the control out of the shared value (a pump serving it stops at its next pass), stops every worker
    /// and gives the chains with each slot's current state. The mutex is held only to take the control out.
    [[nodiscard]] base::Result<quova_audio::fx::EffectGraphConfig, quova_audio::fx::FxError> capture() &&;
};

/// A shared value holding a freshly prepared control.
[[nodiscard]] std::shared_ptr<SharedEffectControl> share_effect_control(
    quova_audio::effect_graph::EffectGraphControl control);

inline constexpr std::string_view kNoAudioOutputForEffects = "No audio output is available.";

/// Releases a graph on a detached thread of that name; with its control, the workers are first closed in order
/// by a capture whose result is dropped.
void release_effects_detached(std::string name, std::unique_ptr<quova_audio::effect_graph::RealtimeEffectGraph> graph,
                              std::shared_ptr<SharedEffectControl> control = nullptr);

}  // namespace quova_app_playback
