// The application's effect operations: the effect runtime with the effect plug-ins the catalog verified, the
// frame's effect step, and the application as the effect operations reach it.
#pragma once

#include <memory>
#include <vector>

#include "quova/app/catalog/instrument_info.h"
#include "quova/app/control/effects/effect_actions.h"
#include "quova/app/frame/native_app.h"

namespace quova_app_frame {

struct EffectsState {
    quova_app_control_effects::EffectsRuntime runtime;
    /// The effect classes of the plug-in catalog, which a slot must be among to be prepared.
    std::vector<quova_app_catalog::EffectInfo> catalog;
    /// The catalog was read again after the first completed plug-in scan.
    bool catalog_after_scan = false;
    /// The application as the effect operations see it; made on first use.
    std::unique_ptr<quova_app_control_effects::EffectsHost> host;
};

/// The effect state with the effect classes of vst3-catalog.json (none without one).
[[nodiscard]] std::unique_ptr<EffectsState> make_effects_state();

/// The application as the effect operations reach it; lives as long as the application.
[[nodiscard]] quova_app_control_effects::EffectsHost& effects_host(NativeApp& app);

/// The frame's effect step, after the playback refresh: the answer of a running effect operation, then the queued
/// operation, the running graph's health or the preparation the chains call for.
void tick_effect_operations(NativeApp& app);

/// An action of the Effects window.
void apply_effect_action(NativeApp& app, quova_app_control_effects::EffectAction action);

}  // namespace quova_app_frame
