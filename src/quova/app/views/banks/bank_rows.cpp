/*
 * Derives what the Banks window shows about wiring: one table row for each channel of a rack, a
 * short text for a part's present route, and the hint for exchanging two slots. `table_rows`
 * gathers the members and reserved slot of a channel through `channel_of`, fills the row from
 * them, and lets `status_of` judge the result last. Nothing here changes the shell or the rack.
 * Routes store channels from 0, while rows and texts count from 1.
 */
#include <algorithm>

#include "quova/app/racks/part_map/part_map.h"
#include "quova/app/shell/part_instruments.h"
#include "quova/app/shell/part_routes.h"
#include "quova/app/support/i18n.h"
#include "quova/app/views/banks/bank_table.h"
#include "quova/app/wiring/bank_labels.h"
#include "quova/app/wiring/bank_slots.h"

namespace quova_app_views_banks {

namespace {

namespace i18n = quova_app_support::i18n;
namespace racks = quova_app_racks;
namespace wiring = quova_app_wiring;

/// The channel (1 to 16) of a route on event bus 0 with an explicit channel.
std::optional<std::uint8_t> channel_of(std::uint32_t event_bus, const racks::RackMidiRoute& midi) {
    const auto* fixed = std::get_if<racks::RackMidiRoute::Explicit>(&midi.value);
    // A stored 15 becomes channel 16; 16 or more, another event bus or a route without a fixed
    // channel gives none. Since none equals no channel number, such a route appears in no table
    // row.
    if (event_bus != 0 || !fixed || fixed->channel > 15) {
        return std::nullopt;
    }
    return std::uint8_t(fixed->channel + 1);
}

// Any form of output other than one fixed bus gives none, which leaves the row's bus and bus label
// unset.
std::optional<std::uint32_t> single_bus(const racks::RackMemberOutput& output) {
    const auto* bus = std::get_if<racks::RackMemberOutput::Bus>(&output.value);
    return bus ? std::optional<std::uint32_t>(bus->output_bus) : std::nullopt;
}

// The order of the tests is the precedence. Two members are a clash even in a faulted rack, and a
// single member in a rack both faulted and re-routing shows as faulted. A reservation counts only
// when no member holds the channel.
RowStatus status_of(const TableRow& row, const BankFacts& facts) {
    if (row.members.size() >= 2) {
        return RowStatus::Clash;
    }
    if (row.members.size() == 1) {
        if (facts.faulted) {
            return RowStatus::Faulted;
        }
        if (facts.frozen) {
            return RowStatus::Frozen;
        }
        return facts.rerouting ? RowStatus::Rerouting : RowStatus::Playing;
    }
    if (row.reserved) {
        return facts.parked ? RowStatus::Parked : RowStatus::Reserved;
    }
    return RowStatus::Free;
}

}  // namespace

std::vector<TableRow> table_rows(const racks::InstrumentRack& rack,
                                 const std::vector<quova_app_catalog::InstrumentInfo>& catalog, const BankFacts& facts,
                                 const quova_app_shell::ShellState& shell) {
    const auto lang = i18n::active();
    std::vector<TableRow> rows;
    for (std::uint8_t channel = 1; channel <= wiring::kBankChannels; ++channel) {
        TableRow row;
        row.channel = channel;
        const racks::RackMemberRoute* first = nullptr;
        for (const auto& member : rack.members) {
            if (channel_of(member.event_bus, member.midi) != channel) {
                continue;
            }
            // A member may point past the end of the score; it is then named by its voice key, or
            // by an empty string without one, and still counts towards a clash.
            std::string name = member.part_index < shell.parts.size() ? shell.parts[member.part_index].name
                                                                      : member.voice_key.value_or(std::string());
            row.members.emplace_back(member.part_index, std::move(name));
            if (!first) {
                first = &member;
            }
        }
        const racks::UnplacedSlot* slot = nullptr;
        if (rack.bank) {
            for (const auto& reserved : rack.bank->unplaced) {
                // If several reserved slots name the same channel, the first in the list is used.
                if (!slot && channel_of(reserved.event_bus, reserved.midi) == channel) {
                    slot = &reserved;
                }
            }
        }
        if (slot) {
            row.reserved = slot->voice_key;
        }
        // The first member's label wins, but a member without one falls back to the reserved
        // slot's label.
        row.label = first && first->instrument_label ? first->instrument_label
                    : slot                           ? slot->instrument_label
                                                     : std::nullopt;
        // No such fallback here: once a member holds the channel, only its own output counts. With
        // a member that has no single bus and a slot on bus 8, the row shows no bus.
        if (const auto bus = first ? single_bus(first->output) : slot ? single_bus(slot->output) : std::nullopt) {
            row.output_bus = *bus;
            row.output_label = wiring::output_bus_label(lang, rack, catalog, *bus);
        }
        if (first && first->part_index < shell.parts.size()) {
            row.score_channel = shell.parts[first->part_index].score_channel;
        }
        // Must follow the filling of `members` and `reserved`, which decide the status.
        row.status = status_of(row, facts);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string current_wiring(const quova_app_shell::ShellState& shell,
                           const std::vector<quova_app_catalog::InstrumentInfo>& catalog, std::size_t part) {
    const auto lang = i18n::active();
    // A rack that routes the part takes precedence over any score or routed channel. A dedicated
    // rack is named by its product, without a channel.
    if (const auto* rack = quova_app_shell::rack_routing_part(shell, part)) {
        if (quova_app_shell::is_dedicated_rack(*rack)) {
            return i18n::tr_fmt_in(lang, "{} (dedicated)",
                                   {quova_app_racks_part_map::rack_product_name(*rack, catalog)});
        }
        std::string label = wiring::rack_bank_label(lang, *rack);
        const auto member = std::ranges::find(rack->members, part, &racks::RackMemberRoute::part_index);
        const auto* fixed = std::get_if<racks::RackMidiRoute::Explicit>(&member->midi.value);
        if (!fixed) {
            return label;
        }
        // The route's channel counts from 0, so a stored 3 reads "Ch 4".
        return label + " · " + i18n::tr_fmt_in(lang, "Ch {}", {std::to_string(fixed->channel + 1)});
    }
    // The channel set in the score comes first; the routed one only fills in when there is none.
    std::optional<std::uint8_t> channel = part < shell.parts.size() ? shell.parts[part].score_channel : std::nullopt;
    const auto& routed = shell.routed_part_channels;
    // The routed list is indexed by part, so it is consulted only when its length matches the
    // score's; a list of another length cannot be matched to the parts.
    if (!channel && routed.size() == shell.parts.size() && part < routed.size()) {
        channel = routed[part];
    }
    if (!channel) {
        return "GM";
    }
    // Printed without adding 1, unlike the rack channel above.
    return "GM · " + i18n::tr_fmt_in(lang, "Ch {}", {std::to_string(*channel)});
}

std::string swap_hint(const quova_app_shell::ShellState& shell, std::size_t a, std::size_t b) {
    const auto name = [&](std::size_t part) {
        // An index outside the score gives an empty name in the sentence.
        return part < shell.parts.size() ? shell.parts[part].name : std::string();
    };
    return i18n::tr_fmt_in(i18n::active(),
                           "{} and {} exchange slots: channel, output and instrument label move together, so each part "
                           "plays the other's instrument inside the plug-in.",
                           {name(a), name(b)});
}

}  // namespace quova_app_views_banks
