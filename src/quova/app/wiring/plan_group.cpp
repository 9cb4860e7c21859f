// Planning one bank instance for several parts at once: a chunk of a group, or a bank built from a template.
#include <algorithm>

#include "base/unicode.h"
#include "quova/app/wiring/bank_labels.h"
#include "quova/app/wiring/group_preview.h"
#include "quova/app/wiring/planner_context.h"

namespace quova_app_wiring::planning {

using quova_app_support::i18n::tr_fmt_in;
using quova_app_support::i18n::tr_in;
using Kind = WiringRefusal::Kind;

namespace {

/// What every joining part is checked for; a dedicated instrument it has is recorded as "{part} · {product}".
base::Result<void, WiringRefusal> check_joining(const Ctx& ctx, std::size_t part, std::vector<std::string>& replaced) {
    // The index is tested against the part list first, because the frozen check and the name
    // lookup both use it. With 12 parts, index 12 is already refused as PartGone.
    if (part >= ctx.state.parts.size()) {
        return base::fail(refusal(Kind::PartGone));
    }
    if (ctx.state.is_frozen(part)) {
        return base::fail(refusal(Kind::PartFrozen, ctx.part_name(part)));
    }
    // A refusal from joining_part leaves through TRY. An empty value means the part gives up no
    // dedicated instrument, so nothing is recorded for it.
    const std::optional<std::string> dedicated = TRY(joining_part(ctx, part));
    if (dedicated) {
        replaced.push_back(tr_fmt_in(ctx.lang, "{} · {}", {ctx.part_name(part), *dedicated}));
    }
    return {};
}

std::optional<std::string> joined_or_none(const std::vector<std::string>& items) {
    // An empty list gives no value instead of an empty text, so a plan that replaces nothing
    // leaves replaces_dedicated unset.
    if (items.empty()) {
        return std::nullopt;
    }
    std::string out;
    for (const auto& item : items) {
        out += (out.empty() ? "" : ", ") + item;
    }
    return out;
}

WiringPlan many_parts_plan(const Ctx& ctx, WiringPlan out, std::span<const std::size_t> parts,
                           const std::vector<std::string>& replaced) {
    out.part_name = parts_count(ctx.lang, parts.size());
    for (const std::size_t part : parts) {
        out.part_names.push_back(ctx.part_name(part));
    }
    out.replaces_dedicated = joined_or_none(replaced);
    // The plan's single part index is the first of the list: the lowest index in plan_group, the
    // part on the lowest channel in plan_apply_template. Both refuse an empty list earlier, so the
    // 0 is only a fallback.
    out.part = parts.empty() ? 0 : parts.front();
    return out;
}

}  // namespace

// Plans the group as a whole: the part list is settled, every part is checked, channels are found
// for all of them together, and then the parts are attached one by one to a single draft. A
// refusal at any step returns no plan, so a group is not planned in part.
PlanResult plan_group(const Ctx& ctx, const op::Group& group) {
    if (group.parts.empty()) {
        return base::fail(refusal(Kind::NoPartsChosen));
    }
    std::vector<std::size_t> parts = group.parts;
    // Sorting puts duplicates side by side, which std::unique needs to drop them, and fixes the
    // part order for everything below: {4, 2, 4} becomes {2, 4}.
    std::ranges::sort(parts);
    parts.erase(std::unique(parts.begin(), parts.end()), parts.end());
    const auto* existing = std::get_if<BankTarget::Existing>(&group.bank.value);
    // A null bank means either a new-bank target or an existing bank that was not found. The code
    // below tells them apart by testing existing first.
    const InstrumentRack* bank = existing ? active_bank(ctx.state, existing->bank) : nullptr;
    if (bank != nullptr) {
        // Parts already in the target bank are dropped, not refused. Asking for 1, 2 and 3 when 2
        // is a member plans 1 and 3, and AlreadyWired is returned only when nothing is left.
        std::erase_if(parts, [&](std::size_t part) { return member_for(*bank, part) != nullptr; });
    }
    if (parts.empty()) {
        return base::fail(refusal(Kind::AlreadyWired));
    }

    std::vector<std::string> replaced;
    for (const std::size_t part : parts) {
        TRY(check_joining(ctx, part, replaced));
    }
    std::vector<std::optional<std::uint8_t>> wanted;
    wanted.reserve(parts.size());
    for (const std::size_t part : parts) {
        // Entries stay parallel to parts: wanted[i], and later channels[i], belong to parts[i]. A
        // part without a score channel still adds an empty entry, or the positions would shift.
        wanted.push_back(ctx.score_channel(part));
    }

    racks::RackDraft draft;
    UsedOutputs used;
    OutputBuses buses;
    std::vector<std::uint8_t> channels;
    WiringPlan out;
    std::string label;
    std::string product;
    if (existing) {
        if (bank == nullptr) {
            return base::fail(refusal(Kind::BankGone));
        }
        label = ctx.bank_name(*bank);
        product = ctx.product(*bank);
        if (ctx.plays_frozen(*bank)) {
            return base::fail(refusal(Kind::BankFrozen, label));
        }
        auto fit = group_channels(used_channels(*bank), wanted);
        if (!fit) {
            return base::fail(refusal(Kind::BankFull, label, product));
        }
        channels = std::move(*fit);
        // The outputs already in use on the bank seed the set, so the newcomers are picked around
        // them. A new bank starts with an empty set.
        buses = ctx.outputs_of(*bank);
        used = used_outputs(*bank);
        auto from = racks::RackDraft::from_rack(ctx.state.document(), bank->id);
        if (!from) {
            return base::fail(refusal(Kind::BankGone));
        }
        draft = std::move(*from);
    } else {
        const NewBankPlugin& plugin = std::get<BankTarget::New>(group.bank.value).plugin;
        product = plugin.product;
        // Nothing is used in a new bank, so this fails only when the group has more parts than a
        // bank has channels. The number is not chosen yet, hence the generic label in the refusal.
        auto fit = group_channels(UsedChannels{}, wanted);
        if (!fit) {
            return base::fail(refusal(Kind::BankFull, std::string(tr_in(ctx.lang, "New bank")), product));
        }
        channels = std::move(*fit);
        const std::uint16_t number = TRY(free_bank_number(ctx.state));
        label = bank_label(ctx.lang, number, std::nullopt);
        buses = output_buses({}, std::nullopt, ctx.catalog, plugin.path, plugin.uid);
        draft = new_bank_draft(ctx.state, plugin, number, {});
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const auto bus = pick_output_bus(used, channels[i], buses);
        if (!bus) {
            return base::fail(refusal(Kind::NoFreeOutput, label, product));
        }
        // The bus is marked as used before the next part picks, otherwise two parts of the same
        // group could be given one output.
        used.insert(*bus);
        draft = TRY(edited(std::move(draft), attach(parts[i], channels[i], *bus)));
    }
    if (bank != nullptr) {
        out = ctx.plan(ctx.existing_request(std::move(draft), *bank), *bank);
    } else {
        const NewBankPlugin& plugin = std::get<BankTarget::New>(group.bank.value).plugin;
        out.apply = ctx.request(std::move(draft), catalog_evidence(ctx.catalog, plugin.path, plugin.uid), std::nullopt);
        out.bank_label = label;
        out.product = product;
    }
    return many_parts_plan(ctx, std::move(out), parts, replaced);
}

PlanResult plan_apply_template(const Ctx& ctx, const TemplateApply& apply) {
    if (apply.assignments.empty()) {
        return base::fail(refusal(Kind::NoPartsChosen));
    }
    std::vector<TemplateAssignment> assignments = apply.assignments;
    // Outputs are handed out and parts are listed from the lowest channel up, whatever order the
    // assignments came in. The sort is stable, so of two assignments on one channel the one given
    // first counts as the earlier.
    std::ranges::stable_sort(assignments, {}, &TemplateAssignment::channel);

    std::vector<std::string> replaced;
    std::vector<std::size_t> parts;
    // One extra slot lets channels index the table directly from 1. The pointers refer to the
    // sorted local copy, which must not be resized or reordered after this.
    std::vector<const TemplateAssignment*> by_channel(kBankChannels + 1, nullptr);
    for (const auto& assignment : assignments) {
        if (!valid_channel(assignment.channel)) {
            return base::fail(refusal(Kind::ChannelOutOfRange));
        }
        if (assignment.part >= ctx.state.parts.size()) {
            return base::fail(refusal(Kind::PartGone));
        }
        // If two assignments ask for channel 5, the refusal carries channel 5 and names the part
        // that was given first. That part has already passed the index check.
        if (const auto* earlier = by_channel[assignment.channel]) {
            WiringRefusal taken = refusal(Kind::ChannelTaken, ctx.part_name(earlier->part));
            taken.channel = assignment.channel;
            return base::fail(std::move(taken));
        }
        // A part listed on two channels is refused, where plan_group would merge the repeat: here
        // each entry carries its own channel, output and label.
        if (std::ranges::find(parts, assignment.part) != parts.end()) {
            return base::fail(refusal(Kind::NotPrepared));
        }
        TRY(check_joining(ctx, assignment.part, replaced));
        by_channel[assignment.channel] = &assignment;
        parts.push_back(assignment.part);
    }
    if (apply.state) {
        // This waits until all parts are collected, because the session total leaves out the
        // dedicated instruments of exactly these parts.
        if (auto too_big = template_state_refusal(ctx.lang, ctx.state, parts, apply.state->bytes().size())) {
            return base::fail(std::move(*too_big));
        }
    }
    const std::uint16_t number = TRY(free_bank_number(ctx.state));
    const std::string label = bank_label(ctx.lang, number, std::nullopt);

    racks::RackDraft draft =
        new_bank_draft(ctx.state, apply.plugin, number, apply.state.value_or(racks::SharedPluginState{}));
    // The bank data can be written directly because new_bank_draft has just set it.
    draft.bank->output_mode = apply.shared_main_output ? BankOutputMode::SharedMain : BankOutputMode::PerPart;
    if (apply.bank_name) {
        if (const std::string_view name = base::trim(*apply.bank_name); !name.empty()) {
            draft.bank->name = std::string(name);
        }
    }
    draft.bank->template_name = apply.template_id;

    const OutputBuses buses = output_buses({}, std::nullopt, ctx.catalog, apply.plugin.path, apply.plugin.uid);
    // Without a bus list every bus is accepted. With one, the bound is tested before the lookup,
    // so a list of 8 entries rejects bus 8.
    const auto exists = [&](std::uint32_t bus) { return !buses || (bus < buses->size() && (*buses)[bus]); };
    UsedOutputs used;
    for (const auto& assignment : assignments) {
        std::optional<std::uint32_t> bus;
        // The template's output is a wish, granted in channel order. If channels 1 and 2 both ask
        // for bus 3, channel 1 gets it and channel 2 falls back to pick_output_bus.
        if (assignment.output_bus && !used.contains(*assignment.output_bus) && exists(*assignment.output_bus)) {
            bus = assignment.output_bus;
        } else {
            bus = pick_output_bus(used, assignment.channel, buses);
        }
        if (!bus) {
            return base::fail(refusal(Kind::NoFreeOutput, label, apply.plugin.product));
        }
        used.insert(*bus);
        draft = TRY(edited(std::move(draft), attach(assignment.part, assignment.channel, *bus)));
        // The label edit addresses the part's member, so it follows the attach. A label of spaces
        // alone is skipped.
        if (assignment.instrument_label && !base::trim(*assignment.instrument_label).empty()) {
            draft = TRY(edited(
                std::move(draft),
                racks::edit::SetMemberLabel{assignment.part, std::string(base::trim(*assignment.instrument_label))}));
        }
    }
    // The mode was set while the draft had no members, and each attach then named a bus of its
    // own, so it is restated only once the last member is in.
    draft = TRY(restate_output_mode(std::move(draft)));

    WiringPlan out;
    out.apply =
        ctx.request(std::move(draft), catalog_evidence(ctx.catalog, apply.plugin.path, apply.plugin.uid), std::nullopt);
    out.bank_label = label;
    out.product = apply.plugin.product;
    return many_parts_plan(ctx, std::move(out), parts, replaced);
}

}  // namespace quova_app_wiring::planning
