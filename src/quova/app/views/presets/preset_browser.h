// The preset browser: the window in which the musician picks a preset for the instrument plug-in of one track,
// from the preset files of the standard preset folders or, for an Audio Unit, from the factory presets the
// running instrument lists. It only chooses: a choice leaves a load request that the application carries out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/channel.h"
#include "gui/context.h"
#include "quova/app/catalog/instrument_info.h"
#include "quova/app/presets/curated_presets.h"
#include "quova/app/presets/preset_control.h"
#include "quova/app/presets/preset_library.h"
#include "quova/app/racks/voices/voice_jobs.h"
#include "quova/app/shell/state.h"

namespace quova_app_views_presets {

using FactoryPresetRows = std::vector<std::pair<std::int32_t, std::string>>;

/// The Audio Unit factory presets of the track's running instrument.
struct FactoryIdle {};
struct FactoryLoading {
    base::Receiver<quova_app_racks_voices::FactoryPresetReply> reply;
};
struct FactoryReady {
    FactoryPresetRows presets;  // (number, name), in the order the instrument gave them
};
struct FactoryFailed {
    std::string text;
};
struct FactoryPresets {
    std::variant<FactoryIdle, FactoryLoading, FactoryReady, FactoryFailed> state;

    /// Takes the instrument's reply while loading; true when the state changed.
    bool poll();
    [[nodiscard]] bool loading() const { return std::holds_alternative<FactoryLoading>(state); }
};

/// Where the preset screenshot script stands.
enum class PresetScreenshotStep : std::uint8_t {
    WaitingForPlugin,
    WaitingForLibrary,
    WaitingForLoads,
    FactoryPreset,
    Done,
};

struct PresetBrowserUi {
    std::optional<std::size_t> part;  // the part the browser was last opened for
    quova_app_presets::PresetLibrary library;
    FactoryPresets factory;
    std::string query;
    std::vector<std::string> folder;  // empty: "All presets"
    /// Loads in flight, kept by the application's preset loading; the browser only asks whether there are any.
    std::vector<quova_app_presets::PendingPresetLoad> pending_loads;
    std::optional<std::string> loading;  // the name of the preset being loaded
    std::optional<std::string> notice;   // a refused or failed load
    std::optional<quova_app_presets::PresetTarget> last_target;
    bool open = false;
    bool reveal_current = false;  // select the current preset's folder once a scan has finished
    bool factory_mode = false;    // the list shows the Audio Unit's factory presets
    PresetScreenshotStep screenshot_step = PresetScreenshotStep::WaitingForPlugin;
    std::uint32_t screenshot_ticks = 0;  // the script's retry counter

    /// Opens the browser for the part and rescans the standard preset folders; another part than last time
    /// starts with an empty search and "All presets".
    void open_for(std::size_t part);
};

/// What the track plays, as far as presets are concerned.
struct NoInstrument {};
struct SharedRack {};
struct NoExactIdentity {};
using BrowserTarget = std::variant<NoInstrument, SharedRack, NoExactIdentity, quova_app_presets::PresetTarget>;
[[nodiscard]] BrowserTarget browser_target(const quova_app_shell::ShellState& shell, std::size_t part);

/// The entries the preset list shows: those inside the selected folder (its subfolders included) that match
/// the search.
[[nodiscard]] std::vector<const quova_app_presets::PresetEntry*> visible_entries(
    const std::vector<quova_app_presets::PresetEntry>& entries, const std::vector<std::string>& folder,
    std::string_view query);

/// A factory preset matches when every word of the query, lower-cased, occurs in its lower-cased name.
[[nodiscard]] bool factory_preset_matches(std::string_view name, std::string_view query);
/// How many factory presets share this name.
[[nodiscard]] std::size_t factory_name_count(const FactoryPresetRows& presets, std::string_view name);

/// "{} of {} presets", "1 preset" or "{} presets".
[[nodiscard]] std::string preset_count_text(std::size_t listed, std::size_t total);

/// What the track's sound identity label is drawn from.
struct SoundLabelInputs {
    std::string program;  // the General MIDI program shown for the part
    const std::vector<quova_app_catalog::InstrumentInfo>* catalog = nullptr;
};

/// The application's request slots of the frame.
struct PresetBrowserRequests {
    std::optional<quova_app_presets::PresetLoadRequest> load;  // a later write replaces an earlier one
    std::optional<std::size_t> factory_read;                   // the part whose factory presets to read
};

/// Polls the library and the factory presets every frame, and draws the window while it is open.
void preset_browser_window(gui::Context& ctx, PresetBrowserUi& ui, const quova_app_shell::ShellState& shell,
                           const SoundLabelInputs& sound, std::optional<std::size_t> editor_part,
                           PresetBrowserRequests& requests);

}  // namespace quova_app_views_presets
