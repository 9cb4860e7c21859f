/*
 * Repeats a round of work on an open editor until its link, worker or window is gone or a pump
 * fails. A round runs under the link's lock: it answers at most one raise request, then pumps the
 * window, so a worker lost while raising is noticed before the pump call. The thread owns the link
 * only during a round and sleeps between rounds with the lock free.
 */
#include "quova/app/editors/editor_pump.h"

#include <thread>
#include <utility>

#include "base/thread.h"

namespace quova_app_editors {

namespace {

using EditorKind = kavlo_isolation::workereditor::WorkerEditorError::Kind;

[[nodiscard]] bool no_editor_open(const kavlo_isolation::workereditorrealtime::WorkerEditorRealtimeError& error) {
    const auto* editor = std::get_if<kavlo_isolation::workereditor::WorkerEditorError>(&error.value);
    return editor != nullptr && editor->kind == EditorKind::NotOpen;
}

/// Raises the window, opening it again when it was closed; the failure's description.
[[nodiscard]] std::optional<std::string> raise(EditorLink& link) {
    auto raised = link.combined->control.raise_editor();
    if (raised) {
        return std::nullopt;
    }
    if (no_editor_open(raised.error())) {
        auto opened = link.combined->control.open_editor(false);
        if (opened) {
            return std::nullopt;
        }
        return link.note_error("re-show", opened.error());
    }
    return link.note_error("re-show", raised.error());
}

enum class Round : std::uint8_t { Again, End };

[[nodiscard]] Round pump_round(SharedEditorLink& shared, base::Receiver<RaiseRequest>& raises) {
    const std::lock_guard lock(shared.mutex);
    EditorLink& link = shared.link;
    if (auto request = raises.try_receive()) {
        if (!link.combined) {
            request->completion.send({link.name() + "'s editor is no longer open.", request->serial});
            return Round::End;
        }
        request->completion.send({raise(link), request->serial});
    }
    if (!link.combined) {
        return Round::End;
    }
    auto pumped = link.combined->control.pump_editor(pump_budget);
    if (!pumped) {
        std::string text = link.note_error("pump", pumped.error());
        // For a fatal failure note_error has set the death already. The pump ends after the other
        // failures too, so their text is stored here as the reason.
        if (!link.death) {
            link.death = std::move(text);
        }
        return Round::End;
    }
    if (pumped->window_closed) {
        link.close_requested = true;
        return Round::End;
    }
    return Round::Again;
}

}  // namespace

std::optional<std::string> spawn_pump(const std::shared_ptr<SharedEditorLink>& link,
                                      base::Receiver<RaiseRequest> raises) {
    auto shared_raises = std::make_shared<base::Receiver<RaiseRequest>>(std::move(raises));
    auto started =
        base::spawn_detached("quova-plugin-editor-pump", [weak = std::weak_ptr<SharedEditorLink>(link), shared_raises] {
            for (;;) {
                {
                    // The strong reference ends with this inner block, before the sleep. If the
                    // session was dropped during the round, it is the last one and the worker is
                    // stopped on this thread.
                    const auto strong = weak.lock();
                    if (!strong || pump_round(*strong, *shared_raises) == Round::End) {
                        return;
                    }
                }
                // The pause comes on top of the round's own time: after a pump that uses its full
                // 8 ms, rounds start about 33 ms apart.
                std::this_thread::sleep_for(pump_interval);
            }
        });
    if (!started) {
        return "the plug-in editor pump could not start: " + started.error().detail;
    }
    return std::nullopt;
}

}  // namespace quova_app_editors
