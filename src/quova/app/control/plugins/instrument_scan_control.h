// The plug-in scan as the application runs it: started on its own thread (at most one at a time, not again for a
// short while after a thread failed to start), its events drained once a frame in bounded batches, the first
// batch of instruments made usable at once and the rest when it finishes, and Stop and Skip written into the word
// the scan reads. UI thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "quova/app/catalog/instrument_info.h"
#include "quova/app/catalog/instrument_scan.h"
#include "quova/app/catalog/plugin_preferences.h"

namespace quova_app_control_plugins {

using ScanClock = std::chrono::steady_clock;

/// After a scan thread failed to start, no scan starts for this long.
inline constexpr std::chrono::milliseconds kScanRetryPause{250};
/// At most this many scan events are taken in one frame.
inline constexpr std::size_t kScanEventsPerFrame = 64;

struct InstrumentScan {
    quova_app_catalog::ScanEventChannel::Receiver events;
    std::vector<quova_app_catalog::InstrumentInfo> found;
    /// The word shared with the scan: no request, stop, or the index of the bundle to skip.
    std::shared_ptr<quova_app_catalog::SkipRequest> control;
    /// The bundle being probed, by its index among the scan's bundles.
    std::optional<std::uint64_t> probing;
    bool preferences_changed = false;
    bool first_batch_published = false;
};

struct ScanState {
    std::optional<InstrumentScan> scan;
    std::optional<ScanClock::time_point> retry_after;
    bool completed_once = false;
    /// A rescan the musician asked for while it could not start; tried again each frame.
    bool rescan_pending = false;
    bool instruments_dialog_was_open = false;
    /// Bundles an earlier scan had quarantined, as this run's scans reported them.
    std::uint64_t quarantined_earlier = 0;
};

/// Starts a scan as a thread; the scan itself is replaceable for tests.
using ScanRunner = std::function<void(const quova_app_catalog::ScanEventChannel::Sender&,
                                      quova_app_catalog::SkipRequest&, const quova_app_catalog::PathSet&, bool)>;
/// Starts a named thread running the body; false when it could not start.
using ScanThreadStarter = std::function<bool(std::function<void()>)>;

struct ScanContext {
    ScanState& state;
    std::vector<quova_app_catalog::InstrumentInfo>& instruments;
    quova_app_catalog::EnabledInstrumentCache& enabled;
    quova_app_catalog::PluginPreferences& preferences;
    /// Writes the preferences to their file (an error is ignored).
    std::function<void()> save_preferences;
    /// Shows each event on the Plug-ins page (progress, failures, effects).
    std::function<void(const quova_app_catalog::ScanEvent&)> show_event;
    /// Told that a scan starts; `forced` scans open the Plug-ins page when the effects window is closed.
    std::function<void(bool forced)> scan_started;
    /// Told that the scan announced by `scan_started` could not start after all.
    std::function<void()> scan_not_started;
    /// The scan of this machine's plug-ins unless a test gives another.
    ScanRunner run;
    ScanThreadStarter start_thread;
    ScanClock::time_point now;
};

/// True when a scan thread was started.
bool start_instrument_scan(ScanContext& context, bool force);
/// Ends the running scan and installs what it found.
void finish_instrument_scan(ScanContext& context);
/// Makes the instruments found so far usable, once a scan.
void publish_first_scan_batch(ScanContext& context);
/// The frame's drain of scan events; true while the scan still runs afterwards.
bool tick_instrument_scan_events(ScanContext& context);

/// Starts scans for the Instruments dialog and the pages that list plug-ins: when the dialog opens, and once
/// before any scan finished while a plug-in list is shown; a rescan asked for is kept until it starts.
void tick_instrument_dialog_scan(ScanContext& context, bool dialog_open, bool plugin_list_shown, bool rescan_asked);

/// The musician's "Rescan": starts a forced scan, or keeps the request for a later frame.
void request_rescan(ScanContext& context);
/// "Stop scan": the scan ends after its current bundle.
void stop_scan(ScanState& state);
/// "Skip & quarantine" the bundle being probed, unless a stop was asked for.
void skip_scanned_plugin(ScanState& state);

}  // namespace quova_app_control_plugins
