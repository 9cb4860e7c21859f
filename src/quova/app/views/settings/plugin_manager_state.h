// What the Plug-ins page knows besides the preferences: its search text, the effects and the progress of the
// running scan, the stop the user asked for, and why each bundle failed or was skipped in this run. The
// application feeds it from the scan's events; the page only reads it and writes requests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "quova/app/catalog/instrument_info.h"
#include "quova/app/catalog/instrument_scan.h"
#include "quova/app/catalog/plugin_preferences.h"

namespace quova_app_views_settings {

/// The bundle being probed: its position among all VST 3 bundles and their number.
struct ProbingBundle {
    std::filesystem::path path;
    std::uint64_t index = 0;
    std::uint64_t total = 0;
};

/// The reasons the page shows for bundles the user skipped, and for those kept out by an earlier scan.
inline constexpr std::string_view kSkippedDuringScan = "Skipped during scan";
inline constexpr std::string_view kQuarantinedEarlier = "Quarantined from an earlier scan";

struct PluginManagerUi {
    std::string query;
    std::vector<quova_app_catalog::EffectInfo> effects;
    std::optional<ProbingBundle> probing;
    /// Bundles finished in the current scan.
    std::uint64_t completed = 0;
    /// The failure or skip message of each bundle since the application started.
    std::map<std::filesystem::path, std::string, quova_app_catalog::PathOrder> failures;
    bool open = false;
    bool scanning = false;
    bool scan_stopped = false;
    /// Bring the effects heading into view once.
    bool focus_effects = false;

    /// The page's state at start: open when QUOVA_OPEN_PLUGIN_MANAGER is in the environment.
    [[nodiscard]] static PluginManagerUi at_start();

    void completed_one();
    void succeeded(const std::filesystem::path& bundle);
    void failed(const std::filesystem::path& bundle, std::string message);
    /// A scan starts: the counters, the probed bundle and the effects of the last one go.
    void scan_started();
    /// The scan ends, or could not start after all: the page no longer shows one running.
    void scan_ended();
};

/// Takes one scan event into the page and the preferences: failures and skips quarantine their bundle, the
/// effects are kept with the categories of their twins shared. The instruments themselves stay with the
/// application, which keeps their list.
void take_scan_event(PluginManagerUi& ui, quova_app_catalog::PluginPreferences& preferences,
                     const quova_app_catalog::ScanEvent& event);

}  // namespace quova_app_views_settings
