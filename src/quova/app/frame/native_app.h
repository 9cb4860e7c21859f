// The application object of the GUI process: a thin aggregate of the state blocks the UI thread owns, each
// defined beside the code that owns it. Its operations are the free functions of the topic headers.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quova/app/catalog/instrument_info.h"
#include "quova/app/shell/state.h"

namespace quova_app_shell {
class AppAudioView;
}  // namespace quova_app_shell
namespace quova_app_control::document {
struct Documents;
class DocumentHost;
}  // namespace quova_app_control::document
namespace quova_app_control::assistant {
struct AssistantState;
}  // namespace quova_app_control::assistant
namespace quova_app_control::exporting {
struct ExportState;
}  // namespace quova_app_control::exporting
namespace platform {
class FileDialogs;
}  // namespace platform

namespace quova_app_playback {
struct PlaybackState;
}  // namespace quova_app_playback
namespace quova_app_editors {
struct PluginEditorController;
}  // namespace quova_app_editors

namespace quova_app_frame {

class GpuState;
struct AudioManagers;
struct FramePacer;
struct ViewState;
struct LoopState;
struct SupportState;
struct SettingsState;
struct FreezeState;
struct PresetLoads;
struct EffectsState;

struct NativeApp {
    /// The window's drawing state: none until the first resume.
    std::unique_ptr<GpuState> gpu;
    std::unique_ptr<FramePacer> pacer;
    /// The shell, the pane tree with its chrome, the menu bar and the frame inputs of the shell.
    std::unique_ptr<ViewState> view;
    /// The event-loop proxy, the wait step's deadlines and the loop's end.
    std::unique_ptr<LoopState> loop;
    /// Off-thread release of large values.
    std::unique_ptr<SupportState> support;
    /// The audio side as the shell sees it.
    std::unique_ptr<quova_app_shell::AppAudioView> audio;
    /// Keeps the audio in step with the document and its playback settings.
    std::unique_ptr<quova_app_playback::PlaybackState> playback;
    /// The frozen audio of parts and racks, and the freezes and restore that make it.
    std::unique_ptr<FreezeState> freeze;
    /// The effect operation that runs or waits, and the effect classes a slot may play.
    std::unique_ptr<EffectsState> effects;
    /// The voice and rack managers that open plug-in workers for the parts, and their catalog.
    std::unique_ptr<AudioManagers> managers;
    /// The one plug-in editor session with its audition, Save capture and retirement lanes.
    std::unique_ptr<quova_app_editors::PluginEditorController> editors;
    /// The preset browser and the preset loads in flight.
    std::unique_ptr<PresetLoads> presets;
    /// The open document's lifecycle, and what it reaches of this application.
    std::unique_ptr<quova_app_control::document::Documents> documents;
    std::unique_ptr<quova_app_control::document::DocumentHost> document_host;
    /// The assistant: its conversations, the request that runs, its settings and key store.
    std::unique_ptr<quova_app_control::assistant::AssistantState> assistant;
    /// The export that runs, if any, and the note the status area shows about exports.
    std::unique_ptr<quova_app_control::exporting::ExportState> exports;
    /// The settings window's pages, the saved audio output and About.
    std::unique_ptr<SettingsState> settings;
    /// None when this desktop cannot show file dialogs.
    std::unique_ptr<platform::FileDialogs> dialogs;
    std::chrono::steady_clock::time_point constructed_at;

    NativeApp();
    ~NativeApp();
    NativeApp(const NativeApp&) = delete;
    NativeApp& operator=(const NativeApp&) = delete;
};

/// The rack dialog scene's fixture instrument, with `buses` stereo output buses named "Stereo 1" onwards, the first
/// the main one, each active by default.
[[nodiscard]] quova_app_catalog::InstrumentInfo rack_screenshot_instrument(std::uint32_t buses);

/// QUOVA_OPEN_EFFECTS: "master", or a part index (an optional "+", decimal digits, at most 64 bits).
[[nodiscard]] std::optional<quova_app_shell::EffectTarget> parse_effects_target(std::string_view text);

/// Builds the application object from the settings files and the start-up choices; never fails.
[[nodiscard]] std::unique_ptr<NativeApp> make_native_app();

struct RunError {
    std::string text;
    /// The message was printed already (a window or GPU failure).
    bool reported = false;
    [[nodiscard]] const std::string& message() const { return text; }
};

}  // namespace quova_app_frame
