// Parts joining and leaving banks: assigning, removing, deleting a bank and restoring a parked one.
#include <algorithm>

#include "quova/app/racks/bank_numbering.h"
#include "quova/app/wiring/bank_labels.h"
#include "quova/app/wiring/bank_slots.h"
#include "quova/app/wiring/planner_context.h"

namespace quova_app_wiring::planning {

using Kind = WiringRefusal::Kind;

namespace {

/// A requested channel that must be in range and free, or the first free one from the score channel.
base::Result<std::uint8_t, WiringRefusal> joining_channel(const Ctx& ctx, const InstrumentRack& bank, std::size_t part,
                                                          std::optional<std::uint8_t> requested) {
    // An explicit request is either met or refused; it is not moved to another channel. Only a
    // call without a channel searches for one, starting from the part's score channel.
    if (requested) {
        if (!valid_channel(requested)) {
            return base::fail(refusal(Kind::ChannelOutOfRange));
        }
        if (auto occupant = channel_occupant(ctx.lang, ctx.state, bank, *requested)) {
            WiringRefusal taken = refusal(Kind::ChannelTaken, std::move(*occupant));
            taken.channel = *requested;
            return base::fail(std::move(taken));
        }
        return *requested;
    }
    if (const auto channel = suggest_channel(used_channels(bank), ctx.score_channel(part))) {
        return *channel;
    }
    return base::fail(refusal(Kind::BankFull, ctx.bank_name(bank), ctx.product(bank)));
}

/// The document's racks as the bank numbering reads them.
std::vector<InstrumentRack> copied(std::span<const InstrumentRack> racks) {
    return {racks.begin(), racks.end()};
}

}  // namespace

base::Result<std::uint16_t, WiringRefusal> free_bank_number(const WiringState& state) {
    // Parked banks are passed in as well as active ones, so that a new bank does not take the
    // number of a bank waiting to be restored. A result of 0 is treated like no number.
    const auto number = racks::lowest_free_bank_number(copied(state.racks), copied(state.parked));
    if (!number || *number == 0) {
        return base::fail(refusal(Kind::NoBankNumbers));
    }
    return *number;
}

// Builds a draft with a plug-in and bank data but no members; the callers attach the parts. The
// plug-in state is empty for an ordinary new bank and filled when a template brings its own.
racks::RackDraft new_bank_draft(const WiringState& state, const NewBankPlugin& plugin, std::uint16_t number,
                                racks::SharedPluginState plugin_state) {
    racks::RackDraftPlugin draft_plugin{plugin.path, racks::RackClassRef{}, std::move(plugin_state)};
    // An empty uid leaves the default class reference in place instead of turning an empty text
    // into an explicit one.
    if (!plugin.uid.empty()) {
        draft_plugin.uid = racks::RackClassRef::explicit_text(plugin.uid);
    }
    racks::RackDraft draft = racks::RackDraft::create(state.document(), std::move(draft_plugin));
    draft.set_bank(racks::BankMeta{.number = number, .admission = plugin.admission});
    return draft;
}

// A part that plays nothing or a dedicated instrument can join either kind of target. A part
// already in a bank can only change its channel within that same bank; any other target is refused
// until it has been removed.
PlanResult plan_assign(const Ctx& ctx, std::size_t part, const BankTarget& target,
                       std::optional<std::uint8_t> channel) {
    const InstrumentRack* now = rack_playing(ctx.state, part);
    std::optional<std::string> replaces;
    // A dedicated instrument does not block the move: its product is kept for the plan to report,
    // and the pointer is cleared so that the checks below react only to a bank.
    if (now != nullptr && now->has_dedicated_shape()) {
        replaces = ctx.product(*now);
        now = nullptr;
    }
    if (const auto* fresh = std::get_if<BankTarget::New>(&target.value)) {
        if (now != nullptr) {
            return base::fail(refusal(Kind::RemoveFirst, ctx.part_name(part), ctx.bank_name(*now)));
        }
        if (channel && !valid_channel(channel)) {
            return base::fail(refusal(Kind::ChannelOutOfRange));
        }
        // The suggestion is dereferenced without a test because no channel of a new bank is used
        // yet, so there is one to suggest.
        const std::uint8_t chosen = channel ? *channel : *suggest_channel(UsedChannels{}, ctx.score_channel(part));
        const std::uint16_t number = TRY(free_bank_number(ctx.state));
        const OutputBuses buses = output_buses({}, std::nullopt, ctx.catalog, fresh->plugin.path, fresh->plugin.uid);
        // Buses count from 0 and channels from 1, so channel 3 prefers bus 2. If the list lacks
        // that bus, the first one present is taken; with no list, or none present, bus 0 stays.
        std::uint32_t bus = 0;
        if (buses) {
            if (chosen - 1u < buses->size() && (*buses)[chosen - 1u]) {
                bus = chosen - 1u;
            } else if (const auto first = std::ranges::find(*buses, true); first != buses->end()) {
                bus = static_cast<std::uint32_t>(first - buses->begin());
            }
        }
        auto draft = TRY(edited(new_bank_draft(ctx.state, fresh->plugin, number, {}), attach(part, chosen, bus)));
        WiringPlan out;
        out.apply = ctx.request(std::move(draft), catalog_evidence(ctx.catalog, fresh->plugin.path, fresh->plugin.uid),
                                std::nullopt);
        out.bank_label = bank_label(ctx.lang, number, std::nullopt);
        out.product = fresh->plugin.product;
        out.part_name = ctx.part_name(part);
        out.part = part;
        out.channel = chosen;
        out.replaces_dedicated = std::move(replaces);
        return out;
    }
    const RackId id = std::get<BankTarget::Existing>(target.value).bank;
    const InstrumentRack* bank = active_bank(ctx.state, id);
    if (bank == nullptr) {
        return base::fail(refusal(Kind::BankGone));
    }
    // This has to come before the RemoveFirst test below, which would otherwise refuse a channel
    // change inside the part's own bank. Without a channel there is nothing to change.
    if (now == bank) {
        if (!channel) {
            return base::fail(refusal(Kind::AlreadyWired));
        }
        return plan_set_channel(ctx, *bank, part, *channel);
    }
    if (now != nullptr) {
        return base::fail(refusal(Kind::RemoveFirst, ctx.part_name(part), ctx.bank_name(*now)));
    }
    if (ctx.plays_frozen(*bank)) {
        return base::fail(refusal(Kind::BankFrozen, ctx.bank_name(*bank)));
    }
    const std::uint8_t chosen = TRY(joining_channel(ctx, *bank, part, channel));
    // The output is looked up with the chosen channel, so the channel must be settled first. The
    // bank can still refuse here although a channel was free.
    const auto bus = newcomer_output_bus(*bank, chosen, ctx.outputs_of(*bank));
    if (!bus) {
        return base::fail(refusal(Kind::NoFreeOutput, ctx.bank_name(*bank), ctx.product(*bank)));
    }
    auto from = racks::RackDraft::from_rack(ctx.state.document(), id);
    if (!from) {
        return base::fail(refusal(Kind::BankGone));
    }
    auto draft = TRY(edited(std::move(*from), attach(part, chosen, *bus)));
    WiringPlan out = ctx.plan(ctx.existing_request(std::move(draft), *bank), *bank);
    out.part_name = ctx.part_name(part);
    out.part = part;
    out.channel = chosen;
    out.replaces_dedicated = std::move(replaces);
    return out;
}

// Removes one part from a bank that keeps other parts. For the last part, the bank is parked if it
// has reserved channels; otherwise the removal is refused.
PlanResult plan_remove(const Ctx& ctx, const InstrumentRack& bank, std::size_t part) {
    auto from = racks::RackDraft::from_rack(ctx.state.document(), bank.id);
    if (!from) {
        return base::fail(refusal(Kind::BankGone));
    }
    // The test compares part indexes, so several members playing the same part still count as one
    // part. It is also true for a bank without members.
    const bool only_this_part = std::ranges::all_of(bank.members, [&](const auto& m) { return m.part_index == part; });
    BankLeave leave = BankLeave::Stays;
    racks::RackEdit edit = racks::edit::RemoveMember{part};
    if (only_this_part) {
        // Taking the last part out of a bank would throw away its plug-in state, unless reserved channels
        // wait for parts to come back: then the bank is parked with its state.
        if (!bank.bank || bank.bank->unplaced.empty()) {
            // For example, a bank with one part and one reserved slot goes on to be parked, while
            // the same bank without the slot is refused as LastPart.
            return base::fail(refusal(Kind::LastPart, ctx.bank_name(bank), ctx.product(bank)));
        }
        leave = BankLeave::Parked;
        edit = racks::edit::Park{};
    }
    auto draft = TRY(edited(std::move(*from), std::move(edit)));
    WiringPlan out = ctx.plan(ctx.existing_request(std::move(draft), bank), bank);
    out.part_name = ctx.part_name(part);
    out.part = part;
    // The freed channel is read from the bank as it stands, because the edited draft no longer
    // holds the part there.
    out.freed_channel = member_channel(bank, part);
    out.leave = leave;
    return out;
}

namespace {

/// The names of the parts the bank's members play, each once, in member order.
std::vector<std::string> member_part_names(const Ctx& ctx, const InstrumentRack& bank) {
    std::vector<std::string> names;
    for (const auto& member : bank.members) {
        // A member whose part index is past the end of the list contributes an empty name instead
        // of being looked up. Repeats are found by comparing names, so parts that share a name
        // appear once.
        std::string name = member.part_index < ctx.state.parts.size() ? ctx.part_name(member.part_index) : "";
        if (std::ranges::find(names, name) == names.end()) {
            names.push_back(std::move(name));
        }
    }
    return names;
}

}  // namespace

// The part only labels the plan; the edit dissolves the whole bank, and every other member goes
// with it.
PlanResult plan_delete(const Ctx& ctx, const InstrumentRack& bank, std::size_t part) {
    auto from = racks::RackDraft::from_rack(ctx.state.document(), bank.id);
    if (!from) {
        return base::fail(refusal(Kind::BankGone));
    }
    auto draft = TRY(edited(std::move(*from), racks::edit::Dissolve{}));
    WiringPlan out = ctx.plan(ctx.existing_request(std::move(draft), bank), bank);
    out.part_name = ctx.part_name(part);
    out.part = part;
    // The names come from the current bank, not from the draft, which has been dissolved by now.
    out.part_names = member_part_names(ctx, bank);
    out.leave = BankLeave::Deleted;
    return out;
}

// Deletes a bank without starting from one of its parts, so the plan's single-part fields are left
// alone. Moving the draft out does not touch bank.rack, which is still read for the request and
// the names.
PlanResult plan_delete_bank(const Ctx& ctx, BankDraft bank) {
    auto draft = TRY(edited(std::move(bank.draft), racks::edit::Dissolve{}));
    WiringPlan out = ctx.plan(ctx.existing_request(std::move(draft), *bank.rack), *bank.rack);
    out.part_names = member_part_names(ctx, *bank.rack);
    out.leave = BankLeave::Deleted;
    return out;
}

PlanResult plan_restore(const Ctx& ctx, RackId id, std::size_t part, std::optional<std::uint8_t> channel) {
    // Only a parked rack that carries bank data qualifies; a matching id without it is reported as
    // BankGone.
    const auto parked = std::ranges::find_if(ctx.state.parked,
                                             [&](const InstrumentRack& r) { return r.id == id && r.bank.has_value(); });
    if (parked == ctx.state.parked.end()) {
        return base::fail(refusal(Kind::BankGone));
    }
    const InstrumentRack& bank = *parked;
    std::optional<std::string> replaces = TRY(joining_part(ctx, part));
    const std::uint8_t chosen = TRY(joining_channel(ctx, bank, part, channel));
    // The outputs come from the catalog by plug-in path and uid, as they do for a new bank,
    // instead of from ctx.outputs_of, which plan_assign uses for an active bank.
    const OutputBuses buses = output_buses({}, std::nullopt, ctx.catalog, bank.path.string(), bank.uid.text());
    const auto bus = newcomer_output_bus(bank, chosen, buses);
    if (!bus) {
        return base::fail(refusal(Kind::NoFreeOutput, ctx.bank_name(bank), ctx.product(bank)));
    }
    // The rack sits in the parked list, so the draft is made with from_parked; the other plans in
    // this group of functions start from from_rack.
    auto from = racks::RackDraft::from_parked(ctx.state.document(), id);
    if (!from) {
        return base::fail(refusal(Kind::BankGone));
    }
    auto draft = TRY(edited(std::move(*from), attach(part, chosen, *bus)));
    // The attach gave the part a bus of its own, so the bank's output mode is restated afterwards,
    // as plan_apply_template does.
    draft = TRY(restate_output_mode(std::move(draft)));
    WiringPlan out = ctx.plan(ctx.existing_request(std::move(draft), bank), bank);
    out.part_name = ctx.part_name(part);
    out.part = part;
    out.channel = chosen;
    out.replaces_dedicated = std::move(replaces);
    return out;
}

}  // namespace quova_app_wiring::planning
