// The master and part effect chains as the coordinator hosts them: one prepared graph installed into the
// real-time engine with its control kept beside it, taken back out before anything replaces the engine. A graph
// that will not play, or that is displaced, is released on a named detached thread, never on the UI thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "quova/audio/effect_graph.h"

namespace quova_app_playback {

/// The control side of the installed graph.
struct ActiveEffects {
    std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
    std::shared_ptr<quova_audio::effect_graph::EffectGraphControl> control;
};

/// A graph taken out of the engine with its control; the two always travel together.
struct DetachedEffects {
    std::unique_ptr<quova_audio::effect_graph::RealtimeEffectGraph> graph;
    std::shared_ptr<quova_audio::effect_graph::EffectGraphControl> control;
};

inline constexpr std::string_view kNoAudioOutputForEffects = "No audio output is available.";

/// Releases a graph, and its control when given, on a detached thread of that name.
void release_effects_detached(std::string name, std::unique_ptr<quova_audio::effect_graph::RealtimeEffectGraph> graph,
                              std::shared_ptr<quova_audio::effect_graph::EffectGraphControl> control = nullptr);

}  // namespace quova_app_playback
