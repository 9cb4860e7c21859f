/*
 * Checks proposed wiring changes by carrying them out in order on a copy of the shell state. For
 * each line, replay_line finds the part, turns the action into an operation, plans it, describes
 * the result and applies the draft to the copy, so later lines see what earlier ones did. replay
 * returns one planned change per line or the first failure with its index. When the user accepts,
 * ops_for_apply compares the wiring stamp, replays the proposal on the current state and hands out
 * the operations if the outcome still equals what was shown.
 */
#include "quova/app/assistant/wiring/wiring_replay.h"

#include <algorithm>
#include <set>

#include "quova/app/racks/bank_numbering.h"
#include "quova/app/racks/part_map/part_map.h"
#include "quova/app/shell/part_instruments.h"
#include "quova/app/shell/part_routes.h"
#include "quova/app/shell/rack_draft_apply.h"
#include "quova/app/wiring/planner.h"

namespace quova_app_assistant_wiring {

namespace {

namespace wiring = quova_app_wiring;
namespace racks = quova_app_racks;
namespace shell_ns = quova_app_shell;
namespace proposed = quova_app_assistant::proposed;
using quova_app_assistant::BankLabel;
using quova_app_assistant::Lang;
using quova_app_racks::InstrumentRack;
using Kind = ProposalError::Kind;

// Joins several lambdas into one visitor. std::visit then fails to compile if an action kind has
// no matching lambda.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

/// A bank made by an earlier line of the same replay, which later lines for the same plug-in join.
struct PendingNewBank {
    // The key for joining: a later line whose product has an equal plug-in goes into this rack
    // instead of making a second bank.
    wiring::NewBankPlugin plugin;
    racks::RackId rack = 0;
};

ProposalError refused(wiring::WiringRefusal::Kind kind) {
    return ProposalError::refused(wiring::WiringRefusal{kind});
}

/// A loaded rack with bank data that is no dedicated instrument.
const InstrumentRack* bank_numbered(const shell_ns::ShellState& shell, std::uint16_t number) {
    for (const auto& rack : *shell.racks) {
        if (rack.bank && rack.bank->number == number && !rack.has_dedicated_shape()) {
            return &rack;
        }
    }
    return nullptr;
}

// Lets line_op tell a bank that is parked from one that no longer exists, so the two get different
// errors.
bool parked_numbered(const shell_ns::ShellState& shell, std::uint16_t number) {
    return std::any_of(shell.parked_racks->begin(), shell.parked_racks->end(),
                       [&](const InstrumentRack& r) { return r.bank && r.bank->number == number; });
}

BankLabel label_of(const InstrumentRack& rack, const Catalog& instruments) {
    BankLabel label;
    label.product = quova_app_racks_part_map::rack_product_name(rack, instruments);
    if (rack.bank) {
        label.number = rack.bank->number;
        label.label = rack.bank->name;
    }
    return label;
}

/// The bank as the plan names it, when the rack is a dedicated instrument or cannot be found.
BankLabel label_from_plan(const wiring::WiringPlan& plan) {
    BankLabel label;
    label.product = plan.product;
    if (!plan.bank_label.empty()) {
        label.label = plan.bank_label;
    }
    return label;
}

struct LinePart {
    // Position in the copy's parts, which is also how the planner's operations name a part.
    std::size_t index = 0;
    bool from_edits = false;
};

// Looks among the existing parts first and then among the lanes of the edited score. A part found
// only in the lanes is added to the copy, because planning needs an index, and later lines for the
// same voice key then find it among the parts.
base::Result<LinePart, ProposalError> line_part(shell_ns::ShellState& copy, const LineRequest& line,
                                                std::span<const quova_source::part_extract::LaneSpec> lanes) {
    for (std::size_t i = 0; i < copy.parts.size(); ++i) {
        if (copy.parts[i].voice_key == line.voice_key) {
            return LinePart{i, false};
        }
    }
    const auto lane =
        std::find_if(lanes.begin(), lanes.end(), [&](const auto& l) { return l.voices == line.voice_key; });
    if (lane == lanes.end()) {
        return base::fail(ProposalError::of(Kind::PartNotInScore, line.voice_key));
    }
    shell_ns::PartRow row;
    row.name = lane->name;
    row.voice_key = lane->voices;
    row.instrument_name = lane->instrument;
    row.score_channel = lane->channel;
    return LinePart{shell_ns::push_planner_part(copy, std::move(row)), true};
}

/// The operation a line asks for; a new bank also names its plug-in.
struct LineOp {
    wiring::WiringOp op;
    std::optional<wiring::NewBankPlugin> new_plugin;  // set for a new bank not yet made by an earlier line
    std::optional<racks::RackId> joins;               // the existing or pending bank the part joins
    std::string product_name;
};

// Changes nothing in the copy. The part index must come from line_part on the same copy.
base::Result<LineOp, ProposalError> line_op(const shell_ns::ShellState& copy, const ProposedAction& action,
                                            std::size_t part, std::span<const BankProduct> products,
                                            std::span<const PendingNewBank> pending) {
    return std::visit(
        Overloaded{
            [&](const proposed::SetChannel& a) -> base::Result<LineOp, ProposalError> {
                return LineOp{wiring::op::SetChannel{part, a.channel}, {}, {}, {}};
            },
            [&](const proposed::RemoveFromBank&) -> base::Result<LineOp, ProposalError> {
                return LineOp{wiring::op::Remove{part}, {}, {}, {}};
            },
            [&](const proposed::AssignBank& a) -> base::Result<LineOp, ProposalError> {
                if (const auto* rack = bank_numbered(copy, a.bank)) {
                    return LineOp{wiring::op::Assign{{wiring::BankTarget::Existing{rack->id}}, part, a.channel},
                                  {},
                                  rack->id,
                                  {}};
                }
                if (parked_numbered(copy, a.bank)) {
                    auto error = ProposalError::of(Kind::BankParked);
                    // The number travels in the error so that the message can name the parked
                    // bank.
                    error.bank = a.bank;
                    return base::fail(std::move(error));
                }
                return base::fail(refused(wiring::WiringRefusal::Kind::BankGone));
            },
            [&](const proposed::NewBank& a) -> base::Result<LineOp, ProposalError> {
                if (products.empty()) {
                    return base::fail(ProposalError::of(Kind::NoBankProducts));
                }
                const auto& product = products[TRY(find_product(products, a.product))];
                // Two lines asking for a new bank of the same product share one: the first gets
                // BankTarget::New, and the second gets BankTarget::Existing with the rack the
                // first one made.
                const auto joined = std::find_if(pending.begin(), pending.end(),
                                                 [&](const PendingNewBank& p) { return p.plugin == product.plugin; });
                if (joined != pending.end()) {
                    return LineOp{wiring::op::Assign{{wiring::BankTarget::Existing{joined->rack}}, part, a.channel},
                                  {},
                                  joined->rack,
                                  product.name};
                }
                return LineOp{wiring::op::Assign{{wiring::BankTarget::New{product.plugin}}, part, a.channel},
                              product.plugin,
                              {},
                              product.name};
            },
        },
        action.kind);
}

// The order of steps matters. The part must exist before the state is built, labels are read
// before the draft changes the racks, and a new bank is recorded only after the draft has made it.
// On failure the copy may already hold an added part, which is harmless because replay then gives
// the copy up.
base::Result<Planned, ProposalError> replay_line(shell_ns::ShellState& copy, const LineRequest& line,
                                                 const Catalog& instruments, std::span<const BankProduct> products,
                                                 std::span<const quova_source::part_extract::LaneSpec> lanes,
                                                 std::vector<PendingNewBank>& pending) {
    const LinePart part = TRY(line_part(copy, line, lanes));
    LineOp request = TRY(line_op(copy, line.action, part.index, products, pending));
    const bool leaves_or_moves = std::holds_alternative<proposed::SetChannel>(line.action.kind) ||
                                 std::holds_alternative<proposed::RemoveFromBank>(line.action.kind);
    const bool new_bank = std::holds_alternative<proposed::NewBank>(line.action.kind);

    // Built after line_part, which may have added the part this line is about.
    const wiring::WiringState state = shell_ns::wiring_state(copy);
    const InstrumentRack* playing = wiring::rack_playing(state, part.index);
    // Changing a channel or leaving needs a shared bank, so a part that no rack plays or that has
    // a dedicated instrument is refused by name.
    if (leaves_or_moves && (playing == nullptr || playing->has_dedicated_shape())) {
        return base::fail(ProposalError::of(Kind::NotInBank, copy.parts[part.index].name));
    }
    auto plan = wiring::plan(Lang::English, state, instruments, request.op);
    if (!plan) {
        return base::fail(ProposalError::refused(plan.error()));
    }

    BankLabel bank;
    if (leaves_or_moves) {
        bank = playing->has_dedicated_shape() ? label_from_plan(*plan) : label_of(*playing, instruments);
    } else if (request.joins) {
        const InstrumentRack* target = wiring::active_bank(state, *request.joins);
        bank = target ? label_of(*target, instruments) : label_from_plan(*plan);
    } else {
        // Considers parked racks as well as loaded ones. It is asked before the draft is applied,
        // since afterwards the new bank would itself be among the loaded racks.
        const auto number = racks::lowest_free_bank_number(*copy.racks, *copy.parked_racks);
        if (!number) {
            return base::fail(refused(wiring::WiringRefusal::Kind::NoBankNumbers));
        }
        bank.number = *number;
        bank.product = request.product_name;
    }
    // Follows the action and not the target, so a line that joins a bank made earlier in the
    // replay is marked as new too.
    bank.new_bank = new_bank;

    ProposedChange change;
    change.voice_key = line.voice_key;
    change.part_name = plan->part_name;
    change.bank = std::move(bank);
    change.replaces = plan->replaces_dedicated;
    change.action = line.action;
    change.channel_after = plan->channel;
    change.channel_before = plan->freed_channel;
    change.parked = plan->leave == wiring::BankLeave::Parked;
    change.from_edits = part.from_edits;

    // apply_rack_draft reports only success or failure, so the new rack is found by comparing the
    // ids before and after.
    std::set<racks::RackId> before;
    for (const auto& rack : *copy.racks) {
        before.insert(rack.id);
    }
    if (!shell_ns::apply_rack_draft(copy, plan->apply.draft, plan->apply.runtime, plan->apply.catalog)) {
        return base::fail(refused(wiring::WiringRefusal::Kind::NotPrepared));
    }
    if (request.new_plugin) {
        const auto made = std::find_if(copy.racks->begin(), copy.racks->end(),
                                       [&](const InstrumentRack& r) { return !before.contains(r.id); });
        if (made != copy.racks->end()) {
            pending.push_back({*request.new_plugin, made->id});
        }
    }
    return Planned{std::move(change), std::move(request.op)};
}

}  // namespace

// Fields not listed here keep their defaults in the copy. If planning or applying a draft comes to
// read another field of the shell, it has to be added, or the replay would plan from a default
// value. The id counters are copied as well, so the copy starts from the shell's own values.
shell_ns::ShellState wiring_snapshot(const shell_ns::ShellState& shell) {
    shell_ns::ShellState copy;
    copy.transport = shell.transport;
    copy.parts = shell.parts;
    copy.projection_revision = shell.projection_revision;
    copy.part_frozen = shell.part_frozen;
    copy.routed_part_channels = shell.routed_part_channels;
    copy.routed_channels_generation = shell.routed_channels_generation;
    copy.score_tempo_bpm = shell.score_tempo_bpm;
    copy.racks = shell.racks;
    copy.parked_racks = shell.parked_racks;
    copy.part_instruments = shell.part_instruments;
    copy.next_rack_id = shell.next_rack_id;
    copy.next_return_id = shell.next_return_id;
    copy.rack_generation = shell.rack_generation;
    copy.routing_generation = shell.routing_generation;
    copy.part_remap_generation = shell.part_remap_generation;
    return copy;
}

WiringStamp stamp_of(const shell_ns::ShellState& shell) {
    std::vector<quova_app_racks_part_map::PartRow> rows;
    rows.reserve(shell.parts.size());
    for (const auto& part : shell.parts) {
        // The last two values are the same for each part and cannot make two stamps differ. Name,
        // voice key and score channel describe the part, while changes to the racks enter through
        // rack_generation.
        rows.push_back({part.name, part.voice_key, part.score_channel, std::nullopt, false});
    }
    return WiringStamp::of(shell.rack_generation, rows);
}

// An exact name wins over a prefix, and a prefix counts only if a single product has it. With
// Kontakt 7 and Kontakt 8, asking for Kontakt matches two and fails with the product names listed;
// with Kontakt 7 alone it gives index 0.
base::Result<std::size_t, ProposalError> find_product(std::span<const BankProduct> products, std::string_view request) {
    const std::string wanted = quova_app_assistant::normalized(request);
    for (std::size_t i = 0; i < products.size(); ++i) {
        if (quova_app_assistant::normalized(products[i].name) == wanted) {
            return i;
        }
    }
    // An empty string is a prefix of every name, so without this test an empty request would
    // select the product whenever there is just one.
    if (!wanted.empty()) {
        std::optional<std::size_t> only;
        std::size_t matches = 0;
        for (std::size_t i = 0; i < products.size(); ++i) {
            if (quova_app_assistant::normalized(products[i].name).starts_with(wanted)) {
                only = i;
                ++matches;
            }
        }
        if (matches == 1) {
            return *only;
        }
    }
    auto error = ProposalError::of(Kind::UnknownProduct, std::string(request));
    for (const auto& product : products) {
        error.names.push_back(product.name);
    }
    return base::fail(std::move(error));
}

// The result has one entry per line in the same order, which ops_for_apply relies on when it
// compares by index.
base::Result<std::vector<Planned>, ReplayFailure> replay(
    const shell_ns::ShellState& snapshot, const Catalog& instruments, std::span<const BankProduct> products,
    std::span<const LineRequest> lines, std::span<const quova_source::part_extract::LaneSpec> edited_lanes) {
    // Lines are applied to this copy, so the caller's snapshot stays as it was and a failed replay
    // needs no undoing.
    shell_ns::ShellState copy = wiring_snapshot(snapshot);
    std::vector<PendingNewBank> pending;
    std::vector<Planned> planned;
    planned.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto line = replay_line(copy, lines[i], instruments, products, edited_lanes, pending);
        if (!line) {
            return base::fail(ReplayFailure{i, std::move(line.error())});
        }
        planned.push_back(std::move(*line));
    }
    return planned;
}

// Gives either the operations for the whole proposal or an error, not a part of them, because each
// operation was planned on the result of those before it.
base::Result<std::vector<wiring::WiringOp>, ProposalError> ops_for_apply(const shell_ns::ShellState& shell,
                                                                         const Catalog& instruments,
                                                                         std::span<const BankProduct> products,
                                                                         const WiringProposal& proposal,
                                                                         bool source_change_pending) {
    // While the source change is still pending the user is asked to wait. If the flag is still set
    // with no change pending, the next test refuses the proposal, so the flag must be cleared
    // before it can be applied.
    if (proposal.waits_for_edits && source_change_pending) {
        return base::fail(ProposalError::of(Kind::WaitingForEdits));
    }
    if (proposal.waits_for_edits || proposal.invalidated || stamp_of(shell) != proposal.stamp) {
        return base::fail(ProposalError::of(Kind::WiringChanged));
    }
    std::vector<LineRequest> lines;
    lines.reserve(proposal.changes.size());
    for (const auto& change : proposal.changes) {
        lines.push_back({change.voice_key, change.action});
    }
    // A part that came from the turn's edits must by now be a part of the score.
    auto planned = replay(shell, instruments, products, lines, {});
    if (!planned) {
        // Only the error member is moved out; the line number beside it is still read below.
        auto error = std::move(planned.error().error);
        if (error.kind == Kind::PartNotInScore && planned.error().line < proposal.changes.size()) {
            // line_part reports the voice key, which is replaced here by the part name that the
            // card showed.
            error.text = proposal.changes[planned.error().line].part_name;
        }
        return base::fail(std::move(error));
    }
    std::vector<wiring::WiringOp> ops;
    ops.reserve(planned->size());
    for (std::size_t i = 0; i < planned->size(); ++i) {
        const auto& now = (*planned)[i].change;
        const auto& shown = proposal.changes[i];
        // An equal stamp does not cover the instrument catalog or the products, so the planned
        // result is compared as well. If the card showed channel 5 and the replay now gives 6, the
        // proposal is refused with the part's name. Of the bank, the number is compared but not
        // the product or label.
        if (now.voice_key != shown.voice_key || now.bank.number != shown.bank.number ||
            now.channel_after != shown.channel_after || now.channel_before != shown.channel_before ||
            now.replaces != shown.replaces || now.parked != shown.parked) {
            return base::fail(ProposalError::of(Kind::WiringChanged, shown.part_name));
        }
        ops.push_back(std::move((*planned)[i].op));
    }
    return ops;
}

}  // namespace quova_app_assistant_wiring
