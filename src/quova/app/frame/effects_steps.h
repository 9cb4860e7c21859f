// The application's effect operations: the effect runtime with the effect plug-ins the catalog verified, the
// frame's effect step, and the application as the effect operations reach it.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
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

/// The effect guard for an operation of the application (a save, an export, a source edit): it runs now
/// (Proceed) when no live effect graph is installed and no effect operation runs, else it runs once the live
/// states are captured into the shell (Deferred) or was refused because another operation already waits
/// (Dropped). A save names its destination, which goes to the save's retry slot when the capture fails.
[[nodiscard]] quova_app_control_effects::EffectGuard capture_effects_before(
    NativeApp& app, std::function<void(NativeApp&)> then,
    std::optional<std::filesystem::path> save_target = std::nullopt);

/// An action of the Effects window.
void apply_effect_action(NativeApp& app, quova_app_control_effects::EffectAction action);

}  // namespace quova_app_frame
