/*
 * Captures a bank as a template and later finds the plug-in that a template needs.
 * template_from_bank gathers the channels of placed members and of unplaced reservations, then
 * optionally the plug-in's state, and fails without a partial result. In the other direction,
 * resolve_plugin looks the saved plug-in up in the catalogs and returns either what a new bank
 * needs or a translated refusal, which template_row shows beside the template.
 */
#include "quova/app/banks/template_capture.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "base/text_case.h"
#include "quova/app/catalog/bank_catalog.h"
#include "quova/app/racks/part_map/part_map.h"
#include "quova/app/wiring/state_size.h"

namespace quova_app_banks {

namespace racks = quova_app_racks;
namespace bank_catalog = quova_app_catalog::bank_catalog;
using quova_app_support::i18n::tr_fmt_in;
using quova_app_support::i18n::tr_in;
using quova_app_wiring::NewBankPlugin;
using Kind = TemplateError::Kind;

namespace {

constexpr std::string_view kVst3 = "VST3";

/// The channel 1 to 16 a route can be saved on: event bus 0 and an explicit channel.
std::optional<std::uint8_t> saved_channel(std::uint32_t event_bus, const racks::RackMidiRoute& midi) {
    // Routes count channels from 0 and templates from 1: channel 9 is saved as 10, while 16 and
    // above give none.
    const auto* channel = std::get_if<racks::RackMidiRoute::Explicit>(&midi.value);
    if (event_bus != 0 || channel == nullptr || channel->channel >= 16) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(channel->channel + 1);
}

// None stands for the downmix of all outputs, so a member without a bus of its own loses nothing
// here.
std::optional<std::uint32_t> saved_bus(const racks::RackMemberOutput& output) {
    if (const auto* bus = std::get_if<racks::RackMemberOutput::Bus>(&output.value)) {
        return bus->output_bus;
    }
    return std::nullopt;
}

// Prefers the catalog row with the bank's path and uid, since it also knows the vendor. Without
// such a row the vendor stays empty and the rest comes from the bank itself, so a bank whose
// plug-in has left the catalog can still be captured.
TemplatePlugin template_plugin(const racks::InstrumentRack& bank, const Catalog& catalog) {
    const std::string uid = base::ascii_lowercase(bank.uid.text());
    for (const auto& row : catalog) {
        if (row.is_vst3() && row.path == bank.path && base::ascii_lowercase(row.uid) == uid) {
            return {row.vendor, row.name, row.uid, std::string(kVst3), bank.path.string()};
        }
    }
    return {{},
            quova_app_racks_part_map::rack_product_name(bank, catalog),
            std::string(bank.uid.text()),
            std::string(kVst3),
            bank.path.string()};
}

}  // namespace

std::string default_template_name(Lang lang, const racks::InstrumentRack& bank, const Catalog& catalog) {
    if (bank.bank && bank.bank->name) {
        return *bank.bank->name;
    }
    return tr_fmt_in(lang, "{} bank", {quova_app_racks_part_map::rack_product_name(bank, catalog)});
}

base::Result<CapturedTemplate, TemplateError> template_from_bank(Lang lang, const quova_app_wiring::WiringState& state,
                                                                 const Catalog& catalog,
                                                                 const racks::InstrumentRack& bank,
                                                                 std::string_view typed_name, bool include_instruments,
                                                                 bool editor_open) {
    // The editor may hold instruments the host has not been told of yet.
    if (include_instruments && editor_open) {
        return base::fail(TemplateError{Kind::EditorOpen, {}, {}});
    }
    CapturedTemplate out;
    BankTemplate& t = out.bank_template;
    t.plugin = template_plugin(bank, catalog);

    // Shared by both loops below, so each channel gets one slot and the first claim wins: a placed
    // member on channel 3 keeps it, and a reservation for channel 3 is skipped.
    std::set<std::uint8_t> taken;
    for (const auto& member : bank.members) {
        const auto channel = saved_channel(member.event_bus, member.midi);
        if (!channel || !taken.insert(*channel).second) {
            continue;
        }
        TemplateSlot slot;
        slot.channel = *channel;
        // The index may point past the current parts. The voice key then serves as the part name,
        // and no instrument name is saved.
        const bool known = member.part_index < state.parts.size();
        slot.part_name = bounded(known ? state.parts[member.part_index].name : member.voice_key.value_or(""));
        if (known) {
            slot.instrument_name = bounded_opt(state.parts[member.part_index].instrument);
        }
        slot.label = bounded_opt(member.instrument_label);
        slot.output_bus = saved_bus(member.output);
        t.slots.push_back(std::move(slot));
    }
    if (bank.bank) {
        // Reservations come second so that they only fill channels no member has taken. They have
        // no part to look up, hence the voice key as name and no instrument name.
        for (const auto& reserved : bank.bank->unplaced) {
            const auto channel = saved_channel(reserved.event_bus, reserved.midi);
            if (!channel || !taken.insert(*channel).second) {
                continue;
            }
            t.slots.push_back({*channel, bounded(reserved.voice_key), std::nullopt,
                               bounded_opt(reserved.instrument_label), saved_bus(reserved.output)});
        }
    }
    // Reached when the bank is empty or when none of its routes has event bus 0 and an explicit
    // channel.
    if (t.slots.empty()) {
        return base::fail(TemplateError{Kind::NoChannels, {}, {}});
    }
    // Reservations were appended after the members, so the channels can be out of order here, as
    // in 1, 4, 2.
    std::ranges::stable_sort(t.slots, {}, &TemplateSlot::channel);

    // An empty state is not an error: state_bytes stays 0, which means no saved state.
    if (include_instruments && !bank.state.bytes().empty()) {
        const std::uint64_t size = bank.state.bytes().size();
        // Exactly 64 MiB still passes. Above that the whole capture fails instead of silently
        // leaving the instruments out, so the user can choose to save without them.
        if (size > kMaxTemplateStateBytes) {
            return base::fail(TemplateError{Kind::StateTooLarge, quova_app_wiring::state_size(lang, size),
                                            quova_app_wiring::state_size(lang, kMaxTemplateStateBytes)});
        }
        out.state = bank.state;
        t.state_bytes = size;
    }
    // Trimming happens before the test, so a name made only of spaces also falls back to the
    // default.
    t.name = bounded(typed_name);
    if (t.name.empty()) {
        t.name = default_template_name(lang, bank, catalog);
    }
    // The id is made after the last check that can fail, so a refused capture uses up no counter
    // value.
    t.id = new_template_id();
    t.bank_name = bank.bank ? bounded_opt(bank.bank->name) : std::nullopt;
    t.shared_output = bank.bank && bank.bank->output_mode == racks::BankOutputMode::SharedMain;
    t.created_unix = unix_seconds();
    return out;
}

// Looks for the saved plug-in among the enabled rows first and turns to the full catalog only to
// word the refusal. The result holds either the plug-in for a new bank or the text that says why
// there is none.
std::variant<NewBankPlugin, std::string> resolve_plugin(Lang lang, const BankTemplate& bank_template,
                                                        const Catalog& enabled, const Catalog& all,
                                                        const quova_app_catalog::PluginPreferences& preferences) {
    // Every refusal names the plug-in through `refuse`, so an empty product needs wording that
    // fits the same sentences.
    const std::string name =
        bank_template.plugin.product.empty() ? std::string(tr_in(lang, "this plug-in")) : bank_template.plugin.product;
    const auto refuse = [&](std::string_view text) { return tr_fmt_in(lang, text, {name}); };
    const std::string& uid = bank_template.plugin.uid;
    // An empty uid is refused here because it identifies no plug-in and could otherwise match a
    // row whose uid is empty too.
    if (!base::equal_ignoring_ascii_case(bank_template.plugin.format, kVst3) || uid.empty()) {
        return refuse("Banks use the VST3 version of {}");
    }
    const auto same_class = [&](const quova_app_catalog::InstrumentInfo& row) {
        return row.is_vst3() && base::equal_ignoring_ascii_case(row.uid, uid);
    };
    // The row at the saved path wins, so that with two installed copies the template gets the one
    // it was made with. If that path is gone, the same uid at another path will do, which keeps
    // templates usable after the plug-in moves.
    auto hit = std::ranges::find_if(
        enabled, [&](const auto& row) { return same_class(row) && row.path.string() == bank_template.plugin.path; });
    if (hit == enabled.end()) {
        hit = std::ranges::find_if(enabled, same_class);
    }
    if (hit != enabled.end()) {
        // Eligibility is checked again now, because the preferences may have changed since the
        // template was saved.
        const auto eligibility = bank_catalog::bank_eligibility(*hit, preferences);
        using Eligible = bank_catalog::BankEligibility::Kind;
        if (eligibility.kind == Eligible::Excluded) {
            return refuse("{} can no longer host a bank; mark it in Plug-in Manager › Treat as bank (advanced).");
        }
        const auto admission =
            eligibility.kind == Eligible::Curated ? racks::BankAdmission::Curated : racks::BankAdmission::Override;
        return NewBankPlugin::from_info(*hit, admission);
    }
    // The uid was not among the enabled rows, so a match here means that the plug-in is known but
    // turned off, which calls for a different remedy than a missing one.
    if (std::ranges::any_of(all, same_class)) {
        return refuse("{} is turned off in the Plug-in Manager; turn it on to use this template.");
    }
    return refuse("{} is not installed or has not been scanned; install it or rescan in the Plug-in Manager.");
}

TemplateRow template_row(Lang lang, const BankTemplate& bank_template, const Catalog& enabled, const Catalog& all,
                         const quova_app_catalog::PluginPreferences& preferences) {
    TemplateRow row{bank_template.id, bank_template.name, {}, std::nullopt};
    // The singular has its own text, as a single pattern would give "1 channels".
    const std::string channels = bank_template.slots.size() == 1
                                     ? std::string(tr_in(lang, "1 channel"))
                                     : tr_fmt_in(lang, "{} channels", {std::to_string(bank_template.slots.size())});
    // Three slots and no saved state give the product name followed by " · 3 channels"; the
    // instruments part is added only when a state was saved.
    row.detail = bank_template.plugin.product + " · " + channels;
    if (bank_template.state_bytes != 0) {
        row.detail +=
            " · " + tr_fmt_in(lang, "instruments {}", {quova_app_wiring::state_size(lang, bank_template.state_bytes)});
    }
    // Runs the full lookup and keeps only a refusal, so a resolved plug-in leaves `unavailable`
    // empty and a refused one shows the text resolve_plugin gives.
    if (auto resolved = resolve_plugin(lang, bank_template, enabled, all, preferences);
        std::holds_alternative<std::string>(resolved)) {
        row.unavailable = std::get<std::string>(std::move(resolved));
    }
    return row;
}

}  // namespace quova_app_banks
