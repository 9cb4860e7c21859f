// The application's one freeze at a time: a part or rack freeze waiting for its live voice or rack worker to be
// released, or running; and what the status bar, the part rows and Cancel need to know of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "quova/app/freeze/job/part_freeze_job.h"
#include "quova/app/freeze/job/rack_freeze_job.h"
#include "quova/app/racks/voices/voice_manager.h"

namespace quova_app_freeze_job {

struct WaitingForVoice {
    std::unique_ptr<FreezeRequest> request;
    std::size_t part = 0;
};
struct RunningFreeze {
    FreezeJob job;
};
struct WaitingForRack {
    std::unique_ptr<RackFreezeRequest> request;
};
struct RunningRackFreeze {
    RackFreezeJob job;
};
using PendingFreeze = std::variant<WaitingForVoice, RunningFreeze, WaitingForRack, RunningRackFreeze>;
/// Empty when no freeze is pending.
using FreezeSlot = std::optional<PendingFreeze>;

/// True once the part's live voice is gone. A voice still opening or playing is sent to retirement first, so the
/// render never competes with it for the plug-in.
[[nodiscard]] bool freeze_voice_wait(std::size_t part, const quova_app_racks_voices::VoiceManager& voices);

/// The part a freeze shows progress on, with its (completed, total) blocks; 0 of 0 while it waits.
struct FreezeRenderState {
    std::size_t part = 0;
    std::uint32_t completed = 0;
    std::uint32_t total = 0;
    friend bool operator==(const FreezeRenderState&, const FreezeRenderState&) = default;
};
[[nodiscard]] std::optional<FreezeRenderState> freeze_render_state(const FreezeSlot& slot);

/// Whether the pending freeze holds the part: its own part, or a member of the rack being frozen.
[[nodiscard]] bool freeze_holds_part(const FreezeSlot& slot, std::size_t part);

/// Empties a waiting slot at once and tells a running job to stop (it stays until its outcome is collected). Gives
/// the part of a part freeze that was still waiting for its voice, whose live voice the caller reopens.
std::optional<std::size_t> cancel_pending_freeze(FreezeSlot& slot, Clock::time_point now);

/// "Freeze: …" or "Rack freeze: …" while a job runs; nothing while the slot is empty or waiting.
[[nodiscard]] std::optional<std::string> freeze_phase_status_text(FreezeSlot& slot, Clock::time_point now);

}  // namespace quova_app_freeze_job
