// The Effects window's actions on the application: add, remove, move and bypass a slot of a part's or the master
// chain, open a slot's editor, and retry the effects. An edit waits behind the effect guard, changes the shell's
// chains on a copy, and keeps the chains before it to come back when the new graph cannot play.
#pragma once

#include <cstdint>
#include <variant>

#include "quova/app/control/effects/effects_runtime.h"
#include "quova/app/shell/effect_action.h"

namespace quova_app_control_effects {

inline constexpr std::string_view kUnfreezeBeforeEditor =
    "Wait for the part to unfreeze before opening its effect editor.";
inline constexpr std::string_view kEffectNotReady = "The effect is not ready. Retry effects to prepare it.";
inline constexpr std::string_view kSharedInstrumentEffects =
    "Convert this shared instrument to dedicated parts before adding part effects.";

/// The Effects window's request, as the shell carries it to the application.
using quova_app_shell::EffectAction;
using Add = quova_app_shell::effect::Insert;
using Remove = quova_app_shell::effect::Remove;
using Move = quova_app_shell::effect::Move;
using SetBypass = quova_app_shell::effect::SetBypass;
using OpenEditor = quova_app_shell::effect::OpenEditor;
using Retry = quova_app_shell::effect::Retry;

void apply_effect_action(EffectsRuntime& runtime, EffectsHost& host, EffectAction action);

}  // namespace quova_app_control_effects
