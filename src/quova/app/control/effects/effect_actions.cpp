/*
 * Turns a request from the Effects window into a change of the shell's chains or into work for the
 * effects runtime. Chain edits first pass capture_effects_before, which either lets them run at
 * once or keeps them to re-enter apply_effect_action later, after the running graph's plug-in
 * states have been captured. An edit does not build a graph: it changes the shell and clears the
 * prepare key, and tick_effects prepares the new chains afterwards. Opening an editor takes
 * another path, straight to a worker thread that reports through the same single in-flight slot as
 * captures and preparations.
 */
#include "quova/app/control/effects/effect_actions.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>

#include "base/overloaded.h"
#include "quova/app/shell/effect_slots.h"
#include "quova/app/shell/part_instruments.h"
#include "quova/app/shell/transport.h"

namespace quova_app_control_effects {

namespace fx = quova_audio::fx;
namespace shell_ns = quova_app_shell;

namespace {

constexpr std::string_view kEditorThread = "quova-fx-editor";
/// A part plays through a shared instrument when its rack serves this many parts or more.
constexpr std::size_t kSharedRackMembers = 2;

shell_ns::EffectChainTarget chain_target(const shell_ns::EffectTarget& target) {
    return {target.kind == shell_ns::EffectTarget::Kind::Master ? shell_ns::EffectChainTarget::Kind::Master
                                                                : shell_ns::EffectChainTarget::Kind::Part,
            target.part};
}

/// A held dispatch is started again while it belongs to this document, else everything starts over.
void retry_failed_dispatch(EffectsRuntime& runtime, EffectsHost& host) {
    // The dispatch is moved out and its slot cleared before the new start, because
    // spawn_effect_work fills the slot again when the thread still cannot be started.
    auto dispatch = std::move(*runtime.failed_dispatch);
    runtime.failed_dispatch.reset();
    if (dispatch.document_generation == host.document_generation()) {
        spawn_effect_work(runtime, host, std::move(dispatch));
    } else {
        reset_effect_runtime_for_document(runtime, host);
    }
}

// Searches the part chains alone. A slot of the master chain gives no part, so open_editor skips
// the freeze check for it.
std::optional<std::size_t> part_holding_slot(const fx::EffectGraphConfig& config, std::uint64_t slot_id) {
    for (std::size_t part = 0; part < config.parts.size(); ++part) {
        const auto& chain = config.parts[part];
        if (std::any_of(chain.begin(), chain.end(), [&](const auto& slot) { return slot.id == slot_id; })) {
            return part;
        }
    }
    return std::nullopt;
}

bool plays_through_shared_rack(const shell_ns::ShellState& shell, std::size_t part) {
    const auto* rack = shell_ns::rack_routing_part(shell, part);
    return rack != nullptr && rack->members.size() >= kSharedRackMembers;
}

void open_editor(EffectsRuntime& runtime, EffectsHost& host, std::uint64_t slot_id) {
    auto& shell = host.shell();
    if (const auto part = part_holding_slot(*shell.effects, slot_id)) {
        // Read twice on purpose: once to ask for the unfreeze and again to see whether it has
        // already taken effect. A part beyond the end of part_frozen counts as not frozen.
        const auto frozen = [&] { return *part < shell.part_frozen.size() && shell.part_frozen[*part]; };
        if (frozen()) {
            host.unfreeze(*part);
        }
        if (frozen()) {
            shell.effects_ui.notice = std::string(kUnfreezeBeforeEditor);
            return;
        }
    }
    // Held work goes first. This call then only retries it, and the editor has to be asked for
    // again.
    if (runtime.failed_dispatch) {
        retry_failed_dispatch(runtime, host);
        return;
    }
    // The runtime keeps one outcome receiver, so starting a second work here would replace the one
    // still being waited for.
    if (runtime.in_flight) {
        return;
    }
    auto live = host.live_control();
    if (!live) {
        shell.effects_ui.notice = std::string(kEffectNotReady);
        return;
    }
    if (auto failure = runtime.editor_pump.ensure_running(live)) {
        shell.effects_ui.notice = std::move(*failure);
    }
    // An open editor may change the graph's plug-in states: a graph prepared before it is out of date.
    ++shell.effects_generation;
    auto [sender, receiver] = base::make_channel<Outcome>();
    // The work holds the session's control weakly, so waiting for its thread does not keep an
    // ended session alive. A session gone by then is reported as kSessionEnded.
    std::weak_ptr<quova_app_playback::SharedEffectControl> weak = live;
    Work work = [sender, weak, slot_id] {
        EditorOpened opened;
        const auto shared = weak.lock();
        // Declared after the shared pointer so that it is destroyed first: the mutex lives inside
        // the shared control and must be unlocked before the last reference can go.
        std::unique_lock<std::mutex> guard;
        if (shared) {
            guard = std::unique_lock(shared->mutex);
        }
        if (!shared || !shared->control) {
            opened.error = fx::FxError{std::string(kSessionEnded)};
        } else if (auto result = shared->control->open_editor(slot_id); !result) {
            opened.error = result.error();
        }
        // Unlocked before sending, so the UI thread can act on the outcome without waiting for
        // this lock.
        if (guard) {
            guard.unlock();
        }
        (void)sender.send(Outcome{std::move(opened)});
    };
    spawn_effect_work(
        runtime, host,
        FailedDispatch{std::move(receiver), std::string(kEditorThread), host.document_generation(), std::move(work)});
}

/// One chain edit on the shell, or the text that says why not.
base::Result<void, std::string> edit_chain(shell_ns::ShellState& shell, const EffectAction& action) {
    return std::visit(base::overloaded{
                          [&](const Add& add) -> base::Result<void, std::string> {
                              // Only an insertion is refused on a shared instrument; removing,
                              // moving and bypassing stay possible for slots the chain already
                              // holds. The check comes before the allocation, so a refused
                              // insertion uses up no id.
                              if (add.target.kind == shell_ns::EffectTarget::Kind::Part &&
                                  plays_through_shared_rack(shell, add.target.part)) {
                                  return base::fail(std::string(kSharedInstrumentEffects));
                              }
                              auto id = shell_ns::allocate_effect_id(shell);
                              if (!id) {
                                  return base::fail(std::move(id.error()));
                              }
                              auto slot = add.slot;
                              // Replaces whatever id the request carried. Slots are looked up by
                              // id alone, for instance in part_holding_slot, so the id must come
                              // from the shell's allocator.
                              slot.id = *id;
                              return shell_ns::edit_effects(shell, chain_target(add.target),
                                                            shell_ns::AddEffect{std::move(slot)});
                          },
                          [&](const Remove& remove) {
                              return shell_ns::edit_effects(shell, chain_target(remove.target),
                                                            shell_ns::RemoveEffect{remove.slot_id});
                          },
                          [&](const Move& move) {
                              using Direction = shell_ns::MoveEffect::Direction;
                              return shell_ns::edit_effects(
                                  shell, chain_target(move.target),
                                  shell_ns::MoveEffect{move.slot_id, move.up ? Direction::Earlier : Direction::Later});
                          },
                          [&](const SetBypass& bypass) {
                              return shell_ns::edit_effects(shell, chain_target(bypass.target),
                                                            shell_ns::BypassEffect{bypass.slot_id, bypass.bypass});
                          },
                          [](const auto&) -> base::Result<void, std::string> { return {}; },
                      },
                      action);
}

// Runs once the guard has let the edit through. A Retry without held work also arrives here:
// edit_chain leaves the chains alone and reports success, and the lines after it clear the failure
// flag and the prepare key so that the same chains are prepared again.
void apply_chain_edit(EffectsRuntime& runtime, EffectsHost& host, const EffectAction& action) {
    auto& shell = host.shell();
    host.pause_output();
    if (shell.transport != shell_ns::Transport::Stopped) {
        shell_ns::set_transport(shell, shell_ns::Transport::Stopped);
    }
    runtime.dispatch_failed = false;
    auto before = shell.effects;
    if (auto edited = edit_chain(shell, action); !edited) {
        shell.effects_ui.notice = std::move(edited.error());
        return;
    }
    // An action that changes nothing must not overwrite the rollback of an earlier edit that is
    // still waiting for its graph.
    if (*shell.effects != *before) {
        runtime.rollback_config = *before;
    }
    // Empty chains need no graph and are ready at once; others become ready when finish_prepared
    // has installed theirs.
    shell.effects_ready = shell.effects->is_empty();
    shell.effects_ui.notice.reset();
    runtime.prepare_key.reset();
    host.request_redraw();
}

}  // namespace

void apply_effect_action(EffectsRuntime& runtime, EffectsHost& host, EffectAction action) {
    if (std::holds_alternative<Retry>(action) && runtime.failed_dispatch) {
        retry_failed_dispatch(runtime, host);
        return;
    }
    if (const auto* open = std::get_if<OpenEditor>(&action)) {
        open_editor(runtime, host, open->slot_id);
        return;
    }
    // The action is copied into the continuation because it is still needed below when the guard
    // lets it proceed. A true result covers both a queued and a dropped edit, and in neither case
    // may the chains be touched now.
    const bool held = capture_effects_before(
        runtime, host, [&runtime, action](EffectsHost& later) { apply_effect_action(runtime, later, action); });
    if (!held) {
        apply_chain_edit(runtime, host, action);
    }
}

}  // namespace quova_app_control_effects
