// Changes to one slot or one property of an existing bank: channels, outputs, swaps, labels, names, the output
// mode, and reserved channels reconnected or dropped.
#include <algorithm>

#include "base/unicode.h"
#include "quova/app/catalog/bank_catalog.h"
#include "quova/app/wiring/bank_labels.h"
#include "quova/app/wiring/planner_context.h"

namespace quova_app_wiring::planning {

using Kind = WiringRefusal::Kind;

namespace {

base::Result<racks::RackDraft, WiringRefusal> draft_of(const Ctx& ctx, const InstrumentRack& bank) {
    auto draft = racks::RackDraft::from_rack(ctx.state.document(), bank.id);
    if (!draft) {
        // The bank was found by the caller, but the document may still give no draft for its id;
        // that too is reported as BankGone.
        return base::fail(refusal(Kind::BankGone));
    }
    return std::move(*draft);
}

WiringPlan part_plan(const Ctx& ctx, racks::RackDraft draft, const InstrumentRack& bank, std::size_t part) {
    WiringPlan out = ctx.plan(ctx.existing_request(std::move(draft), bank), bank);
    out.part_name = ctx.part_name(part);
    out.part = part;
    return out;
}

/// A whole-bank plan announces the bank under the label the draft leaves it with.
WiringPlan bank_plan(const Ctx& ctx, racks::RackDraft draft, const InstrumentRack& bank) {
    // The bank data is copied before the draft is moved into the request. Reading it afterwards
    // would look at a moved-from draft, and the current bank would still give the old name.
    const std::optional<racks::BankMeta> meta = draft.bank;
    WiringPlan out = ctx.plan(ctx.existing_request(std::move(draft), bank), bank);
    if (meta) {
        out.bank_label = bank_display_name(ctx.lang, *meta);
    }
    return out;
}

std::uint8_t stored(std::uint8_t channel) {
    // Channels are 1-based in plans and 0-based in the racks, so channel 10 is stored as 9. A 0
    // would wrap round to 255, which is why the range check must come first.
    return static_cast<std::uint8_t>(channel - 1);
}

}  // namespace

PlanResult plan_set_channel(const Ctx& ctx, const InstrumentRack& bank, std::size_t part, std::uint8_t channel) {
    if (!valid_channel(channel)) {
        return base::fail(refusal(Kind::ChannelOutOfRange));
    }
    const auto present = member_channel(bank, part);
    // This comes before the occupant check, which is not told which part is asking and could
    // report the part as blocking itself. A part with no present channel does not match and goes
    // on.
    if (present == channel) {
        return base::fail(refusal(Kind::AlreadyWired));
    }
    if (auto occupant = channel_occupant(ctx.lang, ctx.state, bank, channel)) {
        WiringRefusal taken = refusal(Kind::ChannelTaken, std::move(*occupant));
        taken.channel = channel;
        return base::fail(std::move(taken));
    }
    auto draft = TRY(draft_of(ctx, bank));
    draft = TRY(edited(std::move(draft), racks::edit::SetMemberChannel{part, stored(channel)}));
    WiringPlan out = part_plan(ctx, std::move(draft), bank, part);
    out.channel = channel;
    out.freed_channel = present;
    return out;
}

PlanResult plan_set_output(const Ctx& ctx, const InstrumentRack& bank, std::size_t part, std::uint32_t bus) {
    const auto* member = member_for(bank, part);
    if (member == nullptr) {
        return base::fail(refusal(Kind::NotInBank));
    }
    // The whole output value is compared, so a member whose output is not a bus does not count as
    // already wired, whatever bus is asked for.
    if (member->output == racks::RackMemberOutput{racks::RackMemberOutput::Bus{bus}}) {
        return base::fail(refusal(Kind::AlreadyWired));
    }
    if (auto occupant = bus_occupant(ctx.lang, ctx.state, bank, bus, part)) {
        return base::fail(
            refusal(Kind::OutputTaken, output_bus_label(ctx.lang, bank, ctx.catalog, bus), std::move(*occupant)));
    }
    // The existence check applies only when the bank's outputs are known. Buses count from 0, so a
    // list of 16 entries refuses bus 16 before it is looked up.
    if (const OutputBuses buses = ctx.outputs_of(bank); buses && (bus >= buses->size() || !(*buses)[bus])) {
        return base::fail(refusal(Kind::NotPrepared));
    }
    auto draft = TRY(draft_of(ctx, bank));
    draft = TRY(edited(std::move(draft), racks::edit::SetMemberOutputBus{part, bus}));
    return part_plan(ctx, std::move(draft), bank, part);
}

PlanResult plan_swap(const Ctx& ctx, const InstrumentRack& bank, std::size_t part, std::size_t other) {
    const InstrumentRack* other_rack = rack_playing(ctx.state, other);
    const auto* first = member_for(bank, part);
    const auto* second = other_rack == nullptr ? nullptr : member_for(*other_rack, other);
    const auto channel_of = [](const racks::RackMemberRoute* m) {
        // Null stands both for a missing member and for one without an explicit channel. A swap
        // needs a fixed channel on each side, so both cases are refused alike.
        return m == nullptr ? nullptr : std::get_if<racks::RackMidiRoute::Explicit>(&m->midi.value);
    };
    // The null test on other_rack must precede the shape test, which dereferences it.
    if (part == other || other_rack == nullptr || other_rack->has_dedicated_shape() || other_rack != &bank ||
        channel_of(first) == nullptr || channel_of(second) == nullptr) {
        return base::fail(refusal(Kind::NotSameBank));
    }
    auto draft = TRY(draft_of(ctx, bank));
    // Each member takes the other's channel, output and instrument label.
    const auto give = [&](racks::RackDraft d, std::size_t to,
                          const racks::RackMemberRoute& from) -> base::Result<racks::RackDraft, WiringRefusal> {
        // The channel is copied from one member to the other in its stored 0-based form, so
        // stored() must not be applied again.
        d = TRY(edited(std::move(d), racks::edit::SetMemberChannel{to, channel_of(&from)->channel}));
        if (const auto* bus = std::get_if<racks::RackMemberOutput::Bus>(&from.output.value)) {
            d = TRY(edited(std::move(d), racks::edit::SetMemberOutputBus{to, bus->output_bus}));
        } else {
            // An output that is not a bus has no edit here and is written into the draft directly.
            // The search result is used without a test because both parts were found in the bank
            // the draft was made from.
            std::ranges::find(d.members, to, &racks::RackMemberRoute::part_index)->output = from.output;
        }
        // A missing label is sent as an empty text. Skipping the edit would leave the receiver
        // with its own old label.
        return edited(std::move(d), racks::edit::SetMemberLabel{to, from.instrument_label.value_or("")});
    };
    // first and second point into the current bank, not into the draft, so the second call still
    // sees the original values. With the parts on channels 2 and 5, the first call puts part on 5
    // and the second still reads 2 for other.
    draft = TRY(give(std::move(draft), part, *second));
    draft = TRY(give(std::move(draft), other, *first));
    return part_plan(ctx, std::move(draft), bank, part);
}

PlanResult plan_set_label(const Ctx& ctx, const InstrumentRack& bank, std::size_t part, const std::string& label) {
    auto draft = TRY(draft_of(ctx, bank));
    draft = TRY(edited(std::move(draft), racks::edit::SetMemberLabel{part, label}));
    WiringPlan out = ctx.plan(ctx.existing_request(std::move(draft), bank), bank);
    // The part may no longer be in the list; the label is still changed and the plan keeps the
    // index, only without a name.
    if (part < ctx.state.parts.size()) {
        out.part_name = ctx.part_name(part);
    }
    out.part = part;
    return out;
}

PlanResult plan_rename(const Ctx& ctx, BankDraft bank, const std::string& name) {
    const std::string_view wanted = base::trim(name);
    // Missing bank data and a missing name both read as empty, so a blank name for an unnamed bank
    // is refused as AlreadyWired. Surrounding spaces do not count as a change either.
    const std::string present = bank.rack->bank ? bank.rack->bank->name.value_or("") : "";
    if (wanted == present) {
        return base::fail(refusal(Kind::AlreadyWired));
    }
    // A blank name is passed on as no value, which takes the name away instead of storing an empty
    // one.
    std::optional<std::string> new_name;
    if (!wanted.empty()) {
        new_name = std::string(wanted);
    }
    auto draft = TRY(edited(std::move(bank.draft), racks::edit::SetBankName{std::move(new_name)}));
    return bank_plan(ctx, std::move(draft), *bank.rack);
}

PlanResult plan_set_output_mode(const Ctx& ctx, BankDraft bank, BankOutputMode mode) {
    // A rack without bank data counts as PerPart, so asking for that mode on it is refused as no
    // change.
    const BankOutputMode present = bank.rack->bank ? bank.rack->bank->output_mode : BankOutputMode::PerPart;
    if (present == mode) {
        return base::fail(refusal(Kind::AlreadyWired));
    }
    auto draft = TRY(edited(std::move(bank.draft), racks::edit::SetOutputMode{mode}));
    WiringPlan out = bank_plan(ctx, std::move(draft), *bank.rack);
    // Only the shared mode has one output to announce, and that is bus 0.
    if (mode == BankOutputMode::SharedMain) {
        out.shared_output = output_bus_label(ctx.lang, *bank.rack, ctx.catalog, 0);
    }
    // The plan needs some part index, so it takes the first member's, or 0 when the bank has no
    // members.
    out.part = bank.rack->members.empty() ? 0 : bank.rack->members.front().part_index;
    return out;
}

namespace {

// The returned pointer refers into the bank's own list, so it holds only while that bank is left
// unchanged. A bank without bank data has no reserved slots.
const racks::UnplacedSlot* reserved_slot(const InstrumentRack& bank, const std::string& voice_key) {
    if (!bank.bank) {
        return nullptr;
    }
    const auto& slots = bank.bank->unplaced;
    const auto it = std::ranges::find(slots, voice_key, &racks::UnplacedSlot::voice_key);
    return it == slots.end() ? nullptr : &*it;
}

}  // namespace

// Puts a part back on a reserved channel. The slot brings its own routing, so no channel or output
// is chosen here, unlike in plan_restore.
PlanResult plan_reconnect(const Ctx& ctx, const std::string& voice_key, RackId id, std::size_t part) {
    BankDraft bank = TRY(ctx.bank_draft(id));
    if (ctx.plays_frozen(*bank.rack)) {
        return base::fail(refusal(Kind::BankFrozen, ctx.bank_name(*bank.rack)));
    }
    const auto* slot = reserved_slot(*bank.rack, voice_key);
    if (slot == nullptr) {
        return base::fail(refusal(Kind::ReservedGone));
    }
    std::optional<std::string> replaces = TRY(joining_part(ctx, part));
    std::optional<std::uint8_t> channel;
    // The slot's stored channel is turned back to the 1-based form, so 9 is reported as 10. A slot
    // without an explicit channel leaves the plan's channel empty.
    if (const auto* explicit_channel = std::get_if<racks::RackMidiRoute::Explicit>(&slot->midi.value)) {
        channel = static_cast<std::uint8_t>(explicit_channel->channel + 1);
    }
    auto draft = TRY(edited(std::move(bank.draft), racks::edit::PlaceUnplaced{part, voice_key}));
    WiringPlan out = ctx.plan(ctx.existing_request(std::move(draft), *bank.rack), *bank.rack);
    out.part_name = ctx.part_name(part);
    out.part = part;
    out.channel = channel;
    out.replaces_dedicated = std::move(replaces);
    return out;
}

PlanResult plan_forget_reserved(const Ctx& ctx, BankDraft bank, const std::string& voice_key) {
    // Finding the slot also proves that the bank data exists, which the next check dereferences.
    // There, a count of 1 must then be this very slot.
    if (reserved_slot(*bank.rack, voice_key) == nullptr) {
        return base::fail(refusal(Kind::ReservedGone));
    }
    // A parked bank with no reserved channel left would keep nothing: the musician deletes it instead.
    if (bank.parked && bank.rack->bank->unplaced.size() == 1) {
        return base::fail(refusal(Kind::LastReserved, ctx.bank_name(*bank.rack)));
    }
    auto draft = TRY(edited(std::move(bank.draft), racks::edit::DiscardUnplaced{voice_key}));
    return bank_plan(ctx, std::move(draft), *bank.rack);
}

}  // namespace quova_app_wiring::planning
