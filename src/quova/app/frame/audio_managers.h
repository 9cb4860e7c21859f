// The plug-in side of playback that the UI thread owns: the voice manager with its coordinator thread, the rack
// manager and the instrument catalog they open plug-ins from, and the frame's step that drives them.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quova/app/catalog/instrument_info.h"
#include "quova/app/catalog/plugin_preferences.h"
#include "quova/app/control/plugins/editor_side.h"
#include "quova/app/control/plugins/instrument_scan_control.h"
#include "quova/app/control/plugins/rack_edit.h"
#include "quova/app/control/plugins/voice_admission_refresh.h"
#include "quova/app/frame/editor_voice.h"
#include "quova/app/racks/manager/rack_manager.h"
#include "quova/app/racks/voices/voice_manager.h"
#include "quova/audio/backend_telemetry.h"

namespace quova_app_frame {

struct NativeApp;

struct AudioManagers {
    std::unique_ptr<quova_app_racks_voices::VoiceManager> voices;
    quova_app_racks_manager::RackManager racks;
    /// The instruments the application knows, from the catalog file and then from each scan.
    std::vector<quova_app_catalog::InstrumentInfo> catalog;
    /// Those the plug-in preferences leave switched on.
    quova_app_catalog::EnabledInstrumentCache enabled;
    /// The plug-in scan that runs, and when the next may start.
    quova_app_control_plugins::ScanState scan;
    std::optional<std::filesystem::path> catalog_file;
    /// Which parts and racks the managers may play live, and what it was resolved for.
    quova_app_control_plugins::AdmissionState admission;
    /// The rack routing change under way, the Instruments dialog's outcome and the assignments waiting on it.
    quova_app_control_plugins::RackEditState rack_edit;
    /// The plug-in editor as the hand-over of live voices sees it.
    std::unique_ptr<quova_app_control_plugins::EditorSide> editor =
        std::make_unique<quova_app_control_plugins::NoEditorSessions>();
    /// The part whose editor waits for its live voice to let go.
    std::optional<PendingEditorVoice> editor_voice;
    /// Shared racks whose wait was given up before they had let go: each is given back once it has.
    std::vector<PendingEditorVoice::SharedRack> racks_leaving_editor;
    /// What the status bar shows of the output's callbacks and of the live-voice workers, sampled every
    /// `kTelemetryInterval`; empty snapshots until the first sample.
    std::shared_ptr<const quova_audio::backend_telemetry::AudioTelemetrySnapshot> audio_telemetry =
        std::make_shared<quova_audio::backend_telemetry::AudioTelemetrySnapshot>();
    std::shared_ptr<const quova_app_racks_voices::VoiceTelemetrySnapshot> voice_telemetry =
        std::make_shared<quova_app_racks_voices::VoiceTelemetrySnapshot>();
    std::optional<std::chrono::steady_clock::time_point> telemetry_sampled;
};

inline constexpr std::chrono::milliseconds kTelemetryInterval{250};

/// The instruments of a catalog file; none without a file or when it cannot be read.
[[nodiscard]] std::vector<quova_app_catalog::InstrumentInfo> read_instrument_catalog(
    const std::optional<std::filesystem::path>& file);

/// The managers opening real plug-in workers, with the catalog read from vst3-catalog.json (empty without one).
[[nodiscard]] std::unique_ptr<AudioManagers> make_audio_managers();

/// The shell's racks as the rack manager works on them.
[[nodiscard]] quova_app_racks_manager::RackDocument rack_document(quova_app_shell::ShellState& shell,
                                                                  const AudioManagers& managers);

/// Asks the voice manager for the part's dedicated voice as the shell routes it now.
void open_live_voice(NativeApp& app, std::size_t part);

/// Resolves again, when what it depends on changed, which parts and racks may play through live workers.
void refresh_voice_admission(NativeApp& app);

/// The managers' part of the frame, in order: the voice manager's tick, its dedicated-instrument identities into
/// the shell, the rack manager's tick with its notices as file notices, the channel contexts, and the part
/// controls a full ring refused. Without a coordinator built for real-time playback the managers still run, and
/// every request they make is refused.
void tick_audio_managers(NativeApp& app);

/// The racks take in what the plug-in catalog learned; when they changed, the enabled instruments are listed again.
void apply_catalog_updates(NativeApp& app);

/// Replaces the two telemetry snapshots when `kTelemetryInterval` has passed since the last sample; without an
/// output the audio snapshot is empty.
void tick_telemetry(NativeApp& app, std::chrono::steady_clock::time_point now);

/// Gives a part its live voice back, as the voice manager opens it from the current routing.
void reopen_live_voice(NativeApp& app, std::size_t part);
/// The status bar's line for plug-in workers under way: a rack's (cleaning up, opening or queued) first, then
/// a part's own; none while no worker is being opened or retired.
[[nodiscard]] std::optional<std::string> plugin_worker_phase_text(const AudioManagers& managers,
                                                                  std::chrono::steady_clock::time_point now);

}  // namespace quova_app_frame
