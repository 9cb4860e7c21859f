// The application's plug-in work over its state blocks: rack routing changes begun, waited for and applied, and
// a part's own instrument changed. The busy facts each needs are read from the other blocks here.
#pragma once

#include <cstddef>
#include <optional>

#include "quova/app/control/plugins/rack_edit.h"
#include "quova/app/frame/native_app.h"
#include "quova/app/shell/shell_action.h"

namespace quova_app_frame {

/// The rack edits' view of the application for one call.
[[nodiscard]] quova_app_control_plugins::RackEditContext rack_edit_context(NativeApp& app);

void begin_rack_edit(NativeApp& app, quova_app_racks::RackDraftApplyRequest request);
/// The frame's step for a pending rack routing change.
void tick_rack_edit(NativeApp& app);
void apply_track_plugin_assignment(NativeApp& app, std::size_t part,
                                   std::optional<quova_app_racks::PartInstrument> instrument);

/// A save, an export, an open, a source apply or an audio rebuild runs, which a rack routing change may not
/// overlap; queued wiring waits for it instead of being refused.
[[nodiscard]] bool rack_edits_held_by_other_work(NativeApp& app);

/// The frame's plug-in scan step before the pass: the running scan's events.
void tick_instrument_scan(NativeApp& app);
/// After the pass: the scans the pages that list plug-ins start.
void tick_instrument_dialog_scan(NativeApp& app);
/// Starts a plug-in scan unless one runs or a failed start is too recent.
void start_plugin_scan(NativeApp& app);

/// The pass's plug-in requests: a part's instrument, a retry of its instrument, rescan, stop and skip.
void apply_plugin_requests(NativeApp& app, quova_app_shell::NativeShellAction& action);

}  // namespace quova_app_frame
