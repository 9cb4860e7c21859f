// The document's effects in the shell: the whole graph is checked and replaced at once, slot identities are
// handed out once and never again, and the four edits of the Effects window work on one chain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "base/result.h"
#include "quova/app/shell/state.h"
#include "quova/audio/fx.h"

namespace quova_app_shell {

inline constexpr std::string_view kEffectIdsExhausted = "Effect slot identities exhausted.";
inline constexpr std::string_view kEffectPartGone = "The part no longer exists.";

/// The chain an edit works on: the master chain, or a part's.
struct EffectChainTarget {
    enum class Kind : std::uint8_t { Master, Part };
    Kind kind = Kind::Master;
    std::size_t part = 0;
};

struct AddEffect {
    quova_audio::fx::EffectSlot slot;
};
struct RemoveEffect {
    std::uint64_t id = 0;
};
struct MoveEffect {
    enum class Direction : std::uint8_t { Earlier, Later };
    std::uint64_t id = 0;
    Direction direction = Direction::Earlier;
};
struct BypassEffect {
    std::uint64_t id = 0;
    bool bypass = false;
};
using EffectEdit = std::variant<AddEffect, RemoveEffect, MoveEffect, BypassEffect>;

/// Validates the graph, keeps the identity counter above every slot in it, and replaces the shared graph only
/// when it differs; the error is the text the Effects window shows.
[[nodiscard]] base::Result<void, std::string> install_effects(ShellState& shell,
                                                              quova_audio::fx::EffectGraphConfig graph);
[[nodiscard]] base::Result<std::uint64_t, std::string> allocate_effect_id(ShellState& shell);
/// One edit of one chain, installed as a whole new graph; an edit naming a slot the chain lacks changes nothing.
[[nodiscard]] base::Result<void, std::string> edit_effects(ShellState& shell, EffectChainTarget target,
                                                           const EffectEdit& edit);

}  // namespace quova_app_shell
