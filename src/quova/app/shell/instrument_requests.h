// The requests the Instruments dialog, the Banks window and the bank menus make during a frame: an instrument
// for a part, a rack routing change, bank wiring to apply or to confirm first, and what to open. The
// application takes them after the frame's pass.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quova/app/racks/draft_validation.h"
#include "quova/app/racks/instrument_rack.h"
#include "quova/app/wiring/wiring_op.h"

namespace quova_app_shell {

struct ShellState;

struct InstrumentRequests {
    /// A part and its new instrument; none is the built-in General MIDI sound.
    std::optional<std::pair<std::size_t, std::optional<quova_app_racks::PartInstrument>>> part_instrument;
    std::optional<quova_app_racks::RackDraftApplyRequest> rack_apply;
    /// Open the Banks window on its bank table; a non-zero id selects that bank.
    std::optional<quova_app_racks::RackId> open_banks;
    std::optional<std::size_t> retry_part;
    std::optional<std::size_t> open_editor;
    std::optional<std::size_t> open_presets;
    /// A line for the status bar.
    std::optional<std::string> notice;
    /// Filled only through `request_wiring` and `request_confirmed_wiring`.
    std::unique_ptr<quova_app_wiring::WiringRequest> wiring_to_apply;
    std::unique_ptr<quova_app_wiring::WiringRequest> wiring_to_confirm;
    /// The parts grouped into banks, one op each; empty when nothing is to be done.
    std::vector<quova_app_wiring::WiringOp> wiring_ops;
    std::unique_ptr<quova_app_wiring::WiringChangeSet> wiring_change_set;
};

/// While playback runs only renaming a bank and labelling an instrument go through; anything else becomes the
/// notice "Stop playback to change wiring". A plan that replaces a dedicated instrument, leaves a bank or shares
/// one output asks for confirmation first.
void request_wiring(InstrumentRequests& requests, const ShellState& shell, quova_app_wiring::WiringRequest request);
/// The same playback check, then straight to be applied.
void request_confirmed_wiring(InstrumentRequests& requests, const ShellState& shell,
                              quova_app_wiring::WiringRequest request);

}  // namespace quova_app_shell
