// The application's preset loading: the preset browser it owns, the loads it starts for a part's instrument
// (a preset file read on a thread of its own, or an Audio Unit factory preset asked of the live instrument),
// and the frame step that applies what arrived once the part's editor has let the instrument go.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/channel.h"
#include "base/result.h"
#include "base/thread.h"
#include "quova/app/presets/preset_control.h"
#include "quova/app/racks/instrument_rack.h"
#include "quova/app/racks/voices/voice_jobs.h"
#include "quova/app/shell/shell_action.h"
#include "quova/app/views/presets/preset_browser.h"

namespace quova_app_frame {

struct NativeApp;

/// The component state a preset file holds, or the reader's error text.
using PresetFileReply = base::Result<std::vector<std::uint8_t>, std::string>;

/// One preset load in flight.
struct PresetLoadJob {
    quova_app_presets::PresetLoadRequest request;
    quova_app_racks::RackId rack = 0;  // the part's instrument when the load started
    std::filesystem::path plugin_path;
    std::optional<base::Receiver<PresetFileReply>> file;
    std::optional<base::Receiver<quova_app_racks_voices::FactoryPresetReply>> factory;
    std::optional<std::vector<std::uint8_t>> state;  // arrived, waiting for the part's editor to let go
    bool asked_editor_to_close = false;
};

/// A preset file reader's thread, and whether its body has ended.
struct PresetReader {
    base::JoinHandle<void> thread;
    std::shared_ptr<std::atomic<bool>> done;
};

struct PresetLoads {
    quova_app_views_presets::PresetBrowserUi browser;
    std::vector<PresetLoadJob> loads;
    /// Each reader is joined once it is done; those still reading when the application ends are joined with it,
    /// so that the program never exits under one.
    std::vector<PresetReader> readers;
};

/// The refusals of a preset load, in the order they are tested.
enum class PresetRefusal : std::uint8_t {
    NoInstrument,
    SharedRack,
    NoExactIdentity,
    Frozen,
    Busy,
    InstrumentChanged,
    EditorHoldsFactory,
};
[[nodiscard]] std::string_view preset_refusal_text(PresetRefusal refusal);

/// Validates the request and starts reading it; a refusal becomes the browser's notice (a curated default
/// reports nothing).
void begin_preset_load(NativeApp& app, quova_app_presets::PresetLoadRequest request);
/// Asks the part's running instrument for its Audio Unit factory presets.
void begin_factory_preset_read(NativeApp& app, std::size_t part);
/// Starts the curated default preset of the part's newly assigned instrument, when it has one installed.
void begin_curated_default_load(NativeApp& app, std::size_t part);
/// Once a frame: each load, in order, takes what its reader sent and applies it when it can.
void tick_preset_loads(NativeApp& app);
/// The preset requests a pane made during the frame.
void apply_preset_requests(NativeApp& app, quova_app_shell::NativeShellAction& action);
/// What the browser asked for in the frame.
void apply_preset_browser_requests(NativeApp& app, quova_app_views_presets::PresetBrowserRequests& requests);

}  // namespace quova_app_frame
