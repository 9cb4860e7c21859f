// The instruments of the parts: the active racks, the parked racks and what each part plays projected from
// them. Every operation builds the new lists on copies, checks them, and only then swaps them in, so that the
// lists the audio side and a running save hold never change underneath them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "quova/app/racks/draft_validation.h"
#include "quova/app/racks/rack_validation.h"
#include "quova/app/shell/state.h"

namespace quova_app_shell {

namespace racks = quova_app_racks;

/// Rack members of parts from this index on take part in no projection.
inline constexpr std::size_t kMaxInstrumentParts = 4096;

/// For each part, the instrument of the first rack that routes it.
[[nodiscard]] PartInstruments project_instrument_racks(std::span<const racks::InstrumentRack> list);
/// Same plug-ins, members and returns rack by rack; mix values are not compared.
[[nodiscard]] bool same_rack_routing(std::span<const racks::InstrumentRack> a,
                                     std::span<const racks::InstrumentRack> b);
/// `count` consecutive ids from `first` and the id after them; none when the 32-bit space would wrap to 0.
[[nodiscard]] std::optional<std::pair<std::vector<racks::RackReturnId>, racks::RackReturnId>> reserve_return_ids(
    racks::RackReturnId first, std::size_t count);

/// The first rack that routes the part, if any.
[[nodiscard]] const racks::InstrumentRack* rack_routing_part(const ShellState& shell, std::size_t part);
/// A one-member rack in the dedicated shape: the part's own instrument.
[[nodiscard]] bool is_dedicated_rack(const racks::InstrumentRack& rack);
/// What a rack draft reads of the document.
[[nodiscard]] racks::RackDocumentView rack_document_view(const ShellState& shell);

/// Replaces the racks; every identity must be verified again.
void install_instrument_racks(ShellState& shell, RackList list);
/// Installs what an opened session holds: parked racks whose number is taken are renumbered with a notice,
/// and members find their parts by voice key when that adds no fault.
void install_session_racks(ShellState& shell, RackList active, RackList parked);
/// Re-attaches members by voice key after the part list changed from `old_rows` to the shell's rows; the
/// remap from old to new part index, or none when the reconciled racks would gain faults (nothing changes).
[[nodiscard]] std::optional<std::vector<std::optional<std::size_t>>> reconcile_rack_wiring(
    ShellState& shell, const std::vector<PartRow>& old_rows);

struct PartInstrumentAssignmentRefusal {
    enum class Reason : std::uint8_t { PartOutOfRange, RackIdsExhausted, SharedRack };
    Reason reason = Reason::PartOutOfRange;
    racks::RackId shared_rack = 0;  // SharedRack
    std::optional<racks::PartInstrument> offered;
};
/// Gives the part its own instrument (none removes it); answers the part's previous instrument.
[[nodiscard]] base::Result<std::optional<racks::PartInstrument>, PartInstrumentAssignmentRefusal>
try_replace_part_instrument(ShellState& shell, std::size_t part, std::optional<racks::PartInstrument> instrument);

struct TakenInstruments {
    std::shared_ptr<const PartInstruments> part_instruments;
    SharedRacks racks;
    SharedRacks parked_racks;
};
/// Takes every instrument out; the old lists come back for retirement.
[[nodiscard]] TakenInstruments take_part_instruments(ShellState& shell);
/// Appends a part the assistant's planner made and re-attaches the racks; its index.
std::size_t push_planner_part(ShellState& shell, PartRow row);

}  // namespace quova_app_shell

namespace quova_app_shell {

/// What follows every replacement of the active racks: the projection, the lifecycle generations of racks that
/// remain, the rack, routing and instrument-loss generations, the identities checked again and the presets of
/// racks that are gone removed.
void racks_replaced(ShellState& shell, const SharedRacks& old_racks);

}  // namespace quova_app_shell
