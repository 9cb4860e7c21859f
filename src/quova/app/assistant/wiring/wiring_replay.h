// Planning the lines of a wiring proposal, in order, on a private copy of the document's wiring, so that each
// line is judged after the lines before it; and re-planning an accepted proposal against the live wiring, which
// hands back the operations only when everything comes out as the musician saw it on the card.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "quova/app/assistant/wiring_outcome.h"
#include "quova/app/assistant/wiring_proposal.h"
#include "quova/app/catalog/instrument_info.h"
#include "quova/app/shell/state.h"
#include "quova/app/wiring/wiring_op.h"
#include "quova/source/part_extract.h"

namespace quova_app_assistant_wiring {

using quova_app_assistant::ProposalError;
using quova_app_assistant::ProposedAction;
using quova_app_assistant::ProposedChange;
using quova_app_assistant::WiringProposal;
using quova_app_assistant::WiringStamp;
using Catalog = std::vector<quova_app_catalog::InstrumentInfo>;

/// A plug-in a new bank may be made of, with the name the musician knows it by.
struct BankProduct {
    quova_app_wiring::NewBankPlugin plugin;
    std::string name;
};

/// One line the model asked for: the part by its voice key, and what to do with it.
struct LineRequest {
    std::string voice_key;
    ProposedAction action;
    friend bool operator==(const LineRequest&, const LineRequest&) = default;
};

/// A replayed line: what the card shows and the operation that carries it out.
struct Planned {
    ProposedChange change;
    quova_app_wiring::WiringOp op;
};

/// The first line that could not be planned.
struct ReplayFailure {
    std::size_t line = 0;
    ProposalError error;
};

/// A copy of what wiring reads of the shell: the part rows, frozen flags, routed channels, racks, parked banks,
/// part instruments, the next identities and the generations.
[[nodiscard]] quova_app_shell::ShellState wiring_snapshot(const quova_app_shell::ShellState& shell);
/// The stamp of a shell's wiring.
[[nodiscard]] WiringStamp stamp_of(const quova_app_shell::ShellState& shell);

/// The product a request names: equal once normalized, else the only one whose normalized name begins so.
[[nodiscard]] base::Result<std::size_t, ProposalError> find_product(std::span<const BankProduct> products,
                                                                    std::string_view request);

/// Plans every line in order on a copy of `snapshot`; a part missing from the score is looked for among the
/// lanes of the turn's edited source.
[[nodiscard]] base::Result<std::vector<Planned>, ReplayFailure> replay(
    const quova_app_shell::ShellState& snapshot, const Catalog& instruments, std::span<const BankProduct> products,
    std::span<const LineRequest> lines, std::span<const quova_source::part_extract::LaneSpec> edited_lanes);

/// The operations of an accepted proposal, or why it cannot apply: its edits still wait, the wiring moved since
/// it was made, or a re-plan comes out differently from a line the card showed.
[[nodiscard]] base::Result<std::vector<quova_app_wiring::WiringOp>, ProposalError> ops_for_apply(
    const quova_app_shell::ShellState& shell, const Catalog& instruments, std::span<const BankProduct> products,
    const WiringProposal& proposal, bool source_change_pending);

}  // namespace quova_app_assistant_wiring
