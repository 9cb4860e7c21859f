// A combined worker hosts one plug-in twice over: its editor, served on the main thread by the editor service,
// and its processing, run lap by lap on a thread of its own. Opening splits the plug-in into those two halves;
// the control loop then serves editor requests while the processing thread runs, takes the plug-in back when the
// host stops the realtime side, and ends on the host's `Shutdown`.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/result.h"
#include "kavlo/isolation/bootstrap_error.h"
#include "kavlo/isolation/editor_service.h"
#include "kavlo/isolation/idle_loop.h"
#include "kavlo/isolation/offband.h"
#include "kavlo/isolation/owned_realtime_worker.h"
#include "kavlo/isolation/plane.h"
#include "kavlo/isolation/session_channel.h"
#include "kavlo/realtime/lanes.h"

namespace kavlo_isolation::edworker {

/// The realtime setup a combined worker is prepared with.
struct RealtimeSetup {
    double sample_rate = 0.0;
    std::uint32_t max_block_frames = 0;
    std::uint32_t sample_format = 1;  // 1 for 32-bit, 2 for 64-bit samples
    std::uint32_t process_mode = 2;   // only realtime (2) is accepted
};

/// The realtime capacities a combined worker uses when the host gives none.
inline constexpr kavlo::realtime::RealtimeCapacities kDefaultCombinedCapacities{1024, 64, 256, 128, 256, 256, 64};

/// The processing half: what the processing thread runs, and its share of the state gate (VST 3 only).
struct EditorRealtimeProcessing {
    rtworker::OwnedEditorRealtimeEngine engine;
    std::shared_ptr<CombinedVstStateGate> state_gate;
};

/// The opened plug-in: the editor half, the processing half and what the host is told of the plug-in.
struct EditorRealtimeOpen {
    std::unique_ptr<EditorService> service;
    EditorRealtimeProcessing processing;
    std::vector<offband::BusLayout> output_buses;
    offband::PluginMetadata metadata;
    std::uint32_t latency_frames = 0;
    std::uint32_t tail_frames = 0;
    bool has_view = false;
    offband::EditorTarget target;
};

/// Opens the plug-in the worker's environment selects for realtime processing with its editor; nothing when it
/// cannot be opened, when its output channels exceed `channel_ceiling`, or for a setup other than realtime.
[[nodiscard]] std::optional<EditorRealtimeOpen> open_editor_realtime_controller(
    const RealtimeSetup& setup, std::uint32_t channel_ceiling, std::optional<std::vector<std::uint8_t>> component_state,
    std::optional<kavlo::realtime::RealtimeCapacities> capacities, bool receives_events);

/// The bus layouts, event buses and routes of a VST 3 plug-in opened for realtime processing.
[[nodiscard]] offband::PluginMetadata controller_plugin_metadata(
    kavlo::controller::RealtimePluginController& controller);

/// Serves the editor while the processing thread runs, until the host's `Shutdown` after its realtime stop;
/// gives the data plane the processing thread handed back.
[[nodiscard]] base::Result<std::unique_ptr<plane::DataPlane>, session::SessionBootstrapError>
run_editor_realtime_control_loop(idleloop::ServicedControl& control, session::SessionChannel& channel,
                                 EditorService& service, ownedrealtime::RealtimeLoopThread processing,
                                 tunla::session::AbsoluteDeadline deadline);

}  // namespace kavlo_isolation::edworker
