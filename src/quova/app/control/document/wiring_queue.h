// The bank wiring changes of the open document. A change is carried out as one rack routing change, and only one
// can be under way: a confirmed request is applied at once, a list of ops (parts grouped into several bank
// instances, an accepted proposal) waits here and goes one op per routing change. Every op is planned again
// against the document as it is when its turn comes; a refusal abandons the rest of the list with one notice.
// UI thread only.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quova/app/control/document/documents.h"
#include "quova/app/racks/draft_validation.h"
#include "quova/app/racks/instrument_rack.h"
#include "quova/app/shell/state.h"
#include "quova/app/wiring/planner.h"

namespace quova_app_control::document {

/// The instrument a wiring change hands to the routing change it starts: given to the part once the change
/// has landed (a part leaving a bank for a dedicated instrument).
struct WiringHandOver {
    std::optional<quova_app_racks::PartInstrument> instrument;
    std::size_t part = 0;
};

/// What the wiring queue needs of the application's rack routing change.
class WiringHost {
  public:
    virtual ~WiringHost() = default;
    [[nodiscard]] virtual quova_app_shell::ShellState& shell() = 0;
    [[nodiscard]] virtual const quova_app_wiring::Catalog& catalog() = 0;
    /// For each loaded bank whose plug-in runs, the channel counts of its output buses.
    [[nodiscard]] virtual quova_app_wiring::BusLayouts bank_bus_layouts() = 0;
    [[nodiscard]] virtual bool rack_edit_pending() = 0;
    [[nodiscard]] virtual bool part_assignment_pending() = 0;
    /// Work that a routing change may not overlap (a save, an export, the audio rebuild the previous change
    /// started); the queue keeps its next op until it is over instead of having it refused.
    [[nodiscard]] virtual bool routing_blocked_by_other_work() { return false; }
    /// Starts the routing change; takes what it keeps of the hand-over. A refused start delivers a failed outcome.
    virtual void begin_rack_edit(quova_app_racks::RackDraftApplyRequest request, WiringHandOver& hand_over) = 0;
};

/// The ops waiting for their routing change, first in first out.
struct WiringQueue {
    std::deque<quova_app_wiring::WiringOp> ops;
};

inline constexpr std::string_view kRackEditWaiting = "A rack routing change is already waiting for cleanup.";
inline constexpr std::string_view kReRouting =
    "Re-routing… — the new channels apply as soon as the plug-in's lane is free.";

/// Applies one request now, planning its op again; the plan it carries only served the confirmation.
void apply_wiring(WiringQueue& queue, Documents& d, WiringHost& host, quova_app_wiring::WiringRequest request);
/// Starts a list of ops; refused while playback runs or while another change or list is under way.
void queue_wiring(WiringQueue& queue, Documents& d, WiringHost& host, std::vector<quova_app_wiring::WiringOp> ops);
/// Starts the next queued op when the wiring is free; the frame loop calls it once a frame.
void drain_wiring_queue(WiringQueue& queue, Documents& d, WiringHost& host);
/// Drops the queued ops, naming their parts in one appended notice; also run when a routing change failed.
void abandon_wiring_queue(WiringQueue& queue, Documents& d, const quova_app_shell::ShellState& shell);

/// Why the assistant's wiring proposal cannot be applied now; none when it can. `proposal_watched` tells that an
/// applied proposal still waits to be settled; `rerouting` names the racks still re-routing.
[[nodiscard]] std::optional<std::string> vovidar_wiring_blocker(const WiringQueue& queue, WiringHost& host,
                                                                bool proposal_watched,
                                                                std::span<const quova_app_racks::RackId> rerouting);

}  // namespace quova_app_control::document
