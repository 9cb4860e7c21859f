// Starting an export from the open document and taking its outcome: the checks that may refuse it, the snapshot
// of everything the job reads, the save dialog, the job's thread and the note the status area shows.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/channel.h"
#include "base/thread.h"
#include "quova/app/control/document/documents.h"
#include "quova/app/control/export/export_progress.h"
#include "quova/app/export/export_job.h"

namespace quova_app_control::exporting {

using Clock = std::chrono::steady_clock;

/// What the job sends back once: the files written or the failure, whether an effect tail was cut, and the
/// compiled revision it exported.
struct ExportOutcome {
    quova_app_export::ExportResult result;
    bool tails_limited = false;
    std::uint64_t compiled_revision = 0;
};

/// Added to the note of an export whose effect tails were cut at the end of what an export may add.
inline constexpr std::string_view kTailsLimitedNote = " — effect tails were limited to 30 seconds after the score.";

/// The job asks whether files the musician did not name may be replaced, and waits for the answer sent back.
struct ReplaceQuestion {
    std::vector<std::filesystem::path> paths;
    base::Sender<bool> answer;
};

/// The running export.
struct PendingExport {
    base::Receiver<ExportOutcome> outcome;
    std::optional<base::JoinHandle<void>> thread;
    std::shared_ptr<std::atomic<bool>> cancel;
    std::shared_ptr<ExportRenderProgress> progress;
    std::uint64_t compiled_revision = 0;
    base::Receiver<ReplaceQuestion> questions;
    /// The musician declined to replace files, so the job's failure that follows is no news to them.
    bool replace_declined = false;

    /// The plug-in render the job is in, for the status area; none when none runs.
    [[nodiscard]] std::optional<std::string> phase_status_text(Clock::time_point now) const;

    /// Asks the job to stop at its next check without waiting for it: its outcome is awaited, its thread joined
    /// and both dropped on the detached thread "quova-export-retire".
    void cancel_and_detach() &&;
};

/// The line the status area shows about exports, with when it was set.
struct ExportNote {
    std::string text;
    Clock::time_point at;
    /// The export failed: the note stays until a later outcome takes its place, so that it is read.
    bool failed = false;
};

struct ExportState {
    std::optional<PendingExport> pending;
    std::optional<ExportNote> note;

    ExportState() = default;
    ExportState(const ExportState&) = delete;
    ExportState& operator=(const ExportState&) = delete;
    /// An export still running when the application goes is cancelled and waited for, so that it stops at its
    /// next check and leaves no staging file behind.
    ~ExportState();
};

/// What else the application is doing that an export must wait for.
struct ExportGuards {
    /// Why audio cannot be rendered now: a failed live effect or a failed effect state capture.
    std::optional<std::string> effect_render_refusal;
    bool rack_routing_pending = false;
    bool session_audio_loading = false;  // an opened session's frozen audio is being restored
    bool editor_session = false;         // a plug-in editor is open or in transition
    bool freeze_running = false;         // a freeze waits or runs, or a Freeze All batch goes on
    /// The effect guard with this request's deferred action, for audio formats: true when the export waits until
    /// the live effect states are captured (the action then starts it again) or was dropped behind another
    /// waiting operation. Empty where no effects run.
    std::function<bool()> capture_effects_first;
};

/// The refusal of an export, tested in the order the musician is told of them; none when it may start.
[[nodiscard]] std::optional<std::string> export_refusal(const ExportState& state, const ExportGuards& guards,
                                                        quova_app_export::ExportFormat format);

/// Refuses, or asks for the target and starts the job; the pages are engraved as the score view engraves them.
void begin_export(ExportState& state, document::Documents& d, document::DocumentHost& host,
                  quova_app_export::ExportRequest request, const quova_render::EngravingOptions& engraving,
                  const ExportGuards& guards, Clock::time_point now);

/// Puts the job's question about replacing files to the musician, and takes the job's outcome, once it has come,
/// into the export note. Never waits for the job.
void poll_export(ExportState& state, document::DocumentHost& host, Clock::time_point now);

/// The snapshot the job reads; none when there is no compiled score to export.
[[nodiscard]] std::optional<quova_app_export::ExportInputs> export_inputs(
    const document::Documents& d, const quova_app_shell::ShellState& shell,
    const quova_render::EngravingOptions& engraving);

/// The proposed file name: the title with "/", ":" and "\" made hyphens, then the format's extension.
[[nodiscard]] std::string export_file_name(std::string_view title, quova_app_export::ExportFormat format);

/// The note after a successful export of these files.
[[nodiscard]] std::string export_done_note(std::span<const std::filesystem::path> written);

}  // namespace quova_app_control::exporting
