// Applying a finished rack draft from the Instruments dialog or the assistant's wiring: the draft must still
// fit the routing it was made against, it is checked, the new rack lists are built on copies and checked
// again, and only then installed. A refused draft comes back whole so that the dialog can keep it.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "quova/app/racks/draft_validation.h"
#include "quova/app/shell/state.h"

namespace quova_app_shell {

struct RackApplyOutcome {
    /// The rack a keep created or edited, or the racks a conversion to dedicated instruments created.
    std::vector<quova_app_racks::RackId> touched;
    std::vector<quova_app_racks::RackReturnId> reserved_return_ids;
    /// A converted rack that had returns, with how many.
    std::vector<std::pair<quova_app_racks::RackId, std::size_t>> replaced;
    SharedRacks old_racks;
    std::shared_ptr<const PartInstruments> old_part_instruments;
};

struct RackApplyRefusal {
    quova_app_racks::RackApplyError kind = quova_app_racks::RackApplyError::Stale;
    std::vector<quova_app_racks::RackDraftFault> faults;
    std::unique_ptr<quova_app_racks::RackDraft> draft;
    /// The Instruments dialog's text for the refusal, in the interface's language.
    [[nodiscard]] std::string message() const;
};

/// A rack fault's text in the interface's language.
[[nodiscard]] std::string translated_fault_message(const quova_app_racks::RackDraftFault& fault);

[[nodiscard]] base::Result<RackApplyOutcome, RackApplyRefusal> apply_rack_draft(
    ShellState& shell, quova_app_racks::RackDraft draft, const quova_app_racks::RackRuntimeLayoutEvidence& runtime,
    const quova_app_racks::RackCatalogEvidence& catalog);

}  // namespace quova_app_shell
