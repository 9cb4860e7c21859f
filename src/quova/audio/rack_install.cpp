/*
 * Checks that an opened worker matches the engine's lap, prepares the rack's events and passes
 * both to a builder. Ownership of the worker shapes the flow: until the request is made a refusal
 * returns it through refuse, and from then on the builder has it and its own refusal is passed on.
 * The check on the members comes before merged_events, which indexes part_events with no check of
 * its own.
 */
#include "quova/audio/rack_install.h"

#include <algorithm>

namespace quova_audio::realtime_stems {

namespace {

using rack_worker::RackPrepareErrorKind;

base::Result<rack_worker::PreparedRackEvents, RackPrepareError> merged_events(
    const RackPreparationContext& context, std::span<const realtime_events::FramedPartEvents> part_events,
    std::span<const RackInstallMember> members) {
    std::vector<rack_worker::RackMemberEvents> member_events;
    member_events.reserve(members.size());
    for (const RackInstallMember& member : members) {
        member_events.push_back({part_events[member.part], member.part, member.channel});
    }
    auto events = TRY(rack_worker::PreparedRackEvents::prepare_inner(member_events, context.lap_frames,
                                                                     rack_worker::kRackLapEventCapacity));
    // Must follow the merge, whose events it measures: the merge counted events per lap in frames,
    // this counts them in beats at the context's clock density.
    TRY(events.tighten_for_effective_clock(context.lap_frames, context.sample_rate, rack_worker::kRackLapEventCapacity,
                                           context.effective_clock_density));
    // The loop lasts until the later of the context's end and the last event. With 300 total
    // frames, a last event at 199 and a lap of 512, the period is 300 and the rack is refused.
    const std::uint64_t loop_period = std::max(context.total_frames, events.end_frame());
    if (loop_period < context.lap_frames) {
        return base::fail(RackPrepareError{RackPrepareErrorKind::LoopShorterThanLap, loop_period, context.lap_frames});
    }
    return events;
}

}  // namespace

base::Result<std::unique_ptr<rack_worker::RackWorker>, RackInstallPreparationRefusal> build_rack_worker(
    RackWorkerRequest request) {
    auto rack = rack_worker::RackWorker::try_new(request.rack_id, std::move(request.voice), std::move(request.events),
                                                 std::move(request.routes), request.block_frames);
    if (!rack) {
        return base::fail(RackInstallPreparationRefusal{rack.error().error, std::move(rack.error().voice)});
    }
    return std::move(*rack);
}

base::Result<PreparedRackInstall, RackInstallPreparationRefusal> prepare_rack_install(
    const RackPreparationContext& context, std::span<const realtime_events::FramedPartEvents> part_events,
    std::uint64_t rack_id, std::span<const RackInstallMember> members,
    std::span<const rack_worker::RackOutputRoute> routes, std::unique_ptr<worker_voice::WorkerVoice> worker,
    const RackWorkerBuilder& build) {
    // Moves the worker out, so it may run only once, as a return, and not after the request below
    // has taken the worker.
    auto refuse = [&](RackPrepareError error) {
        return base::fail(RackInstallPreparationRefusal{error, std::move(worker)});
    };
    if (worker == nullptr) {
        return refuse(RackPrepareError{RackPrepareErrorKind::CoreUnavailable});
    }
    // The events are measured against the context's lap, so the figures hold for this worker only
    // if its lap is the same.
    if (worker->lap_frames() != context.lap_frames) {
        return refuse(
            RackPrepareError{RackPrepareErrorKind::DeviceBlockChanged, worker->lap_frames(), context.lap_frames});
    }
    for (const RackInstallMember& member : members) {
        if (member.part >= part_events.size()) {
            return refuse(RackPrepareError{RackPrepareErrorKind::MemberPartMissing, member.part});
        }
    }
    auto events = merged_events(context, part_events, members);
    if (!events) {
        return refuse(events.error());
    }
    RackWorkerRequest request{rack_id,
                              std::move(worker),
                              std::move(*events),
                              std::vector<RackInstallMember>(members.begin(), members.end()),
                              std::vector<rack_worker::RackOutputRoute>(routes.begin(), routes.end()),
                              static_cast<std::size_t>(context.block_frames)};
    auto rack = build(std::move(request));
    if (!rack) {
        return base::fail(std::move(rack.error()));
    }
    return PreparedRackInstall{std::move(*rack), context.core_id};
}

}  // namespace quova_audio::realtime_stems
