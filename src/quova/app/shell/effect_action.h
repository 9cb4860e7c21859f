// The Effects window's one request of a frame: insert, remove, move or bypass a slot of a chain, open a slot's
// plug-in editor, or run the last failed change of the effects again. The application applies it after the frame.
#pragma once

#include <cstdint>
#include <variant>

#include "quova/app/shell/state.h"
#include "quova/audio/fx.h"

namespace quova_app_shell {

namespace effect {

struct Insert {
    EffectTarget target;
    /// Complete but for its identity, which the application gives it.
    quova_audio::fx::EffectSlot slot;
    bool operator==(const Insert&) const = default;
};
struct Remove {
    EffectTarget target;
    std::uint64_t slot_id = 0;
    bool operator==(const Remove&) const = default;
};
struct Move {
    EffectTarget target;
    std::uint64_t slot_id = 0;
    /// One place towards the top of the chain; otherwise one place down.
    bool up = false;
    bool operator==(const Move&) const = default;
};
struct SetBypass {
    EffectTarget target;
    std::uint64_t slot_id = 0;
    bool bypass = false;
    bool operator==(const SetBypass&) const = default;
};
struct OpenEditor {
    std::uint64_t slot_id = 0;
    bool operator==(const OpenEditor&) const = default;
};
struct Retry {
    bool operator==(const Retry&) const = default;
};

}  // namespace effect

/// The slot rows write the first five; Retry comes from the window itself.
using EffectAction =
    std::variant<effect::Insert, effect::Remove, effect::Move, effect::SetBypass, effect::OpenEditor, effect::Retry>;

}  // namespace quova_app_shell
