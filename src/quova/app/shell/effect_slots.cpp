/*
 * Edits the effect graph by copying it, changing one chain of the copy and installing the result
 * as a new shared graph. Both edits and whole graphs pass through install_effects, which validates
 * before it touches the shell. The identity counter in the shell is shared with allocate_effect_id
 * and must stay above the slots in use.
 */
#include "quova/app/shell/effect_slots.h"

#include <algorithm>
#include <limits>

#include "base/overloaded.h"

namespace quova_app_shell {

namespace {

namespace fx = quova_audio::fx;

// Kept back as the mark of exhaustion: one more than this would wrap to 0 and identities would
// repeat.
constexpr std::uint64_t kLastId = std::numeric_limits<std::uint64_t>::max();

// Gives the end iterator when no slot has the id, so test it before use.
auto find_slot(fx::EffectChain& chain, std::uint64_t id) {
    return std::find_if(chain.begin(), chain.end(), [id](const fx::EffectSlot& s) { return s.id == id; });
}

void apply_edit(fx::EffectChain& chain, const EffectEdit& edit) {
    std::visit(
        base::overloaded{
            [&](const AddEffect& e) { chain.push_back(e.slot); },
            [&](const RemoveEffect& e) { std::erase_if(chain, [&](const fx::EffectSlot& s) { return s.id == e.id; }); },
            [&](const MoveEffect& e) {
                auto at = find_slot(chain, e.id);
                if (at == chain.end()) {
                    return;
                }
                // The first slot cannot move earlier, nor the last one later.
                if (e.direction == MoveEffect::Direction::Earlier && at != chain.begin()) {
                    // In a chain a, b, c, moving c earlier gives a, c, b.
                    std::iter_swap(at, at - 1);
                }
                if (e.direction == MoveEffect::Direction::Later && at + 1 != chain.end()) {
                    std::iter_swap(at, at + 1);
                }
            },
            [&](const BypassEffect& e) {
                if (auto at = find_slot(chain, e.id); at != chain.end()) {
                    at->bypass = e.bypass;
                }
            },
        },
        edit);
}

}  // namespace

base::Result<void, std::string> install_effects(ShellState& shell, fx::EffectGraphConfig graph) {
    if (auto valid = fx::validate_effect_graph(graph); !valid) {
        return base::fail(valid.error().text);
    }
    const std::uint64_t largest = fx::largest_slot_id(graph, 0);
    if (largest == kLastId) {
        return base::fail(std::string(kEffectIdsExhausted));
    }
    // The counter never goes down: with 8 next, a largest id of 5 leaves 8, while 11 makes it 12.
    shell.next_effect_id = std::max(shell.next_effect_id, largest + 1);
    // An equal graph leaves the pointer, the generation and the changed mark alone.
    if (*shell.effects == graph) {
        return {};
    }
    // A new object replaces the old one, so whoever still holds the old pointer keeps a graph that
    // does not change.
    shell.effects = std::make_shared<const fx::EffectGraphConfig>(std::move(graph));
    ++shell.effects_generation;
    shell.changed = true;
    return {};
}

base::Result<std::uint64_t, std::string> allocate_effect_id(ShellState& shell) {
    if (shell.next_effect_id == kLastId) {
        return base::fail(std::string(kEffectIdsExhausted));
    }
    return shell.next_effect_id++;
}

base::Result<void, std::string> edit_effects(ShellState& shell, EffectChainTarget target, const EffectEdit& edit) {
    fx::EffectGraphConfig graph = *shell.effects;
    fx::EffectChain* chain = &graph.master;
    if (target.kind == EffectChainTarget::Kind::Part) {
        if (target.part >= shell.parts.size()) {
            return base::fail(std::string(kEffectPartGone));
        }
        // The part chains follow the part list: one a part, no more.
        graph.parts.resize(shell.parts.size());
        // Taken after the resize, which may move the chains in memory.
        chain = &graph.parts[target.part];
    }
    apply_edit(*chain, edit);
    return install_effects(shell, std::move(graph));
}

}  // namespace quova_app_shell
