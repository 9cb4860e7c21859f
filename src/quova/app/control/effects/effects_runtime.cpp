/*
 * Runs the life cycle of the effect graph from the frame loop: prepare the configured chains,
 * install the graph, watch it, and capture its plug-in states before something changes it. Slow
 * work goes to a named thread through spawn_effect_work, one at a time, and its outcome comes back
 * over a channel that finish_effect_operation polls. tick_effects picks the next step when nothing
 * is in flight and no failure is standing. Operations that need the graph out of the way go
 * through guard_effects, which runs them after the capture or on a later tick. Document, transport
 * and effects generations decide whether a late result or a remembered request still counts.
 */
#include "quova/app/control/effects/effects_runtime.h"

#include <utility>

#include "base/overloaded.h"
#include "base/thread.h"
#include "quova/app/shell/effect_slots.h"
#include "quova/app/shell/play_request.h"
#include "quova/app/shell/transport.h"
#include "quova/app/support/background_cleanup.h"

namespace quova_app_control_effects {

namespace fx = quova_audio::fx;
namespace fxg = quova_audio::effect_graph;
namespace shell_ns = quova_app_shell;

namespace {

// Besides naming the thread, this text marks the kind of work: effect_capture_pending compares
// in_flight_work with it.
constexpr std::string_view kCaptureThread = "quova-fx-capture";
constexpr std::string_view kPrepareThread = "quova-fx-prepare";

void stop_transport(shell_ns::ShellState& shell) {
    if (shell.transport != shell_ns::Transport::Stopped) {
        shell_ns::set_transport(shell, shell_ns::Transport::Stopped);
    }
}

/// A save that waited behind the work goes back to its retry slot.
void hand_back_save(EffectsRuntime& runtime, EffectsHost& host) {
    if (auto target = std::exchange(runtime.pending_save_target, std::nullopt)) {
        host.retry_save(std::move(*target));
    }
}

/// Closes the graph's workers and drops it on a detached thread of that name.
void close_detached(std::string name, fxg::PreparedEffectGraph prepared) {
    // The shared holder lets copies of the closure refer to one graph, and the reset inside the
    // closure makes the graph's destruction happen on the detached thread.
    auto held = std::make_shared<std::optional<fxg::PreparedEffectGraph>>(std::move(prepared));
    quova_app_support::background_cleanup::detach(std::move(name), [held] {
        if (*held) {
            (void)fxg::EffectGraphControl::capture_state(std::move((*held)->control), std::move((*held)->graph));
        }
        held->reset();
    });
}

// Fills the first placeholder only; a text without one comes back unchanged. With the value 2, "{}
// effect(s) failed" becomes "2 effect(s) failed".
std::string with_value(std::string_view text, std::string_view value) {
    std::string out(text);
    if (const auto at = out.find("{}"); at != std::string::npos) {
        out.replace(at, 2, value);
    }
    return out;
}

// Tells whether a finished graph still fits. Session, document, effects generation and callback
// size must all match the key it was prepared for: a graph made for 512 frames is stale once the
// stream runs with 256, and opening an editor outdates it by raising the effects generation.
bool prepared_is_current(EffectsHost& host, const PrepareKey& key) {
    const auto session = host.effects_session();
    return session && session->session == key.session && host.document_generation() == key.document_generation &&
           host.shell().effects_generation == key.effect_epoch && session->stream_open && session->block_frames &&
           *session->block_frames == key.block_frames;
}

void finish_captured(EffectsRuntime& runtime, EffectsHost& host, Captured captured) {
    auto& shell = host.shell();
    // The states belong to a document that is no longer open. Installing them would put its chains
    // into the present one, so they are dropped together with the save, the edit and the play that
    // waited for them.
    if (captured.document_generation != host.document_generation()) {
        runtime.pending_save_target.reset();
        runtime.effect_continuation.reset();
        runtime.rollback_config.reset();
        runtime.outcome_callback.reset();
        runtime.resume_after_prepare.reset();
        return;
    }
    if (!captured.result) {
        hand_back_save(runtime, host);
        // Holds tick_effects back, so the failure notice stays until an edit, a retry or another
        // successful start clears the flag.
        runtime.dispatch_failed = true;
        runtime.effect_continuation.reset();
        runtime.outcome_callback.reset();
        runtime.resume_after_prepare.reset();
        shell.effects_ui.notice = captured.result.error().message();
        return;
    }
    // Taken out of the runtime before it runs, because the callback may start another capture that
    // stores a callback of its own. The captured states are installed first, so an edit in the
    // callback builds on what the plug-ins last held.
    auto callback = std::exchange(runtime.outcome_callback, std::nullopt);
    if (auto installed = shell_ns::install_effects(shell, std::move(*captured.result)); !installed) {
        shell.effects_ui.notice = installed.error();
        return;
    }
    if (callback) {
        (*callback)(host);
    }
}

void finish_prepared(EffectsRuntime& runtime, EffectsHost& host, Prepared prepared) {
    auto& shell = host.shell();
    auto& result = *prepared.result;
    // Checked before success or failure is looked at, so a stale error shows no notice and rolls
    // nothing back. A stale graph is closed on another thread to keep the UI thread free.
    if (!prepared_is_current(host, prepared.key)) {
        if (result) {
            close_detached("quova-fx-stale", std::move(*result));
        }
        return;
    }
    if (!result) {
        shell.effects_ui.notice = result.error().message();
        // The chains before the change are prepared once more; a second failure keeps its notice.
        if (auto rollback = std::exchange(runtime.rollback_config, std::nullopt)) {
            (void)shell_ns::install_effects(shell, std::move(*rollback));
            // The restored chains must be prepared even if their key equals the last one. When
            // there was no rollback the key stays set, which keeps tick_effects from preparing the
            // same failing chains again on each frame.
            runtime.prepare_key.reset();
        }
        return;
    }
    // Play asked for while the chains were being prepared goes on once their graph is installed.
    if (shell.transport == shell_ns::Transport::Playing) {
        runtime.resume_after_prepare = ResumeAfterPrepare{host.document_generation(), shell.transport_generation};
    }
    host.pause_output();
    auto installed = host.install_graph(std::move(result->graph), std::move(result->control));
    if (!installed) {
        reject_effect_change(runtime, host, std::move(installed.error()));
        return;
    }
    shell.effects_ready = true;
    shell.effects_ui.faulted.clear();
    quova_app_editors::clear_preparing_notice(shell.effects_ui.notice);
    // A play refused while the chains were prepared said they were not ready; now they are.
    if (shell.effects_ui.notice == shell_ns::kEffectsNotReady) {
        shell.effects_ui.notice.reset();
    }
    // Given up only now that the new graph is installed; until this point a failure could still
    // need the earlier chains.
    runtime.rollback_config.reset();
    host.invalidate_effect_freezes();
    const auto resume = std::exchange(runtime.resume_after_prepare, std::nullopt);
    // Play goes on only if nothing has touched the document or the transport since the request was
    // noted. A request noted at transport generation 7 is forgotten when the generation is now 8.
    if (resume && resume->document_generation == host.document_generation() &&
        resume->transport_revision == shell.transport_generation) {
        host.play();
    }
}

/// The running graph's health, or a new preparation when it asks for one.
void watch_installed_graph(EffectsRuntime& runtime, EffectsHost& host, const fxg::EffectGraphStatus& status) {
    auto& shell = host.shell();
    if (status.needs_reprepare()) {
        // Read before the guard, which stops the transport. The resume request below is recorded
        // after it, so it carries the transport generation that the stop left behind and still
        // matches when the graph is ready.
        const bool was_playing = shell.transport == shell_ns::Transport::Playing;
        (void)capture_effects_before(
            runtime, host, [](EffectsHost& later) { later.shell().effects_ui.notice = std::string(kBeingPrepared); });
        if (was_playing) {
            runtime.resume_after_prepare = ResumeAfterPrepare{host.document_generation(), shell.transport_generation};
        }
        return;
    }
    shell.effects_ui.faulted = status.faulted_slots();
    if (!shell.effects_ui.faulted.empty()) {
        shell.effects_ui.notice =
            with_value("{} effect(s) failed; aligned dry audio is playing. Retry effects to recover.",
                       std::to_string(shell.effects_ui.faulted.size()));
    }
    // Handled after the faulted slots, so when both occur in one tick the editor's notice is the
    // one that remains.
    if (auto failure = runtime.editor_pump.take_failure()) {
        shell.effects_ui.notice =
            with_value("The effect editor stopped responding: {}. Close and reopen it.", *failure);
    }
}

/// Prepares the configured chains once the output's callback size is known and the catalog verified every slot.
void prepare_configured_graph(EffectsRuntime& runtime, EffectsHost& host) {
    // Works as a row of gates: a missing catalog, session or callback size ends the call, and
    // tick_effects comes back on a later frame to try again. Nothing is prepared until all of them
    // are passed.
    auto& shell = host.shell();
    if (!host.catalog_has_entries() && !host.scan_completed()) {
        host.start_scan();
        return;
    }
    const auto session = host.effects_session();
    if (!session) {
        return;
    }
    if (!session->stream_open || !session->block_frames || *session->block_frames == 0) {
        host.start_stream_paused();
        return;
    }
    const PrepareKey key{host.document_generation(), session->session, shell.effects_generation,
                         *session->block_frames};
    if (runtime.prepare_key == key) {
        return;
    }
    // Set before the slots are checked, so an attempt with this key is made once and not on each
    // frame. While the scan is still running the key is cleared again, because the missing plug-in
    // may yet turn up.
    runtime.prepare_key = key;
    for (const auto* slot : shell.effects->slots()) {
        if (host.knows_effect(*slot)) {
            continue;
        }
        if (host.scan_completed()) {
            reject_effect_change(
                runtime, host,
                with_value("{} is unavailable or has no verified effect role. Rescan or bypass it.", slot->name));
        } else {
            runtime.prepare_key.reset();
            shell.effects_ui.notice = with_value("Waiting for the plug-in scan to find {}\u2026", slot->name);
        }
        return;
    }
    // A missing worker leaves the key set, so the notice is given once and the attempt waits until
    // the key changes or is cleared.
    auto worker = host.worker_executable();
    if (!worker) {
        shell.effects_ui.notice = worker.error();
        return;
    }
    start_effect_prepare(runtime, host, key, session->sample_rate, std::move(*worker));
}

}  // namespace

EffectThreadStarter detached_thread_starter() {
    return [](std::string name, Work work) -> base::Result<void, std::string> {
        auto started = base::spawn_detached(std::move(name), std::move(work));
        if (!started) {
            return base::fail(started.error().message());
        }
        return {};
    };
}

// True for a dropped operation as well as a deferred one: the caller may act itself only when this
// returns false.
bool capture_effects_before(EffectsRuntime& runtime, EffectsHost& host, EffectOperation continuation) {
    return guard_effects(runtime, host, std::move(continuation)) != EffectGuard::Proceed;
}

// A capture counts while it runs, or while a save still waits behind effect work. A running
// preparation or editor opening alone does not count.
bool effect_capture_pending(const EffectsRuntime& runtime) {
    return runtime.pending_save_target || (runtime.in_flight && runtime.in_flight_work == kCaptureThread);
}

// Decides when an operation that changes the effects may run. Proceed means the continuation was
// not kept and the caller carries on itself; Deferred means it is stored and will be run later;
// Dropped means the single waiting place was already taken and the caller's request is gone.
EffectGuard guard_effects(EffectsRuntime& runtime, EffectsHost& host, EffectOperation continuation) {
    auto& shell = host.shell();
    const auto generation = host.document_generation();
    if (runtime.failed_dispatch) {
        const bool queued = !runtime.effect_continuation;
        if (queued) {
            runtime.effect_continuation = QueuedOperation{std::move(continuation), generation};
        }
        auto dispatch = std::move(*runtime.failed_dispatch);
        runtime.failed_dispatch.reset();
        if (dispatch.document_generation != generation) {
            reset_effect_runtime_for_document(runtime, host);
        } else {
            spawn_effect_work(runtime, host, std::move(dispatch));
        }
        return queued ? EffectGuard::Deferred : EffectGuard::Dropped;
    }
    if (runtime.in_flight) {
        if (runtime.effect_continuation) {
            shell.effects_ui.notice = std::string(kOperationQueued);
            return EffectGuard::Dropped;
        }
        runtime.effect_continuation = QueuedOperation{std::move(continuation), generation};
        return EffectGuard::Deferred;
    }
    // Without an installed graph there are no running plug-in states to save, so the operation
    // need not wait.
    if (!host.installed_status()) {
        return EffectGuard::Proceed;
    }
    // Output and transport are stopped before the graph is taken away from playback.
    host.pause_output();
    stop_transport(shell);
    if (auto detached = host.take_graph()) {
        start_effect_capture(runtime, host, std::move(*detached), std::move(continuation));
    } else {
        // No graph could be taken, so there is nothing to capture. The operation waits as a
        // continuation, and the next free tick runs it.
        runtime.effect_continuation = QueuedOperation{std::move(continuation), generation};
    }
    return EffectGuard::Deferred;
}

void spawn_effect_work(EffectsRuntime& runtime, EffectsHost& host, FailedDispatch dispatch) {
    auto& shell = host.shell();
    // The name and the work are not moved from here, because a failed start keeps the whole
    // dispatch for a later retry, including the receiver its outcome will arrive on.
    auto started = runtime.start_thread(dispatch.thread, dispatch.work);
    if (!started) {
        runtime.failed_dispatch = std::move(dispatch);
        runtime.dispatch_failed = true;
        runtime.resume_after_prepare.reset();
        shell.effects_ui.busy = false;
        hand_back_save(runtime, host);
        if (!shell.effects_ui.target) {
            shell.effects_ui.target = shell_ns::EffectTarget{};
        }
        shell.effects_ui.notice = "Could not start the effect operation: " + started.error() +
                                  ". State and the pending request are retained. Choose Retry effects or retry Save.";
        return;
    }
    // Clears the notice only when it followed a failure; other notices outlive a successful start.
    if (runtime.dispatch_failed) {
        shell.effects_ui.notice.reset();
    }
    runtime.dispatch_failed = false;
    runtime.in_flight = std::move(dispatch.outcome);
    runtime.in_flight_work = std::move(dispatch.thread);
    shell.effects_ui.busy = true;
}

void start_effect_capture(EffectsRuntime& runtime, EffectsHost& host, quova_app_playback::DetachedEffects effects,
                          EffectOperation after) {
    auto& shell = host.shell();
    shell.effects_ui.busy = true;
    shell.effects_ready = false;
    auto [sender, receiver] = base::make_channel<Outcome>();
    // Stored apart from effect_continuation: finish_captured runs this one directly after
    // installing the states, while a continuation waits for a free tick.
    runtime.outcome_callback = std::move(after);
    runtime.prepare_key.reset();
    const auto generation = host.document_generation();
    // If the thread cannot be started, the detached effects stay in this holder inside the kept
    // work, so a retry can still capture them. The exchange in the work makes sure they are
    // captured once.
    auto held = std::make_shared<std::optional<quova_app_playback::DetachedEffects>>(std::move(effects));
    Work work = [sender, held, generation] {
        auto taken = std::exchange(*held, std::nullopt);
        if (!taken) {
            return;
        }
        auto captured = base::guarded(kCaptureThread, [&] { return std::move(*taken).capture(); });
        // A capture that broke off sends nothing; the closed channel then makes
        // finish_effect_operation report that the worker ended.
        if (captured) {
            (void)sender.send(Captured{std::move(*captured), generation});
        }
    };
    spawn_effect_work(runtime, host,
                      FailedDispatch{std::move(receiver), std::string(kCaptureThread), generation, std::move(work)});
}

void start_effect_prepare(EffectsRuntime& runtime, EffectsHost& host, PrepareKey key, std::uint32_t sample_rate,
                          std::string worker) {
    auto& shell = host.shell();
    shell.effects_ui.busy = true;
    auto config = shell.effects;
    const std::size_t part_count = shell.parts.size();
    auto prepare = host.preparer();
    auto [sender, receiver] = base::make_channel<Outcome>();
    Work work = [sender, config, part_count, sample_rate, key, worker, prepare] {
        auto prepared = base::guarded(kPrepareThread, [&] {
            auto copy = *config;
            // The graph gets one chain per part. Chains stored for two parts of a five-part
            // document grow to five, the last three empty. The resize is done on a copy because
            // the shell's configuration is shared.
            copy.parts.resize(part_count);
            return prepare(copy, sample_rate, static_cast<std::size_t>(key.block_frames), worker);
        });
        if (!prepared) {
            return;
        }
        auto boxed = std::make_unique<base::Result<fxg::PreparedEffectGraph, fx::FxError>>(std::move(*prepared));
        // Sending fails when the receiver is gone, for example after
        // reset_effect_runtime_for_document has dropped it.
        if (auto unsent = sender.send_or_return(Outcome{Prepared{std::move(boxed), key}})) {
            // Nobody waits for it: its workers are closed here.
            auto& result = *std::get<Prepared>(*unsent).result;
            if (result) {
                (void)fxg::EffectGraphControl::capture_state(std::move(result->control), std::move(result->graph));
            }
        }
    };
    spawn_effect_work(
        runtime, host,
        FailedDispatch{std::move(receiver), std::string(kPrepareThread), key.document_generation, std::move(work)});
}

void defer_play_until_prepared(EffectsRuntime& runtime, EffectsHost& host) {
    auto& shell = host.shell();
    // The flag is consumed here, so one refused play leads to one resume request, tied to the
    // present document and transport generations.
    if (std::exchange(shell.play_after_effects, false)) {
        runtime.resume_after_prepare = ResumeAfterPrepare{host.document_generation(), shell.transport_generation};
    }
}

void finish_effect_operation(EffectsRuntime& runtime, EffectsHost& host) {
    if (!runtime.in_flight) {
        return;
    }
    auto received = runtime.in_flight->try_receive();
    if (!received && received.error() == base::ReceiveError::Empty) {
        return;
    }
    // Cleared before the outcome is handled, because a callback may start the next work, whose
    // receiver would be lost if the slot were emptied afterwards. The guard would also still see
    // work in flight.
    runtime.in_flight.reset();
    auto& shell = host.shell();
    shell.effects_ui.busy = false;
    // The channel closed without an outcome. What was waiting for it is forgotten, except that a
    // waiting save goes back to its retry slot.
    if (!received) {
        runtime.outcome_callback.reset();
        runtime.effect_continuation.reset();
        runtime.rollback_config.reset();
        runtime.dispatch_failed = true;
        runtime.resume_after_prepare.reset();
        hand_back_save(runtime, host);
        shell.effects_ui.notice = std::string(kWorkerEnded);
        return;
    }
    std::visit(base::overloaded{
                   [&](Captured& captured) { finish_captured(runtime, host, std::move(captured)); },
                   [&](Prepared& prepared) { finish_prepared(runtime, host, std::move(prepared)); },
                   [&](EditorOpened& opened) {
                       if (opened.error) {
                           shell.effects_ui.notice = opened.error->message();
                       }
                   },
               },
               *received);
    host.request_redraw();
}

void tick_effects(EffectsRuntime& runtime, EffectsHost& host) {
    if (runtime.in_flight || runtime.dispatch_failed) {
        return;
    }
    auto& shell = host.shell();
    // Taken out before it runs, since the operation may queue another one. It uses up this tick,
    // and one queued for an earlier document is discarded without running.
    if (auto queued = std::exchange(runtime.effect_continuation, std::nullopt)) {
        if (queued->document_generation == host.document_generation()) {
            queued->run(host);
        }
        return;
    }
    // An installed graph is watched and nothing is prepared; preparation starts again once the
    // graph has been taken out for a capture.
    if (auto status = host.installed_status()) {
        watch_installed_graph(runtime, host, *status);
        return;
    }
    if (shell.effects->is_empty()) {
        shell.effects_ready = true;
        runtime.rollback_config.reset();
        return;
    }
    shell.effects_ready = false;
    prepare_configured_graph(runtime, host);
}

void reject_effect_change(EffectsRuntime& runtime, EffectsHost& host, std::string message) {
    runtime.resume_after_prepare.reset();
    auto& shell = host.shell();
    shell.effects_ui.notice = std::move(message);
    if (runtime.rollback_config) {
        (void)shell_ns::install_effects(shell, *runtime.rollback_config);
        runtime.prepare_key.reset();
    }
}

// Gives the reason why audio cannot be rendered now, or none. Bypassed slots are ignored, so
// bypassing a failed effect lifts the refusal. A slot counts as failed if either the running graph
// or the shell's last recorded list names it, which still covers faults after the graph has been
// taken out.
std::optional<std::string> effect_render_refusal(const EffectsRuntime& runtime, EffectsHost& host) {
    const auto& shell = host.shell();
    std::vector<std::uint64_t> faulted;
    if (auto status = host.installed_status()) {
        faulted = status->faulted_slots();
    }
    const auto listed = [](const std::vector<std::uint64_t>& ids, std::uint64_t id) {
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    };
    bool any_active = false;
    for (const auto* slot : shell.effects->slots()) {
        if (slot->bypass) {
            continue;
        }
        any_active = true;
        if (listed(faulted, slot->id) || listed(shell.effects_ui.faulted, slot->id)) {
            return with_value("{} has failed. Retry or bypass it before rendering audio.", slot->name);
        }
    }
    if (any_active && runtime.dispatch_failed) {
        return std::string(kCaptureFailedRefusal);
    }
    return std::nullopt;
}

// Forgets what was to follow the held dispatch but keeps the dispatch itself, so a retry can still
// recover the captured plug-in states without also running the old edit or save.
void cancel_effect_retry_intent(EffectsRuntime& runtime) {
    if (!runtime.failed_dispatch) {
        return;
    }
    runtime.outcome_callback.reset();
    runtime.effect_continuation.reset();
    runtime.pending_save_target.reset();
}

void reset_effect_runtime_for_document(EffectsRuntime& runtime, EffectsHost& host) {
    struct Leftovers {
        std::optional<base::Receiver<Outcome>> in_flight;
        std::optional<fx::EffectGraphConfig> rollback;
        std::optional<FailedDispatch> failed;
    };
    // The old document's receiver and held work may own whole graphs, so they are moved out and
    // destroyed on another thread. Dropping the receiver also tells a preparation still running to
    // close its own graph.
    auto leftovers = std::make_shared<Leftovers>(Leftovers{
        std::move(runtime.in_flight), std::move(runtime.rollback_config), std::move(runtime.failed_dispatch)});
    quova_app_support::background_cleanup::detach("quova-fx-document-retire", [leftovers] {
        leftovers->in_flight.reset();
        leftovers->rollback.reset();
        leftovers->failed.reset();
    });
    // The thread starter is set from outside and does not belong to a document, so it is carried
    // over the fresh runtime.
    auto start_thread = std::move(runtime.start_thread);
    runtime = EffectsRuntime{};
    runtime.start_thread = std::move(start_thread);
    host.shell().effects_ui.busy = false;
}

}  // namespace quova_app_control_effects
