#include "quova/app/playback/effect_hosting.h"

#include <string>
#include <utility>

#include "quova/app/playback/app_audio.h"
#include "quova/app/support/background_cleanup.h"

namespace quova_app_playback {

namespace fx = quova_audio::effect_graph;

void release_effects_detached(std::string name, std::unique_ptr<fx::RealtimeEffectGraph> graph,
                              std::shared_ptr<fx::EffectGraphControl> control) {
    // The job must be copyable; the graph rides in a shared holder released with it.
    auto holder = std::make_shared<DetachedEffects>(DetachedEffects{std::move(graph), std::move(control)});
    quova_app_support::background_cleanup::detach(std::move(name), [holder]() mutable { holder.reset(); });
}

base::Result<void, std::string> AppAudio::install_effect_graph(std::unique_ptr<fx::RealtimeEffectGraph> graph,
                                                               std::shared_ptr<fx::EffectGraphControl> control,
                                                               std::span<const std::uint8_t> frozen_flags) {
    if (!backend_) {
        release_effects_detached("quova-fx-unused", std::move(graph), std::move(control));
        return base::fail(std::string(kNoAudioOutputForEffects));
    }
    auto installed = backend_->install_effect_graph(std::move(graph), frozen_flags);
    if (!installed) {
        release_effects_detached("quova-fx-refused", std::move(installed.error().graph), std::move(control));
        return base::fail(std::move(installed.error().message));
    }
    if (*installed != nullptr) {
        release_effects_detached("quova-fx-orphan", std::move(*installed));
    }
    active_effects_ = ActiveEffects{std::make_shared<std::mutex>(), std::move(control)};
    return {};
}

std::optional<DetachedEffects> AppAudio::take_effect_graph() {
    if (!backend_) {
        return std::nullopt;
    }
    std::unique_ptr<fx::RealtimeEffectGraph> graph = backend_->take_effect_graph();
    if (graph == nullptr) {
        return std::nullopt;
    }
    std::optional<ActiveEffects> active = std::exchange(active_effects_, std::nullopt);
    if (!active || !active->control) {
        return std::nullopt;  // the graph is released here
    }
    return DetachedEffects{std::move(graph), std::move(active->control)};
}

}  // namespace quova_app_playback
