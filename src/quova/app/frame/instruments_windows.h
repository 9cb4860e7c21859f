// The Instruments dialog and the Banks window in the frame: what the application writes into its state before it is
// drawn, the drawing itself, and the requests it made that the application answers here.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "gui/context.h"
#include "quova/app/shell/shell_action.h"
#include "quova/app/wiring/wiring_op.h"

namespace quova_app_frame {

struct NativeApp;

/// The frame's wiring step: an instrument that waited for its bank change is given to its part, then the next
/// queued bank change starts once nothing holds it back.
void tick_wiring(NativeApp& app);

/// Why the assistant's wiring proposal cannot be applied now (see `vovidar_wiring_blocker`); none when it can.
[[nodiscard]] std::optional<std::string> assistant_wiring_blocker(NativeApp& app, bool proposal_watched);
/// No rack routing change is pending, the wiring queue is empty and no part waits for its instrument.
[[nodiscard]] bool wiring_idle(NativeApp& app);
/// Starts an accepted proposal's bank operations through the wiring queue.
void queue_assistant_wiring(NativeApp& app, std::vector<quova_app_wiring::WiringOp> ops);

/// The dialog's scan flag and selected part's status, then the dialog and its modals.
void draw_instruments_windows(NativeApp& app, gui::Context& ctx, quova_app_shell::NativeShellAction& action);

/// After the pass: the notice, the wiring to confirm, the rack routing change and the bank wiring to apply, the
/// next queued bank change, and the released routing drafts, which leave on a thread of their own because they may
/// hold plug-in state.
void apply_instrument_requests(NativeApp& app, quova_app_shell::InstrumentRequests& requests);

}  // namespace quova_app_frame
