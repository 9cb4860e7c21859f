// What an export's render worker reports of the plug-in render it is in, for the status area: the phase, when it
// began and how long it may take. The worker writes under the lock; the UI thread only tries it, so a frame never
// waits for the worker.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "quova/app/plugin_host_phase/plugin_host_phase.h"
#include "quova/audio/render_progress.h"

namespace quova_app_control::exporting {

class ExportRenderProgress {
  public:
    using Clock = std::chrono::steady_clock;

    /// The render entered `phase` now; none clears the status.
    void observe(std::optional<quova_audio::vst3_render::RenderPhase> phase, Clock::time_point now = Clock::now());
    /// "Export: {phase} ({elapsed} / {budget})", or none while the worker holds the lock or no render runs.
    [[nodiscard]] std::optional<std::string> phase_status_text(Clock::time_point now);

  private:
    struct Status {
        quova_app_plugin_host_phase::PluginHostPhaseStatus phase;
        Clock::time_point stream_started;
        std::optional<Clock::time_point> rendering_started;
    };
    std::mutex lock_;
    std::optional<Status> status_;
};

}  // namespace quova_app_control::exporting
