// The Instruments dialog and the Banks window in the frame: what the application writes into its state before it is
// drawn, the drawing itself, and the requests it made that the application answers here.
#pragma once

#include "gui/context.h"
#include "quova/app/shell/shell_action.h"

namespace quova_app_frame {

struct NativeApp;

/// The frame's wiring step: an instrument that waited for its bank change is given to its part, then the next
/// queued bank change starts once nothing holds it back.
void tick_wiring(NativeApp& app);

/// The dialog's scan flag and selected part's status, then the dialog and its modals.
void draw_instruments_windows(NativeApp& app, gui::Context& ctx, quova_app_shell::NativeShellAction& action);

/// After the pass: the notice, the wiring to confirm, the rack routing change and the bank wiring to apply, the
/// next queued bank change, and the released routing drafts, which leave on a thread of their own because they may
/// hold plug-in state.
void apply_instrument_requests(NativeApp& app, quova_app_shell::InstrumentRequests& requests);

}  // namespace quova_app_frame
