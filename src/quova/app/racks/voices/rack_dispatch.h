// Dispatching shared racks: the last step of the rack manager's frame picks one queued rack that may open now,
// builds its open request for the coordinator and records it as the one rack in flight.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "quova/app/catalog/instrument_info.h"
#include "quova/app/racks/manager/rack_manager.h"
#include "quova/app/racks/voices/voice_manager.h"

namespace quova_app_racks_voices {

/// The live session racks are opened against.
struct RackDispatchSession {
    std::optional<quova_audio::backend::NegotiatedOutputConfig> output;
    std::shared_ptr<const std::vector<quova_audio::realtime_events::FramedPartEvents>> events;
    SessionValues values;
};

/// The first queue position whose rack waits on no part that a queued reroute still plays; the front when every
/// entry waits.
[[nodiscard]] std::size_t dispatch_index(const std::deque<quova_app_racks_manager::QueuedRack>& queue);

/// Dispatches at most one queued rack; nothing while a rack is in flight or without a session.
void dispatch_next(quova_app_racks_manager::RackManager& manager, quova_app_racks_manager::RackHost& host,
                   VoiceManager& voices, std::span<const quova_app_catalog::InstrumentInfo> catalog,
                   const std::optional<RackDispatchSession>& session);

}  // namespace quova_app_racks_voices
