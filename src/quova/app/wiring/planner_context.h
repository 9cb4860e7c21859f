// What every planner of one kind of op reads and the steps they share: drafts of a bank, the plan skeleton and
// turning a refused routing edit into a refusal. Used only inside the planner.
#pragma once

#include <optional>
#include <string>

#include "quova/app/racks/rack_draft.h"
#include "quova/app/wiring/bank_slots.h"
#include "quova/app/wiring/planner.h"

namespace quova_app_wiring::planning {

namespace racks = quova_app_racks;

inline WiringRefusal refusal(WiringRefusal::Kind kind, std::string first = {}, std::string second = {}) {
    return {kind, std::move(first), std::move(second), 0};
}

struct BankDraft {
    racks::RackDraft draft;
    const InstrumentRack* rack = nullptr;
    bool parked = false;
};

struct Ctx {
    Lang lang;
    const WiringState& state;
    const Catalog& catalog;
    const BusLayouts& layouts;

    [[nodiscard]] const std::string& part_name(std::size_t part) const { return state.parts[part].name; }
    [[nodiscard]] std::optional<std::uint8_t> score_channel(std::size_t part) const {
        return part < state.parts.size() ? state.parts[part].score_channel : std::nullopt;
    }
    [[nodiscard]] std::string bank_name(const InstrumentRack& rack) const;
    [[nodiscard]] std::string product(const InstrumentRack& rack) const;
    [[nodiscard]] bool plays_frozen(const InstrumentRack& rack) const;
    [[nodiscard]] racks::RackDraftApplyRequest existing_request(racks::RackDraft draft,
                                                                const InstrumentRack& rack) const;
    [[nodiscard]] racks::RackDraftApplyRequest request(racks::RackDraft draft, racks::RackCatalogEvidence evidence,
                                                       std::optional<RackId> rack) const;
    [[nodiscard]] WiringPlan plan(racks::RackDraftApplyRequest apply, const InstrumentRack& rack) const;
    /// A draft of the loaded bank with the id, else of the parked one; dedicated racks never match.
    [[nodiscard]] base::Result<BankDraft, WiringRefusal> bank_draft(RackId id) const;
    [[nodiscard]] OutputBuses outputs_of(const InstrumentRack& rack) const;
};

/// The edit that adds the part as a member on event bus 0, channel 1 to 16, output bus.
inline racks::RackEdit attach(std::size_t part, std::uint8_t channel, std::uint32_t bus) {
    return racks::edit::SetMemberRoute{part, 0, static_cast<std::uint8_t>(channel - 1), bus};
}

/// Applies a routing edit: a missing member is NotInBank, anything else NotPrepared.
[[nodiscard]] base::Result<racks::RackDraft, WiringRefusal> edited(racks::RackDraft draft, racks::RackEdit edit);
/// Applies the draft's own output mode again, so that members just added follow a shared main output.
[[nodiscard]] base::Result<racks::RackDraft, WiringRefusal> restate_output_mode(racks::RackDraft draft);
/// Nothing, or the product of the part's dedicated instrument that joining replaces; RemoveFirst when a bank
/// or shared rack plays the part.
[[nodiscard]] base::Result<std::optional<std::string>, WiringRefusal> joining_part(const Ctx& ctx, std::size_t part);
/// The explicit channel 1 to 16 of the part's member.
[[nodiscard]] std::optional<std::uint8_t> member_channel(const InstrumentRack& rack, std::size_t part);
[[nodiscard]] const racks::RackMemberRoute* member_for(const InstrumentRack& rack, std::size_t part);
[[nodiscard]] bool valid_channel(std::optional<std::uint8_t> channel);

/// The lowest bank number no loaded or parked bank uses; NoBankNumbers when none is left.
[[nodiscard]] base::Result<std::uint16_t, WiringRefusal> free_bank_number(const WiringState& state);
/// An empty draft of a new bank of the plug-in, one output per part, with nothing reserved.
[[nodiscard]] racks::RackDraft new_bank_draft(const WiringState& state, const NewBankPlugin& plugin,
                                              std::uint16_t number, racks::SharedPluginState plugin_state);

PlanResult plan_assign(const Ctx& ctx, std::size_t part, const BankTarget& target, std::optional<std::uint8_t> channel);
PlanResult plan_remove(const Ctx& ctx, const InstrumentRack& bank, std::size_t part);
PlanResult plan_delete(const Ctx& ctx, const InstrumentRack& bank, std::size_t part);
PlanResult plan_delete_bank(const Ctx& ctx, BankDraft bank);
PlanResult plan_restore(const Ctx& ctx, RackId bank, std::size_t part, std::optional<std::uint8_t> channel);

PlanResult plan_set_channel(const Ctx& ctx, const InstrumentRack& bank, std::size_t part, std::uint8_t channel);
PlanResult plan_set_output(const Ctx& ctx, const InstrumentRack& bank, std::size_t part, std::uint32_t bus);
PlanResult plan_swap(const Ctx& ctx, const InstrumentRack& bank, std::size_t part, std::size_t other);
PlanResult plan_set_label(const Ctx& ctx, const InstrumentRack& bank, std::size_t part, const std::string& label);
PlanResult plan_rename(const Ctx& ctx, BankDraft bank, const std::string& name);
PlanResult plan_set_output_mode(const Ctx& ctx, BankDraft bank, BankOutputMode mode);
PlanResult plan_reconnect(const Ctx& ctx, const std::string& voice_key, RackId bank, std::size_t part);
PlanResult plan_forget_reserved(const Ctx& ctx, BankDraft bank, const std::string& voice_key);

PlanResult plan_group(const Ctx& ctx, const op::Group& group);
PlanResult plan_apply_template(const Ctx& ctx, const TemplateApply& apply);

}  // namespace quova_app_wiring::planning
