/*
 * Turns wiring state that is already decided into the text the user sees: it picks a sentence,
 * fills in names and numbers, and keeps nothing between calls. Sentences pass through tr_in and
 * tr_fmt_in with the English text as the key, so rewording a literal also changes what is looked
 * up. Rack labels and identity words bypass that step. Bus indices count from 0 and are shown from
 * 1, while the channels in a plan already count from 1 and are printed unchanged.
 */
#include "quova/app/wiring/rack_ui_text.h"

#include <algorithm>
#include <limits>

#include "base/unicode.h"
#include "quova/app/catalog/plugin_catalog.h"
#include "quova/app/wiring/planner.h"

namespace quova_app_wiring {

using quova_app_support::i18n::tr_fmt_in;
using quova_app_support::i18n::tr_in;

namespace {

// A missing channel gives empty text, so the sentence around it still formats, with a gap where
// the number would stand.
std::string number_or_empty(std::optional<std::uint8_t> channel) {
    return channel ? std::to_string(*channel) : std::string();
}

// Shows a zero-based index counted from 1, so index 0 reads "1". The largest 32-bit index is shown
// as itself, which keeps the result within 32 bits: 4294967294 and 4294967295 both read
// "4294967295".
std::string bus_number(std::uint32_t index) {
    const std::uint64_t shown = index == std::numeric_limits<std::uint32_t>::max() ? index : index + 1ull;
    return std::to_string(shown);
}

}  // namespace

std::string rack_notice_text(Lang lang, const RackRoutingNotice& notice) {
    // The visitor only chooses a key, and translation happens once at the end. The keys are
    // literals, so the returned view stays valid after the visitor has finished.
    const std::string_view key = std::visit(
        [](const auto& n) -> std::string_view {
            using T = std::decay_t<decltype(n)>;
            if constexpr (std::is_same_v<T, notice::Applied>) {
                return "Rack routing applied.";
            } else if constexpr (std::is_same_v<T, notice::Retained>) {
                // The notice carries its reason as a plain byte, hence the cast of the enumerator.
                // A value that matches neither test gets the general retry sentence below.
                if (n.reason == static_cast<std::uint8_t>(RackRetainReason::ValidationFailed)) {
                    return "Routing could not be validated. The exact draft is retained; review routing before "
                           "applying it.";
                }
                if (n.reason == static_cast<std::uint8_t>(RackRetainReason::RoutingChanged)) {
                    return "Routing changed after this draft opened. The exact draft is retained for inspection; "
                           "reopen routing before applying it.";
                }
                return "Routing was retained. Retry after the conflicting operation finishes.";
            } else if constexpr (std::is_same_v<T, notice::SharedAssignment>) {
                return "This assignment belongs to a shared rack; confirm dedicated conversion first.";
            } else {
                // Takes whatever alternative is not tested above, so one added to the variant
                // would compile and show this sentence until it gets its own branch.
                return "The rack no longer exists; the requested assignment can proceed.";
            }
        },
        notice);
    return std::string(tr_in(lang, key));
}

WiringConfirmationText wiring_confirmation_text(Lang lang, const WiringRequest& request,
                                                const std::optional<std::string>& instrument) {
    const WiringPlan& plan = request.plan;
    WiringConfirmationText out;
    // The order of the cases matters. A plan that shares one output may have no leave value, and
    // the test for a missing leave further down would then word it as the replacement of a
    // dedicated instrument.
    if (plan.shared_output) {
        out.title = tr_fmt_in(lang, "Use one shared output for {}?", {plan.bank_label});
        out.body = tr_fmt_in(lang,
                             "{} will return on one mixer strip from its main output; part faders and pan become "
                             "inactive.",
                             {plan.bank_label}) +
                   " " +
                   tr_fmt_in(lang,
                             "Set every instrument inside {} to its main output ({}) — other outputs are not heard "
                             "in this mode.",
                             {plan.product, *plan.shared_output});
        out.button = std::string(tr_in(lang, "Use shared output"));
        return out;
    }
    if (plan.leave == BankLeave::Deleted) {
        out.title = tr_fmt_in(lang, "Delete {}?", {plan.bank_label});
        out.body = tr_fmt_in(lang, "{} and its {} state (the instruments loaded in it) are deleted.",
                             {plan.bank_label, plan.product});
        // Joins the names with commas, so "Flute" and "Oboe" give "Flute, Oboe will play General
        // MIDI."; with no names the sentence is left out.
        if (!plan.part_names.empty()) {
            std::string names;
            for (const auto& name : plan.part_names) {
                names += (names.empty() ? "" : ", ") + name;
            }
            out.body += " " + tr_fmt_in(lang, "{} will play General MIDI.", {names});
        }
        out.button = std::string(tr_in(lang, "Delete bank"));
        out.emphasis = true;
        return out;
    }
    // With sharing ruled out above and no bank being left, the remaining reason in
    // needs_confirmation is joining over a dedicated instrument. value_or keeps the text well
    // formed if a plan without that name gets here.
    if (!plan.leave) {
        out.title = std::string(tr_in(lang, "Replace dedicated instrument"));
        out.body = tr_fmt_in(
            lang, "{} joins {} on Ch {}. This replaces {} (dedicated) and its current settings.",
            {plan.part_name, plan.bank_label, number_or_empty(plan.channel), plan.replaces_dedicated.value_or("")});
        out.button = std::string(tr_in(lang, "Replace"));
        return out;
    }
    // Stays and Parked share this text. It names freed_channel, the one given up, and not channel,
    // which the joining text above uses.
    out.body = tr_fmt_in(lang, "{} leaves {}; Ch {} becomes free.",
                         {plan.part_name, plan.bank_label, number_or_empty(plan.freed_channel)}) +
               " " +
               (instrument ? tr_fmt_in(lang, "Then {} is assigned as a dedicated instrument.", {*instrument})
                           : std::string(tr_in(lang, "It plays General MIDI.")));
    if (plan.leave == BankLeave::Parked) {
        out.body += " " + tr_fmt_in(lang, "{} has no other parts in the score, so it is parked with its {} state.",
                                    {plan.bank_label, plan.product});
    }
    if (request.replace_sound) {
        out.title = std::string(tr_in(lang, "Replace sound"));
        out.button = std::string(tr_in(lang, "Replace"));
    } else {
        out.title = tr_fmt_in(lang, "Remove from {}", {plan.bank_label});
        out.button = std::string(tr_in(lang, "Remove from bank"));
    }
    return out;
}

std::string OutputBusChoice::label(Lang lang) const {
    // A name of spaces alone counts as missing, so such a bus is called by its number: index 2
    // reads "Bus 3".
    const std::string_view shown = base::trim(name);
    if (!shown.empty()) {
        return std::string(shown);
    }
    return tr_fmt_in(lang, "Bus {}", {bus_number(index)});
}

std::string OutputBusChoice::option_label(Lang lang) const {
    const std::string_view shown = base::trim(name);
    if (shown.empty()) {
        return tr_fmt_in(lang, "Bus {}", {bus_number(index)});
    }
    // Unlike label, this keeps the number in front of a name, so buses with equal names can be
    // told apart: index 1 named "Drums" reads "2 · Drums".
    return bus_number(index) + " · " + std::string(shown);
}

std::optional<quova_app_racks::RackRuntimeLayoutEvidence> runtime_layout_evidence(
    const RackRuntimeUiSnapshot& snapshot) {
    // An empty list becomes none rather than evidence of zero buses, so the caller can tell a
    // missing layout from a real one.
    if (snapshot.output_bus_channels.empty()) {
        return std::nullopt;
    }
    return quova_app_racks::RackRuntimeLayoutEvidence{
        std::vector<std::size_t>(snapshot.output_bus_channels.begin(), snapshot.output_bus_channels.end())};
}

std::optional<std::uint8_t> next_available_channel(const quova_app_racks::RackDraft& draft) {
    std::array<bool, kBankChannels> used{};
    for (const auto& member : draft.members) {
        // Routes that are not explicit take no channel here. The range test keeps the index inside
        // the sixteen flags, and a channel used twice just sets its flag again.
        if (const auto* channel = std::get_if<quova_app_racks::RackMidiRoute::Explicit>(&member.midi.value);
            channel != nullptr && channel->channel < kBankChannels) {
            used[channel->channel] = true;
        }
    }
    const auto free = std::ranges::find(used, false);
    if (free == used.end()) {
        return std::nullopt;
    }
    // The position is the stored channel: with 0, 1 and 3 used, the first free flag is at 2, which
    // users see as channel 3.
    return static_cast<std::uint8_t>(free - used.begin());
}

std::optional<std::string> rack_plugin_label(const WiringState& state, std::size_t part, const Catalog& catalog) {
    const InstrumentRack* rack = rack_playing(state, part);
    if (rack == nullptr || rack->members.empty() || rack->has_dedicated_shape()) {
        return std::nullopt;
    }
    std::string name;
    for (const auto& row : catalog) {
        // Both must match, since one path can hold several plug-ins; the first matching row
        // supplies the name.
        if (row.path != rack->path || row.uid != rack->uid.text()) {
            continue;
        }
        name = quova_app_catalog::instrument_choice_label(row);
        break;
    }
    // Covers a plug-in missing from the catalog as well as a blank label, by falling back to the
    // identifier and format. A rack without a component is labelled VST3.
    if (base::is_blank(name)) {
        const bool audio_unit =
            rack->component &&
            !std::holds_alternative<quova_audio::instrument_component::Vst3Component>(rack->component->variant());
        name = std::string(rack->uid.text()) + " · " + (audio_unit ? "AUv2" : "VST3");
    }
    return "Rack " + std::to_string(rack->id) + " · " + name;
}

std::optional<std::string> rack_instrument_identity_status_label(
    const WiringState& state, std::size_t part, const std::optional<std::string>& preset_status,
    const quova_app_racks::RackInstrumentIdentity* identity) {
    const InstrumentRack* rack = rack_playing(state, part);
    if (rack == nullptr) {
        return std::nullopt;
    }
    // A dedicated instrument without a preset status falls through to the identity below.
    if (rack->has_dedicated_shape() && preset_status) {
        return preset_status;
    }
    // These status words are shown as they are, in every language.
    if (identity == nullptr) {
        return std::string("Unknown");
    }
    namespace status = quova_app_racks::identity_status;
    return std::visit(
        [](const auto& s) -> std::string {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, status::Unknown>) {
                return "Unknown";
            } else if constexpr (std::is_same_v<T, status::Unavailable>) {
                return "Unavailable";
            } else if constexpr (std::is_same_v<T, status::Stale>) {
                return "Stale";
            } else {
                // A unit name, when present, prefixes its program: "Main" with "Piano" gives
                // "Verified · Main: Piano", and no unit gives "Verified · Piano". Without rows the
                // word stands alone.
                std::string label = "Verified";
                if (s.rows) {
                    for (const auto& row : *s.rows) {
                        label += " · " + (row.unit_name ? *row.unit_name + ": " : std::string()) + row.program_name;
                    }
                }
                return label;
            }
        },
        identity->status);
}

}  // namespace quova_app_wiring
