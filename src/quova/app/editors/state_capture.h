// Capturing an open editor's final plug-in state: a thread named "quova-plugin-state-capture" takes the worker
// out of the editor's link, finishes it (closing the editor, saving the state, stopping the worker) and answers
// once. Until the thread has taken the worker a capture can be abandoned and the editor stays open; after that it
// always runs to its end, so the state it brings back still reaches the document.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "base/channel.h"
#include "quova/app/editors/editor_link.h"
#include "quova/app/plugin_host_phase/plugin_host_phase.h"
#include "quova/app/racks/plugin_state.h"
#include "quova/app/shell/rack_identities.h"

namespace quova_app_editors {

struct CaptureFailure {
    std::string text;
};
/// The captured state; none when the plug-in returned exactly the bytes its editor was opened with.
struct CapturedState {
    std::optional<quova_app_racks::SharedPluginState> state;
};
using SaveCaptureResult = std::variant<CaptureFailure, CapturedState>;

/// What a capture is taken from: the open editor session's texts, token, link and opening state.
struct CaptureSource {
    std::string class_id;
    std::string label;
    std::string path;
    std::optional<quova_app_shell::RackEditorToken> rack_token;
    std::shared_ptr<SharedEditorLink> link;
    std::size_t part = 0;
    quova_app_racks::SharedPluginState opening_state;
};

struct PendingSaveCapture {
    base::Receiver<SaveCaptureResult> result;
    std::string class_id;
    std::string label;
    std::string path;
    std::optional<quova_app_shell::RackEditorToken> rack_token;
    std::shared_ptr<SharedEditorLink> link;
    std::shared_ptr<std::atomic<bool>> cancel_flag;
    std::shared_ptr<std::atomic<bool>> worker_taken;
    std::shared_ptr<quova_app_plugin_host_phase::SharedHostPhase> phase_status;
    std::size_t part = 0;

    /// The name in the status line: the label when it has more than white space, else the class id.
    [[nodiscard]] std::string name() const { return editor_name(label, class_id); }
};

/// The time a capture is shown to be allowed.
inline constexpr std::uint32_t capture_budget_seconds = 30;

/// Starts the capture thread. When no thread can be started the failure is already waiting in the result, so
/// the first poll reports it.
[[nodiscard]] PendingSaveCapture spawn_state_capture(const CaptureSource& source);

enum class CaptureCancel : std::uint8_t {
    Abandoned,    // the thread had not taken the worker: it will leave it alone, and the editor stays open
    RunsToItsEnd  // the worker is already being finished: the result is still to be polled
};

/// Decided under the link's lock, so that it cannot fall between the thread's look at the cancel flag and its
/// taking of the worker.
[[nodiscard]] CaptureCancel cancel_capture(PendingSaveCapture& capture);

}  // namespace quova_app_editors
