// The rack manager's step of the frame: it follows the audio session, takes the coordinator's rack results,
// finishes quiescences, rotates workers after a lap change, reconciles with the document, reacts to worker
// faults and dispatches the next queued rack. It runs on the UI thread right after the voice manager's tick.
#pragma once

#include <optional>
#include <span>

#include "quova/app/catalog/instrument_info.h"
#include "quova/app/racks/manager/rack_manager.h"
#include "quova/app/racks/voices/rack_dispatch.h"
#include "quova/app/racks/voices/voice_host.h"
#include "quova/app/racks/voices/voice_manager.h"

namespace quova_app_racks_voices {

/// The audio session as the rack manager follows it; none of it while no real-time session runs.
struct RackTickSession {
    std::optional<VoiceSession> session;
    std::optional<RackDispatchSession> dispatch;
};

/// One frame of the rack manager; the texts it queued stay in its notices for the caller to show.
void tick_with_catalog(quova_app_racks_manager::RackManager& manager, quova_app_racks_manager::RackHost& host,
                       const quova_app_racks_manager::RackDocument& document, VoiceManager& voices,
                       std::span<const quova_app_catalog::InstrumentInfo> catalog, const RackTickSession& session);

}  // namespace quova_app_racks_voices
