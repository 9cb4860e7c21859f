// The Effects window's actions on the application: add, remove, move and bypass a slot of a part's or the master
// chain, open a slot's editor, and retry the effects. An edit waits behind the effect guard, changes the shell's
// chains on a copy, and keeps the chains before it to come back when the new graph cannot play.
#pragma once

#include <cstdint>
#include <variant>

#include "quova/app/control/effects/effects_runtime.h"

namespace quova_app_control_effects {

inline constexpr std::string_view kUnfreezeBeforeEditor =
    "Wait for the part to unfreeze before opening its effect editor.";
inline constexpr std::string_view kEffectNotReady = "The effect is not ready. Retry effects to prepare it.";
inline constexpr std::string_view kSharedInstrumentEffects =
    "Convert this shared instrument to dedicated parts before adding part effects.";

struct Add {
    quova_app_shell::EffectTarget target;
    quova_audio::fx::EffectSlot slot;
};
struct Remove {
    quova_app_shell::EffectTarget target;
    std::uint64_t slot_id = 0;
};
struct Move {
    quova_app_shell::EffectTarget target;
    std::uint64_t slot_id = 0;
    bool up = false;
};
struct SetBypass {
    quova_app_shell::EffectTarget target;
    std::uint64_t slot_id = 0;
    bool bypass = false;
};
struct OpenEditor {
    std::uint64_t slot_id = 0;
};
struct Retry {};
using EffectAction = std::variant<Add, Remove, Move, SetBypass, OpenEditor, Retry>;

void apply_effect_action(EffectsRuntime& runtime, EffectsHost& host, EffectAction action);

}  // namespace quova_app_control_effects
