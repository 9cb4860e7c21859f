/*
 * Runs one frame of the rack manager in a fixed order: session, finished results, retirement and
 * lap changes, reconciling with the document, faults, and last a dispatch. Dispatching last lets
 * it see the queue and phases as the earlier steps leave them.
 */
#include "quova/app/racks/voices/rack_frame_tick.h"

namespace quova_app_racks_voices {

void tick_with_catalog(quova_app_racks_manager::RackManager& manager, quova_app_racks_manager::RackHost& host,
                       const quova_app_racks_manager::RackDocument& document, VoiceManager& voices,
                       std::span<const quova_app_catalog::InstrumentInfo> catalog, const RackTickSession& session) {
    CoordinatorRetirementSink sink = voices.rack_retirement_sink();
    manager.sync_session(session.session ? std::optional<std::uint64_t>(session.session->identity) : std::nullopt,
                         sink);
    for (CoordinatorRackResult& result : voices.take_rack_results()) {
        manager.handle_result(host, document, sink, std::move(result));
    }
    manager.poll_quiescence();
    // Zero stands for no known lap length and is passed on as none.
    const std::uint64_t lap_frames = session.session ? session.session->lap.frames() : 0;
    manager.rotate_for_lap(host, sink, lap_frames != 0 ? std::optional<std::uint64_t>(lap_frames) : std::nullopt);
    manager.reconcile(host, document, sink);
    manager.poll_waiting_reroute_faults(host, sink);
    manager.poll_faults(host, sink);
    dispatch_next(manager, host, voices, catalog, session.dispatch);
}

}  // namespace quova_app_racks_voices
