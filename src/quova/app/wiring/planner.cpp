/*
 * Turns one wiring op into a plan or a refusal, reading the state without changing it. plan_with
 * bundles its arguments in a Ctx, turns away ops not allowed during playback and then takes one of
 * two paths. Ops that named_part recognises go through part_prelude, whose bank pointer feeds
 * dispatch_part_op; the rest go to dispatch_bank_op, which finds the rack itself. Both hand over
 * to one plan_ function per op, and the helpers in the planning namespace give those functions
 * their drafts, requests and refusals.
 */
#include "quova/app/wiring/planner.h"

#include <algorithm>

#include "base/text_case.h"
#include "quova/app/racks/part_map/part_map.h"
#include "quova/app/wiring/bank_labels.h"
#include "quova/app/wiring/bank_slots.h"
#include "quova/app/wiring/catalog_evidence.h"
#include "quova/app/wiring/planner_context.h"

namespace quova_app_wiring {

using quova_app_support::i18n::tr_fmt_in;
using quova_app_support::i18n::tr_in;
using Kind = WiringRefusal::Kind;

namespace planning {

std::string Ctx::bank_name(const InstrumentRack& rack) const {
    return rack_bank_label(lang, rack);
}

std::string Ctx::product(const InstrumentRack& rack) const {
    return quova_app_racks_part_map::rack_product_name(rack, catalog);
}

// One frozen member is enough to make the whole rack count as frozen; a rack without members never
// does.
bool Ctx::plays_frozen(const InstrumentRack& rack) const {
    return std::ranges::any_of(rack.members, [&](const auto& m) { return state.is_frozen(m.part_index); });
}

// The evidence is looked up from the rack's path and class id. When no catalog row matches, it
// stays empty and the request is still built.
racks::RackDraftApplyRequest Ctx::existing_request(racks::RackDraft draft, const InstrumentRack& rack) const {
    return request(std::move(draft), catalog_evidence(catalog, rack.path.string(), rack.uid.text()), rack.id);
}

racks::RackDraftApplyRequest Ctx::request(racks::RackDraft draft, racks::RackCatalogEvidence evidence,
                                          std::optional<RackId> rack) const {
    racks::RackDraftApplyRequest out{std::move(draft), std::move(evidence), {}};
    if (rack) {
        // Bus channels are filled in only for a rack that has a live layout; otherwise the runtime
        // evidence stays empty, as it does for every request planned through plan().
        if (const auto live = layouts.find(*rack); live != layouts.end()) {
            out.runtime.bus_channels = live->second;
        }
    }
    return out;
}

// Label and product come from the rack passed in, not from the edited draft in apply, so a plan
// that renames a bank still shows the name it has now.
WiringPlan Ctx::plan(racks::RackDraftApplyRequest apply, const InstrumentRack& rack) const {
    WiringPlan out;
    out.apply = std::move(apply);
    out.bank_label = bank_name(rack);
    out.product = product(rack);
    return out;
}

// The rack pointer in the result points into the state, not into the draft, so a BankDraft must
// not outlive the state. It stays usable after the draft has been moved away.
base::Result<BankDraft, WiringRefusal> Ctx::bank_draft(RackId id) const {
    const auto document = state.document();
    if (const auto* rack = active_bank(state, id)) {
        if (auto draft = racks::RackDraft::from_rack(document, id)) {
            return BankDraft{std::move(*draft), rack, false};
        }
        // A loaded bank whose draft cannot be made ends the search; the parked list is no fallback
        // for it.
        return base::fail(refusal(Kind::BankGone));
    }
    for (const auto& rack : state.parked) {
        if (rack.id != id || rack.has_dedicated_shape()) {
            continue;
        }
        if (auto draft = racks::RackDraft::from_parked(document, id)) {
            return BankDraft{std::move(*draft), &rack, true};
        }
        break;
    }
    return base::fail(refusal(Kind::BankGone));
}

OutputBuses Ctx::outputs_of(const InstrumentRack& rack) const {
    return output_buses(layouts, rack.id, catalog, rack.path.string(), rack.uid.text());
}

// The draft is taken by value and moved into reduce, so after a refusal a caller that moved it in
// has nothing left to go on with and must pass the refusal up.
base::Result<racks::RackDraft, WiringRefusal> edited(racks::RackDraft draft, racks::RackEdit edit) {
    auto reduced = racks::reduce(std::move(draft), std::move(edit));
    if (!reduced) {
        const bool member_gone = reduced.error().kind == racks::RackEditError::Kind::MemberNotFound;
        return base::fail(refusal(member_gone ? Kind::NotInBank : Kind::NotPrepared));
    }
    return std::move(reduced->draft);
}

base::Result<racks::RackDraft, WiringRefusal> restate_output_mode(racks::RackDraft draft) {
    if (!draft.bank) {
        return draft;
    }
    // Copied out first, because the order in which the arguments below are evaluated is
    // unspecified, and reading the mode there could meet a draft already moved from.
    const BankOutputMode mode = draft.bank->output_mode;
    return edited(std::move(draft), racks::edit::SetOutputMode{mode});
}

// An empty optional is a success: joining replaces nothing. The refusal at the end uses part_name,
// which indexes the parts unchecked, so the part must be known to exist.
base::Result<std::optional<std::string>, WiringRefusal> joining_part(const Ctx& ctx, std::size_t part) {
    const auto* rack = rack_playing(ctx.state, part);
    if (rack == nullptr) {
        return std::optional<std::string>{};
    }
    if (rack->has_dedicated_shape()) {
        return std::optional<std::string>{ctx.product(*rack)};
    }
    return base::fail(refusal(Kind::RemoveFirst, ctx.part_name(part), ctx.bank_name(*rack)));
}

const racks::RackMemberRoute* member_for(const InstrumentRack& rack, std::size_t part) {
    const auto it = std::ranges::find(rack.members, part, &racks::RackMemberRoute::part_index);
    return it == rack.members.end() ? nullptr : &*it;
}

// Routes count channels from 0, so a stored 9 comes back as 10, the reverse of the subtraction in
// attach. No member and a member without an explicit channel both give none, so the result alone
// cannot tell them apart.
std::optional<std::uint8_t> member_channel(const InstrumentRack& rack, std::size_t part) {
    const auto* member = member_for(rack, part);
    if (member == nullptr) {
        return std::nullopt;
    }
    if (const auto* channel = std::get_if<racks::RackMidiRoute::Explicit>(&member->midi.value)) {
        return static_cast<std::uint8_t>(channel->channel + 1);
    }
    return std::nullopt;
}

// A missing channel is as invalid as 0. Zero must not reach attach, where subtracting one and
// narrowing to eight bits would turn it into 255.
bool valid_channel(std::optional<std::uint8_t> channel) {
    return channel && *channel >= 1 && *channel <= kBankChannels;
}

}  // namespace planning

using namespace planning;

const InstrumentRack* active_bank(const WiringState& state, RackId id) {
    const auto* rack = quova_app_racks::rack_with_id(state.racks, id);
    return rack == nullptr || rack->has_dedicated_shape() ? nullptr : rack;
}

// Callers that want a bank must rule out a dedicated rack themselves, as part_prelude and
// dispatch_bank_op do.
const InstrumentRack* rack_playing(const WiringState& state, std::size_t part) {
    for (const auto& rack : state.racks) {
        if (member_for(rack, part) != nullptr) {
            return &rack;
        }
    }
    return nullptr;
}

// The path is compared as exact text, so another spelling of the same file finds no row. No match
// gives empty evidence, not an error.
quova_app_racks::RackCatalogEvidence catalog_evidence(const Catalog& catalog, const std::string& path,
                                                      std::string_view uid) {
    for (const auto& row : catalog) {
        if (row.path.string() != path || !base::equal_ignoring_ascii_case(row.uid, uid)) {
            continue;
        }
        return row_evidence(row);
    }
    return {};
}

// Only a count of 1 takes the singular text; 0 uses the plural one.
std::string parts_count(Lang lang, std::size_t count) {
    if (count == 1) {
        return std::string(tr_in(lang, "1 part"));
    }
    return tr_fmt_in(lang, "{} parts", {std::to_string(count)});
}

namespace {

/// The part a part-first op names, or none for the others.
std::optional<std::size_t> named_part(const WiringOp& op) {
    // This list must agree with the branches of dispatch_part_op: an op named in only one of the
    // two places ends as NotPrepared. SetLabel has a part too but is not listed, so it skips
    // part_prelude.
    return std::visit(
        [](const auto& o) -> std::optional<std::size_t> {
            using T = std::decay_t<decltype(o)>;
            // The branch has to be chosen at compile time, since op types without a part field
            // would not compile against the return below.
            if constexpr (std::is_same_v<T, op::Assign> || std::is_same_v<T, op::SetChannel> ||
                          std::is_same_v<T, op::Remove> || std::is_same_v<T, op::Delete> ||
                          std::is_same_v<T, op::SetOutput> || std::is_same_v<T, op::Swap> ||
                          std::is_same_v<T, op::Reconnect> || std::is_same_v<T, op::Restore>) {
                return o.part;
            } else {
                return std::nullopt;
            }
        },
        op);
}

/// The prelude of a part-first op: the part exists, its bank and then the part itself are not frozen.
base::Result<const InstrumentRack*, WiringRefusal> part_prelude(const Ctx& ctx, std::size_t part) {
    // Comes first because part_name below indexes without a check. With 4 parts, 0 to 3 pass and 4
    // is PartGone.
    if (part >= ctx.state.parts.size()) {
        return base::fail(refusal(Kind::PartGone));
    }
    const InstrumentRack* rack = rack_playing(ctx.state, part);
    // A part on a dedicated rack goes on as a part without a bank; its own frozen state is still
    // checked below.
    if (rack != nullptr && rack->has_dedicated_shape()) {
        rack = nullptr;
    }
    // plays_frozen counts this part as well, so a frozen part inside a bank is reported as
    // BankFrozen, and PartFrozen is left for parts outside a bank.
    if (rack != nullptr && ctx.plays_frozen(*rack)) {
        return base::fail(refusal(Kind::BankFrozen, ctx.bank_name(*rack)));
    }
    if (ctx.state.is_frozen(part)) {
        return base::fail(refusal(Kind::PartFrozen, ctx.part_name(part)));
    }
    return rack;
}

// The bank may be null here. Assign, Reconnect and Restore carry their own target and go on
// without it. The prelude looked at the bank the part plays in now, so frozen parts in a different
// target bank have not been checked at this point.
PlanResult dispatch_part_op(const Ctx& ctx, const WiringOp& op, const InstrumentRack* bank) {
    const auto need_bank = [&]() -> base::Result<const InstrumentRack*, WiringRefusal> {
        if (bank == nullptr) {
            return base::fail(refusal(Kind::NotInBank));
        }
        return bank;
    };
    return std::visit(
        [&](const auto& o) -> PlanResult {
            using T = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<T, op::Assign>) {
                return plan_assign(ctx, o.part, o.bank, o.channel);
            } else if constexpr (std::is_same_v<T, op::Reconnect>) {
                return plan_reconnect(ctx, o.voice_key, o.bank, o.part);
            } else if constexpr (std::is_same_v<T, op::Restore>) {
                return plan_restore(ctx, o.bank, o.part, o.channel);
            } else {
                // TRY leaves the lambda with NotInBank when there is no bank, so the dereferences
                // below never meet null.
                const InstrumentRack* in = TRY(need_bank());
                if constexpr (std::is_same_v<T, op::SetChannel>) {
                    return plan_set_channel(ctx, *in, o.part, o.channel);
                } else if constexpr (std::is_same_v<T, op::Remove>) {
                    return plan_remove(ctx, *in, o.part);
                } else if constexpr (std::is_same_v<T, op::Delete>) {
                    return plan_delete(ctx, *in, o.part);
                } else if constexpr (std::is_same_v<T, op::SetOutput>) {
                    return plan_set_output(ctx, *in, o.part, o.output_bus);
                } else if constexpr (std::is_same_v<T, op::Swap>) {
                    return plan_swap(ctx, *in, o.part, o.other);
                } else {
                    return base::fail(refusal(Kind::NotPrepared));
                }
            }
        },
        op);
}

PlanResult dispatch_bank_op(const Ctx& ctx, const WiringOp& op) {
    return std::visit(
        [&](const auto& o) -> PlanResult {
            using T = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<T, op::SetLabel>) {
                // A part that no rack plays, even one out of range, ends as NotInBank and not as
                // PartGone, because the prelude has not run. Frozen parts are not checked on this
                // path either.
                const InstrumentRack* rack = rack_playing(ctx.state, o.part);
                if (rack == nullptr || rack->has_dedicated_shape()) {
                    return base::fail(refusal(Kind::NotInBank));
                }
                return plan_set_label(ctx, *rack, o.part, o.label);
            } else if constexpr (std::is_same_v<T, op::Group>) {
                return plan_group(ctx, o);
            } else if constexpr (std::is_same_v<T, op::ApplyTemplate>) {
                // Must precede the dereference below, as the op can arrive without a template.
                if (!o.apply) {
                    return base::fail(refusal(Kind::NoPartsChosen));
                }
                return plan_apply_template(ctx, *o.apply);
            } else if constexpr (std::is_same_v<T, op::Rename> || std::is_same_v<T, op::DeleteBank> ||
                                 std::is_same_v<T, op::ForgetReserved> || std::is_same_v<T, op::SetOutputMode>) {
                // These four ops work on parked banks as well as loaded ones, because bank_draft
                // searches both.
                BankDraft bank = TRY(ctx.bank_draft(o.bank));
                if constexpr (std::is_same_v<T, op::Rename>) {
                    return plan_rename(ctx, std::move(bank), o.name);
                } else {
                    // Rename has already returned above, so frozen parts stop only the other three
                    // ops here.
                    if (ctx.plays_frozen(*bank.rack)) {
                        return base::fail(refusal(Kind::BankFrozen, ctx.bank_name(*bank.rack)));
                    }
                    if constexpr (std::is_same_v<T, op::DeleteBank>) {
                        return plan_delete_bank(ctx, std::move(bank));
                    } else if constexpr (std::is_same_v<T, op::ForgetReserved>) {
                        return plan_forget_reserved(ctx, std::move(bank), o.voice_key);
                    } else {
                        return plan_set_output_mode(ctx, std::move(bank), o.mode);
                    }
                }
            } else {
                return base::fail(refusal(Kind::NotPrepared));
            }
        },
        op);
}

}  // namespace

PlanResult plan_with(Lang lang, const WiringState& state, const Catalog& catalog, const BusLayouts& layouts,
                     const WiringOp& op) {
    const Ctx ctx{lang, state, catalog, layouts};
    // Checked before the part is looked at, so during playback an op that is not allowed gets
    // PlaybackRunning even when its part no longer exists.
    if (state.playing && !allowed_while_playing(op)) {
        return base::fail(refusal(Kind::PlaybackRunning));
    }
    if (const auto part = named_part(op)) {
        const InstrumentRack* bank = TRY(part_prelude(ctx, *part));
        return dispatch_part_op(ctx, op, bank);
    }
    return dispatch_bank_op(ctx, op);
}

PlanResult plan(Lang lang, const WiringState& state, const Catalog& catalog, const WiringOp& op) {
    // Ctx keeps a reference to the layouts, so they need a real object to refer to; one empty
    // instance serves every call.
    static const BusLayouts kNoLayouts;
    return plan_with(lang, state, catalog, kNoLayouts, op);
}

}  // namespace quova_app_wiring
