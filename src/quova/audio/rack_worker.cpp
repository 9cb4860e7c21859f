#include "quova/audio/rack_worker.h"

#include <algorithm>
#include <cmath>

namespace quova_audio::rack_worker {

namespace {

RackPrepareError routing_mismatch() {
    return {RackPrepareErrorKind::ReturnSetMismatch};
}

}  // namespace

RackWorker::RackWorker(RackWorkerParts parts) : parts_(std::move(parts)), released_(parts_.members.size(), 0) {}

void RackWorker::send_command(const kavlo::realtime::RealtimeCommand& command) {
    const auto& handle = parts_.voice->handle();
    if (!handle || !handle->send(command)) {
        cursors.refused_commands += cursors.refused_commands == UINT64_MAX ? 0 : 1;
    }
}

std::size_t RackWorker::return_route_count() const {
    return static_cast<std::size_t>(std::ranges::count_if(parts_.routes, [](const PreparedOutputRoute& route) {
        return std::holds_alternative<RackReturnDestination>(route.destination);
    }));
}

std::uint64_t RackWorker::tail_frames() const {
    return parts_.voice->tail().applied_frames;
}

base::Result<void, RackPrepareError> RackWorker::rebind_return_mixes(std::span<const ReturnMix> mixes) {
    if (mixes.size() != return_route_count()) {
        return base::fail(routing_mismatch());
    }
    for (std::size_t i = 0; i < mixes.size(); ++i) {
        const ReturnMix& mix = mixes[i];
        bool gain_ok = std::isfinite(mix.gain) && mix.gain >= 0.0f && mix.gain <= 2.0f;
        bool pan_ok = std::isfinite(mix.pan) && mix.pan >= -1.0f && mix.pan <= 1.0f;
        bool repeated =
            std::ranges::any_of(mixes.subspan(0, i), [&](const ReturnMix& m) { return m.return_id == mix.return_id; });
        bool named = std::ranges::any_of(parts_.routes, [&](const PreparedOutputRoute& route) {
            const auto* ret = std::get_if<RackReturnDestination>(&route.destination);
            return ret != nullptr && ret->return_id == mix.return_id;
        });
        if (!gain_ok || !pan_ok || mix.return_id == 0 || repeated || !named) {
            return base::fail(routing_mismatch());
        }
    }
    for (PreparedOutputRoute& route : parts_.routes) {
        auto* ret = std::get_if<RackReturnDestination>(&route.destination);
        if (ret == nullptr) {
            continue;
        }
        for (const ReturnMix& mix : mixes) {
            if (mix.return_id == ret->return_id) {
                ret->gain = mix.gain;
                ret->pan = mix.pan;
                ret->mute = mix.mute;
                ret->solo = mix.solo;
            }
        }
    }
    return {};
}

void RackWorker::release_member_parts(std::span<const std::size_t> parts) {
    for (std::size_t m = 0; m < parts_.members.size(); ++m) {
        if (std::ranges::find(parts, parts_.members[m]) != parts.end()) {
            released_[m] = 1;
        }
    }
    for (PreparedOutputRoute& route : parts_.routes) {
        const auto* part = std::get_if<MemberPartDestination>(&route.destination);
        if (part != nullptr && std::ranges::find(parts, part->part) != parts.end()) {
            route.released = true;
        }
    }
}

std::unique_ptr<worker_voice::WorkerVoice> RackWorker::into_voice(std::unique_ptr<RackWorker> rack) {
    if (!rack) {
        return nullptr;
    }
    return std::move(rack->parts_.voice);
}

}  // namespace quova_audio::rack_worker
