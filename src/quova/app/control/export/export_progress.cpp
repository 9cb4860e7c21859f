/*
 * Turns the render phases reported by the export thread into a status line for the UI thread.
 * observe keeps the current phase with its start and time limit, and phase_status_text words it.
 * One lock guards the state; the writer waits for it, the reader does not.
 */
#include "quova/app/control/export/export_progress.h"

#include <algorithm>

#include "quova/audio/render_stream.h"

namespace quova_app_control::exporting {

namespace {

using quova_app_plugin_host_phase::PluginHostPhase;
using quova_audio::vst3_render::RenderPhase;

std::chrono::seconds whole_seconds(std::chrono::steady_clock::duration duration) {
    return std::chrono::duration_cast<std::chrono::seconds>(duration);
}

}  // namespace

void ExportRenderProgress::observe(std::optional<RenderPhase> phase, Clock::time_point now) {
    std::lock_guard held(lock_);
    // No phase forgets the start times too, so the next report begins afresh.
    if (!phase) {
        status_.reset();
        return;
    }
    const bool fresh = !status_;
    Status next = status_.value_or(Status{{}, now, std::nullopt});
    if (fresh || *phase == RenderPhase::LoadingComponent) {
        next.stream_started = now;
    }
    const auto stream_deadline = whole_seconds(quova_audio::vst3_render::kIsolatedExportStreamDeadline);
    switch (*phase) {
        case RenderPhase::LoadingComponent:
            next.phase = {PluginHostPhase{PluginHostPhase::Kind::LoadingComponent}, now, stream_deadline};
            next.rendering_started.reset();
            break;
        // Warming up shares the stream deadline with loading: after 12.7 s, 12 whole seconds are
        // taken off, and the rest never falls below zero.
        case RenderPhase::WarmingUp: {
            const auto used = whole_seconds(now - next.stream_started);
            next.phase = {PluginHostPhase{PluginHostPhase::Kind::WarmingUp}, now,
                          std::max(stream_deadline - used, std::chrono::seconds(0))};
            next.rendering_started.reset();
            break;
        }
        case RenderPhase::Rendering:
            // Repeated rendering reports keep the first start, so the shown time does not restart
            // with each one.
            if (fresh || !next.rendering_started) {
                next.rendering_started = now;
            }
            next.phase = {PluginHostPhase{PluginHostPhase::Kind::Rendering}, *next.rendering_started,
                          whole_seconds(quova_audio::vst3_render::kIsolatedExportRenderDeadline)};
            break;
    }
    status_ = next;
}

std::optional<std::string> ExportRenderProgress::phase_status_text(Clock::time_point now) {
    // If observe holds the lock, this call gives no text instead of making the UI wait.
    std::unique_lock held(lock_, std::try_to_lock);
    if (!held.owns_lock() || !status_) {
        return std::nullopt;
    }
    return "Export: " + status_->phase.text_at(now);
}

}  // namespace quova_app_control::exporting
