/*
 * Translates between a worker's editor protocol and the client's own terms. Refusal numbers become
 * typed errors, and errors and worker exits become readable text. Timeouts become deadlines or
 * whole milliseconds, and the worker's ready target is checked against the requested plug-in.
 * Apart from the deadline calculation, which reads the client state's timeouts, the functions
 * depend only on their arguments and the process environment.
 */
#include "kavlo/isolation/editor_client.h"

#include <cstdlib>

#include "base/debug_text.h"
#include "kavlo/isolation/refusal_status.h"

namespace kavlo_isolation::workereditor {

namespace {

using K = WorkerEditorError::Kind;

std::string exit_debug_text(const std::optional<WorkerExitStatus>& exit) {
    if (!exit) {
        return "None";
    }
    using E = WorkerExitStatus::Kind;
    // Stays empty if the kind matches no case. A missing exit gives "None" above, while an already
    // reaped worker gives "Some(AlreadyReaped)".
    std::string inner;
    switch (exit->kind) {
        case E::Exited:
            inner = base::DebugRecord("Exited").field("code", exit->code).finish();
            break;
        case E::Signaled:
            inner = base::DebugRecord("Signaled")
                        .field("signal", exit->signal)
                        .field("dumped_core", exit->dumped_core)
                        .finish();
            break;
        case E::AlreadyReaped:
            inner = "AlreadyReaped";
            break;
    }
    return "Some(" + inner + ")";
}

}  // namespace

std::string message(const WorkerEditorError& e) {
    const std::string text = e.text.value_or("");
    // A kind without a case of its own leaves the switch and is worded as an invalid response by
    // the last line.
    switch (e.kind) {
        case K::InvalidConfiguration:
            return "invalid worker editor configuration: " + text;
        case K::AudioUnitV3Unsupported:
            return std::string("AUv3 hosting is unsupported: ") + kavlo::audio_unit::display_text(e.v3_reason);
        case K::Vst3UserPreset:
            // The presence of the text selects the message: with text the preset was malformed,
            // without it the preset was too large.
            return e.text ? "malformed VST3 user preset: " + text
                          : std::string("the VST3 user preset exceeds the 256 MiB bound");
        case K::Vst3PresetClassMismatch:
            return "VST3 user preset targets class " + e.found.text() + ", expected " + e.expected.text();
        case K::AudioUnitUserPreset:
            return kavlo::audio_unit::message(e.preset_error);
        case K::StandardPresetTargetMismatch:
            return "standard user preset target " + text + " does not match live target " + e.second_text;
        case K::MalformedComponentState:
            return "malformed component state: " + text;
        case K::InvalidAutomation:
            return "invalid automation request: " + text;
        case K::InvalidEmbeddedSize:
            return "invalid embedded editor size " + std::to_string(e.width) + "x" + std::to_string(e.height);
        case K::AutomationRefused:
            return "the plug-in refused the automation operation";
        case K::Bootstrap:
            return "worker editor bootstrap failed: " + text;
        case K::NoAttachableView:
            return "the plug-in offers no attachable editor view";
        case K::AlreadyOpen:
            return "an editor is already open on this session";
        case K::NotOpen:
            return "no editor is open on this session";
        case K::Refused:
            return "the plug-in refused the operation";
        case K::ViewCreationRefused:
            return "the plug-in refused to create its editor view";
        case K::ViewAttachRefused:
            return "the plug-in's editor refused to attach into the worker's window";
        case K::StateFailed:
            return "the component-state operation failed in the worker";
        case K::StateRejectedRestored:
            return "the component state was rejected; the previous state was restored";
        case K::StateRollbackFailed:
            return "the component state was rejected and rollback failed";
        case K::ResumeFailed:
            return "the component state transaction completed but processing could not resume";
        case K::SuspendFailed:
            return "processing could not suspend for the component-state operation";
        case K::UnsupportedOnPlatform:
            return "the operation is not supported on the worker's platform";
        case K::InvalidResponse:
            return "invalid worker editor response: " + text;
        case K::TimedOut:
            return std::string("worker editor operation ") + e.operation + " timed out";
        case K::SessionFailed:
            return std::string("worker editor session failed during ") + e.operation + ": " + exit_debug_text(e.exit);
        case K::FinishFailed:
            return "worker editor finish failed: " + text;
    }
    return "invalid worker editor response: " + text;
}

std::optional<WorkerEditorError> refusal_error(std::uint32_t status) {
    // The position in this table is the status number less one, so the order is part of the
    // protocol: inserting or swapping an entry changes the meaning of the statuses after it.
    // Status 11 reads index 10, ResumeFailed, and 12 reads index 11, SuspendFailed, matching the
    // numbers given for the state gate's refusals.
    static constexpr K kByStatus[] = {K::NoAttachableView,
                                      K::AlreadyOpen,
                                      K::NotOpen,
                                      K::Refused,
                                      K::StateFailed,
                                      K::UnsupportedOnPlatform,
                                      K::ViewCreationRefused,
                                      K::ViewAttachRefused,
                                      K::StateRejectedRestored,
                                      K::StateRollbackFailed,
                                      K::ResumeFailed,
                                      K::SuspendFailed};
    // The lower bound matters because 0 - 1 would wrap to 4294967295 in the unsigned index.
    if (status >= 1 && status <= std::size(kByStatus)) {
        return WorkerEditorError::of(kByStatus[status - 1]);
    }
    if (status == static_cast<std::uint32_t>(editor::RefusalStatus::MalformedState)) {
        return WorkerEditorError::of(K::MalformedComponentState,
                                     "the worker rejected the component-state document before mutation");
    }
    if (status == static_cast<std::uint32_t>(editor::RefusalStatus::AutomationRefused)) {
        return WorkerEditorError::of(K::AutomationRefused);
    }
    // An unknown status gives no error here, which leaves the caller to tell it apart from a known
    // refusal.
    return std::nullopt;
}

std::uint32_t pump_milliseconds(std::chrono::nanoseconds timeout) {
    const auto count = timeout.count();
    // Zero and negative durations must leave here, since casting a negative count to unsigned
    // would turn it into an enormous wait.
    if (count <= 0) {
        return 1;
    }
    const auto seconds = static_cast<std::uint64_t>(count / 1'000'000'000);
    const auto nanoseconds = static_cast<std::uint64_t>(count % 1'000'000'000);
    // Whole seconds and the rest are converted separately, and a part of a millisecond is dropped:
    // 2.5 s gives 2000 + 500 = 2500.
    const std::uint64_t ms =
        base::saturating_add(base::saturating_mul(seconds, std::uint64_t{1000}), nanoseconds / 1'000'000);
    // The result is never 0 and never wraps. 400 microseconds come to 0 ms and are raised to 1,
    // while 60 days, 5184000000 ms, are held at 4294967295.
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(ms, 1, UINT32_MAX));
}

void append_editor_window_environment(std::vector<std::pair<std::string, std::string>>& environment,
                                      const std::optional<std::string>& window_class) {
    if (window_class) {
        environment.emplace_back("KAVLO_EDITOR_WINDOW_CLASS", *window_class);
    }
}

base::Result<StandardPresetTarget, const char*> standard_preset_target_from_ready(const offband::EditorTarget& ready,
                                                                                  const PluginComponent& requested) {
    if (const auto* vst3 = std::get_if<Vst3Component>(&requested)) {
        // A VST 3 request answered with another format skips this block and ends at the format
        // error on the last line.
        if (const auto* opened = std::get_if<kavlo::id::ClassId>(&ready)) {
            if (*opened != vst3->class_id) {
                return base::fail("the worker opened a different VST3 component class than requested");
            }
            return StandardPresetTarget(vst3->class_id);
        }
    } else if (std::holds_alternative<offband::AudioUnitTarget>(ready)) {
        // The Audio Unit is matched by format alone, and the id is taken from the request. The
        // class comparison above applies to VST 3 only.
        return StandardPresetTarget(std::get<kavlo::audio_unit::AudioUnitComponent>(requested).id);
    }
    return base::fail("the worker's ready target format does not match the requested plug-in");
}

void append_display_environment(std::vector<std::pair<std::string, std::string>>& environment) {
    for (const char* name : {"DISPLAY", "XAUTHORITY"}) {
        // An unset variable is skipped, whereas one set to an empty value is passed on as empty.
        // The value is copied into the list, so later changes to this process's environment do not
        // reach it.
        if (const char* value = std::getenv(name)) {
            environment.emplace_back(name, value);
        }
    }
}

tunla::session::AbsoluteDeadline EditorClientState::operation_deadline() const {
    std::chrono::nanoseconds timeout = operation_timeout_;
    // Unless the clamp is switched off, an operation gets no longer than the session has left:
    // with a 5 s timeout and 2 s remaining it gets 2 s.
    if (!operation_timeout_unclamped_) {
        timeout = std::min(timeout, session_deadline_.remaining());
    }
    auto deadline = tunla::session::AbsoluteDeadline::after(timeout);
    // If no deadline can be formed from the timeout, the session's own deadline is used, even for
    // an unclamped operation.
    return deadline ? *deadline : session_deadline_;
}

bool EditorClientState::answers(const editor::EditorRequest& request, std::uint32_t operation) {
    const auto code = static_cast<std::uint32_t>(request.operation);
    const bool open = request.operation == editor::EditorOperation::OpenWindowed ||
                      request.operation == editor::EditorOperation::OpenDetached;
    if (open) {
        // Either number answers either kind of open request, so a worker may reply to a windowed
        // open with the other form. All other requests need their own number echoed.
        return operation == 1 || operation == 2;
    }
    return operation == code;
}

}  // namespace kavlo_isolation::workereditor
