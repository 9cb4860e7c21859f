#include "quova/app/views/studio/studio_lanes.h"

#include <cstdio>

#include "quova/app/views/studio/studio_canvas.h"

namespace quova_app_views_studio {
namespace {

/// The retirement thread, started on first use; none when the system cannot start it.
LaneCpuRetirement* cpu_retirement(StudioLanes& studio) {
    if (!studio.cpu_retirement) {
        auto started = LaneCpuRetirement::spawn();
        if (!started) {
            std::fprintf(stderr, "lane retirement: %s\n", started.error().c_str());
            return nullptr;
        }
        studio.cpu_retirement = std::move(*started);
    }
    return studio.cpu_retirement.get();
}

void retire(StudioLanes& studio, LaneCpuRetirement& cpu, LaneRetirementParts parts) {
    cpu.retire(std::move(parts.cpu));
    studio.texture_retirement.enqueue(std::move(parts.textures), parts.texture_count);
}

/// Takes delivered sets while the retirement thread admits; only the newest survives as the upload.
/// Takes what the strip worker delivered; true when a delivery may still wait because the thread that drops
/// replaced sets has not yet taken the last one, so that another frame looks again.
bool take_deliveries(StudioLanes& studio, LaneCpuRetirement& cpu) {
    while (studio.service && studio.texture_retirement.pending_count() == 0) {
        if (!cpu.admit()) {
            return cpu.busy();
        }
        auto response = studio.service->try_recv();
        if (!response) {
            return false;
        }
        if (studio.upload) {
            auto superseded = std::move(*studio.upload).into_retirement();
            studio.upload.reset();
            retire(studio, cpu, std::move(superseded));
        }
        studio.upload.emplace(std::move(*response), studio.installed ? studio.installed->gpu_bytes : 0);
    }
    return false;
}

void upload_step(StudioLanes& studio, quova_app_shell::ShellState& shell, LaneCpuRetirement& cpu, gui::Context& ctx) {
    if (!studio.upload || studio.texture_retirement.pending_count() != 0) {
        return;
    }
    // The swap retires the installed state, so it waits for a frame in which the thread takes it.
    if (studio.upload->fits_in_one_frame() && studio.installed && !cpu.admit()) {
        return;
    }
    auto finished = studio.upload->upload_frame(ctx);
    if (!finished) {
        return;
    }
    studio.upload.reset();
    if (auto replaced = apply_strip_swap(shell, studio.installed, std::move(*finished))) {
        retire(studio, cpu, into_retirement(std::move(*replaced)));
    }
    shell.changed = true;
}

}  // namespace

bool receive_lane_strips(StudioLanes& studio, quova_app_shell::ShellState& shell, gui::Context& ctx) {
    const std::uint64_t queued = studio.texture_retirement.pending_count();
    studio.texture_retirement.drain_frame(ctx);
    if (queued != 0 || studio.texture_retirement.pending_count() != 0) {
        return true;  // no new set while retired textures still wait
    }
    if (!studio.service && !studio.upload) {
        return false;
    }
    auto* cpu = cpu_retirement(studio);
    if (!cpu) {
        return false;
    }
    const bool waiting = take_deliveries(studio, *cpu);
    upload_step(studio, shell, *cpu, ctx);
    return waiting || studio.upload.has_value() || studio.texture_retirement.pending_count() != 0;
}

}  // namespace quova_app_views_studio
