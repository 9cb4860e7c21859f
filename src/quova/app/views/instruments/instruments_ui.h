// The Instruments dialog: where the musician chooses what plays each part (the built-in General MIDI sound, a
// dedicated plug-in, or a place in a shared rack or bank), edits the routing of a shared rack, and confirms
// rack and bank wiring changes planned elsewhere. Its state lives as long as the application; everything it
// wants done leaves in the frame's requests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "gui/context.h"
#include "quova/app/catalog/instrument_info.h"
#include "quova/app/catalog/plugin_preferences.h"
#include "quova/app/racks/part_status.h"
#include "quova/app/shell/instrument_requests.h"
#include "quova/app/shell/state.h"
#include "quova/app/views/banks/banks_ui.h"
#include "quova/app/wiring/rack_routing_ui.h"

namespace quova_app_views_instruments {

/// Where the dialog was last laid out. Each frame that draws the dialog resets it to `NotLaidOut` with an empty
/// rectangle and, once the window has been laid out, sets it to `LaidOut` with the window's rectangle.
struct DialogRect {
    enum class Kind : std::uint8_t { NotLaidOut, LaidOut };
    Kind kind = Kind::NotLaidOut;
    gui::Rect rect;
};

struct InstrumentsUi {
    bool open = false;
    /// Set by "Rescan"; the application starts a forced instrument scan and clears it.
    bool rescan_requested = false;
    /// Written by the application before each frame: an instrument scan runs.
    bool scanning = false;
    std::optional<std::size_t> selected_part;
    /// Written by the application before each frame: how the selected part (or its rack's first member) plays.
    std::optional<quova_app_racks::PartPlayStatus> selected_status;
    quova_app_wiring::RackRoutingUi rack_routing;
    /// The part chosen in the routing panel's attach combo.
    std::optional<std::size_t> attach_part;
    std::optional<quova_app_wiring::WiringConfirmUi> wiring_confirm;
    std::optional<DialogRect> dialog_rect;
    /// The Banks window, drawn after this dialog.
    quova_app_views_banks::BanksUi banks;

    /// Open when QUOVA_OPEN_INSTRUMENTS is set, or when a screenshot asks for the rack dialog scene.
    [[nodiscard]] static InstrumentsUi create();
    /// A new rack of the catalog's first plug-in playing the first three parts, with a return and a runtime
    /// layout, for documentation screenshots.
    void seed_rack_screenshot(const quova_app_shell::ShellState& shell,
                              const std::vector<quova_app_catalog::InstrumentInfo>& catalog);
    /// The same with one part per output bus of the catalog's first plug-in, without return or runtime layout.
    void seed_rack_screenshot_for_catalog(const quova_app_shell::ShellState& shell,
                                          const std::vector<quova_app_catalog::InstrumentInfo>& catalog);
};

/// What the dialog draws from besides its state and the shell.
struct InstrumentsFrame {
    const std::vector<quova_app_catalog::InstrumentInfo>& enabled;
    const std::vector<quova_app_catalog::InstrumentInfo>& catalog;
    /// The format the instrument list prefers for a product installed in several.
    quova_app_catalog::PreferredInstrumentFormat preferred = quova_app_catalog::PreferredInstrumentFormat::Vst3;
};

/// Once a frame: the released assignment, the wiring confirmation (shown even while the dialog is closed), the
/// window, and the rack confirmation.
void instruments_dialog_window(gui::Context& ctx, InstrumentsUi& state, const quova_app_shell::ShellState& shell,
                               const InstrumentsFrame& frame, quova_app_shell::InstrumentRequests& requests);

/// The screenshot asks for the first part's instrument picker to be shown open.
[[nodiscard]] bool open_picker_for_screenshot();

}  // namespace quova_app_views_instruments
