/*
 * Moves an effect graph into and out of the audio backend together with its control. Installing
 * reads the status from the control before the graph is handed over, and records the two as active
 * only once the backend has accepted. Taking the graph out clears that record and returns both
 * halves, which a capture can then close. During an install, a graph that is refused, displaced or
 * lacks a control or backend goes to a detached cleanup job.
 */
#include "quova/app/playback/effect_hosting.h"

#include <string>
#include <utility>

#include "quova/app/playback/app_audio.h"
#include "quova/app/support/background_cleanup.h"

namespace quova_app_playback {

namespace fx = quova_audio::effect_graph;

base::Result<quova_audio::fx::EffectGraphConfig, quova_audio::fx::FxError> DetachedEffects::capture() && {
    std::optional<fx::EffectGraphControl> taken;
    if (control) {
        const std::lock_guard lock(control->mutex);
        // The exchange leaves the shared value empty, so a second holder that tries to capture
        // gets the already-retired error instead of the same control twice.
        taken = std::exchange(control->control, std::nullopt);
    }
    control.reset();
    if (!taken) {
        graph.reset();
        return base::fail(quova_audio::fx::FxError{std::string(kControlAlreadyRetired)});
    }
    return fx::EffectGraphControl::capture_state(std::move(*taken), std::move(graph));
}

std::shared_ptr<SharedEffectControl> share_effect_control(fx::EffectGraphControl control) {
    // The struct holds a mutex and cannot be moved, so it is created in place and the control is
    // moved into it.
    auto shared = std::make_shared<SharedEffectControl>();
    shared->control.emplace(std::move(control));
    return shared;
}

void release_effects_detached(std::string name, std::unique_ptr<fx::RealtimeEffectGraph> graph,
                              std::shared_ptr<SharedEffectControl> control) {
    // The job must be copyable; the graph rides in a shared holder released with it.
    auto holder = std::make_shared<DetachedEffects>(DetachedEffects{std::move(graph), std::move(control)});
    quova_app_support::background_cleanup::detach(std::move(name), [holder]() mutable {
        // Without a control there is nothing to capture, and the reset below simply lets go of the
        // graph inside the job.
        if (holder->control) {
            (void)std::move(*holder).capture();
        }
        holder.reset();
    });
}

base::Result<void, std::string> AppAudio::install_effect_graph(std::unique_ptr<fx::RealtimeEffectGraph> graph,
                                                               std::shared_ptr<SharedEffectControl> control,
                                                               std::span<const std::uint8_t> frozen_flags) {
    if (!backend_ || !control || !control->control) {
        release_effects_detached("quova-fx-unused", std::move(graph), std::move(control));
        return base::fail(std::string(kNoAudioOutputForEffects));
    }
    // Freshly shared: nothing else holds the control yet.
    auto status = control->control->status();
    auto installed = backend_->install_effect_graph(std::move(graph), frozen_flags);
    if (!installed) {
        // The error carries the graph back, so it can be released together with its control.
        release_effects_detached("quova-fx-refused", std::move(installed.error().graph), std::move(control));
        return base::fail(std::move(installed.error().message));
    }
    if (*installed != nullptr) {
        release_effects_detached("quova-fx-orphan", std::move(*installed));
    }
    active_effects_ = ActiveEffects{std::move(control), std::move(status)};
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
    // The record is cleared before it is checked, so it cannot outlive the graph that has just
    // left the backend.
    std::optional<ActiveEffects> active = std::exchange(active_effects_, std::nullopt);
    if (!active || !active->control) {
        return std::nullopt;  // the graph is released here
    }
    return DetachedEffects{std::move(graph), std::move(active->control)};
}

}  // namespace quova_app_playback
