// Prepares a shared rack for the running real-time engine, away from the audio thread: the members' events are
// merged and measured against the device lap and the fastest clock a tempo override can reach, and the rack's
// worker is built around the opened plug-in worker. The engine installs the result later.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/result.h"
#include "quova/audio/rack_events.h"
#include "quova/audio/rack_output_routes.h"
#include "quova/audio/rack_worker.h"
#include "quova/audio/realtime_events.h"
#include "quova/audio/realtime_stems.h"
#include "quova/audio/worker_voice.h"

namespace quova_audio::realtime_stems {

/// One member of a rack as the engine sees it, in the rack's member order.
struct RackInstallMember {
    std::size_t part = 0;
    std::uint8_t event_bus = 0;
    std::optional<std::uint8_t> channel;  // the explicit channel; none keeps the source channels
};

/// A refused preparation hands the worker back, to be retired.
struct RackInstallPreparationRefusal {
    RackPrepareError error;
    std::unique_ptr<worker_voice::WorkerVoice> voice;
};

/// What the rack's worker is built from.
struct RackWorkerRequest {
    std::uint64_t rack_id = 0;
    std::unique_ptr<worker_voice::WorkerVoice> voice;
    rack_worker::PreparedRackEvents events;
    std::vector<RackInstallMember> members;
    std::vector<rack_worker::RackOutputRoute> routes;
    std::size_t block_frames = 0;
};

/// Builds the rack's worker, or refuses and hands the voice back.
using RackWorkerBuilder =
    std::function<base::Result<std::unique_ptr<rack_worker::RackWorker>, RackInstallPreparationRefusal>(
        RackWorkerRequest request)>;

/// Builds the rack's worker around the request's voice.
[[nodiscard]] base::Result<std::unique_ptr<rack_worker::RackWorker>, RackInstallPreparationRefusal> build_rack_worker(
    RackWorkerRequest request);

/// Merges and measures the members' events against `context`, then builds the rack's worker for that engine.
[[nodiscard]] base::Result<PreparedRackInstall, RackInstallPreparationRefusal> prepare_rack_install(
    const RackPreparationContext& context, std::span<const realtime_events::FramedPartEvents> part_events,
    std::uint64_t rack_id, std::span<const RackInstallMember> members,
    std::span<const rack_worker::RackOutputRoute> routes, std::unique_ptr<worker_voice::WorkerVoice> worker,
    const RackWorkerBuilder& build);

}  // namespace quova_audio::realtime_stems
