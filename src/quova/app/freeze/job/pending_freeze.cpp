/*
 * Answers questions about the one slot that holds a pending freeze, and empties it or stops its
 * job on request. The slot functions sort out the possible states themselves: an empty slot gives
 * a neutral answer, a waiting state answers from what it stores, and a running one from its job.
 * Starting a job and collecting its outcome are left to the caller. The slot has no lock of its
 * own, so calls on it must not overlap.
 */
#include "quova/app/freeze/job/pending_freeze.h"

#include <algorithm>

#include "base/overloaded.h"

namespace quova_app_freeze_job {

// Made to be asked repeatedly: while the phase is Opening or Live a call only submits the Stop and
// answers false. Once the phase has moved on, the answer comes from voice_released.
bool freeze_voice_wait(std::size_t part, const quova_app_racks_voices::VoiceManager& voices) {
    using Kind = quova_app_racks_voices::PartPhaseKind;
    const auto& phases = voices.phases();
    if (auto phase = phases.find(part);
        phase != phases.end() && (phase->second.kind == Kind::Opening || phase->second.kind == Kind::Live)) {
        voices.submit(quova_app_racks_voices::voice_job::Stop{part, 0});
        return false;
    }
    return voices.voice_released(part);
}

std::optional<FreezeRenderState> freeze_render_state(const FreezeSlot& slot) {
    if (!slot) {
        return std::nullopt;
    }
    return std::visit(base::overloaded{
                          [](const WaitingForVoice& waiting) {
                              return FreezeRenderState{waiting.part, 0, 0};
                          },
                          [](const RunningFreeze& running) {
                              const auto [done, total] = running.job.progress();
                              return FreezeRenderState{running.job.part(), done, total};
                          },
                          [](const WaitingForRack& waiting) {
                              // A waiting rack freeze shows on the part whose command started it,
                              // the same part its job reports once it runs.
                              return FreezeRenderState{waiting.request->part, 0, 0};
                          },
                          [](const RunningRackFreeze& running) {
                              const auto [done, total] = running.job.progress();
                              return FreezeRenderState{running.job.part(), done, total};
                          },
                      },
                      *slot);
}

bool freeze_holds_part(const FreezeSlot& slot, std::size_t part) {
    if (!slot) {
        return false;
    }
    return std::visit(base::overloaded{
                          [&](const WaitingForVoice& waiting) { return waiting.part == part; },
                          [&](const RunningFreeze& running) { return running.job.part() == part; },
                          [&](const WaitingForRack& waiting) {
                              // No job exists yet, so the members come from the request.
                              // RackFreezeJob::start copies the same part numbers into parts(), so
                              // the answer does not change when the wait turns into a run.
                              const auto& members = waiting.request->rack.members;
                              return std::any_of(members.begin(), members.end(),
                                                 [&](const auto& member) { return member.part_index == part; });
                          },
                          [&](const RunningRackFreeze& running) {
                              const auto& parts = running.job.parts();
                              return std::find(parts.begin(), parts.end(), part) != parts.end();
                          },
                      },
                      *slot);
}

std::optional<std::size_t> cancel_pending_freeze(FreezeSlot& slot, Clock::time_point now) {
    if (!slot) {
        return std::nullopt;
    }
    if (auto* waiting = std::get_if<WaitingForVoice>(&*slot)) {
        // Copied out first, because resetting the slot destroys the object that waiting points to.
        const std::size_t part = waiting->part;
        slot.reset();
        return part;
    }
    // The caller has no part voice to reopen here, so the slot is emptied without giving a part.
    if (std::holds_alternative<WaitingForRack>(*slot)) {
        slot.reset();
        return std::nullopt;
    }
    // The slot is kept for a running job, since its render thread may still be working and its
    // outcome has yet to be collected.
    if (auto* running = std::get_if<RunningFreeze>(&*slot)) {
        running->job.cancel(now);
    } else if (auto* rack = std::get_if<RunningRackFreeze>(&*slot)) {
        rack->job.cancel(now);
    }
    return std::nullopt;
}

std::optional<std::string> freeze_phase_status_text(FreezeSlot& slot, Clock::time_point now) {
    if (!slot) {
        return std::nullopt;
    }
    if (auto* running = std::get_if<RunningFreeze>(&*slot)) {
        return running->job.status_text(now);
    }
    if (auto* rack = std::get_if<RunningRackFreeze>(&*slot)) {
        return rack->job.status_text(now);
    }
    return std::nullopt;
}

}  // namespace quova_app_freeze_job
