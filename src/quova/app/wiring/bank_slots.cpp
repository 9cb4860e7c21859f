/*
 * Works out which channels and output buses a bank has given away, who holds them and which to
 * give next. `used_channels` and `used_outputs` collect what is held, and `suggest_channel` and
 * `pick_output_bus` search those results for a gap. The two occupant functions walk the same
 * holders and name the first match, so both sides must keep the same idea of holding, which lives
 * in `marked_channel`, `single_bus` and `shared_main_return`. Nothing is reserved here: asking
 * twice without changing the bank gives the same answer twice.
 */
#include "quova/app/wiring/bank_slots.h"

#include <algorithm>

#include "base/unicode.h"
#include "quova/app/catalog/bank_catalog.h"

namespace quova_app_wiring {

namespace racks = quova_app_racks;
namespace bank_catalog = quova_app_catalog::bank_catalog;
using quova_app_support::i18n::tr_fmt_in;
using quova_app_support::i18n::tr_in;

namespace {

/// The channel 1 to 16 of a route that marks one: event bus 0 and an explicit channel.
std::optional<std::uint8_t> marked_channel(std::uint32_t event_bus, const racks::RackMidiRoute& midi) {
    const auto* explicit_channel = std::get_if<racks::RackMidiRoute::Explicit>(&midi.value);
    // Routes store channels from 0, so a stored 15 comes out as 16. Refusing larger values keeps
    // `channel - 1` within the flags of `UsedChannels`.
    if (event_bus != 0 || explicit_channel == nullptr || explicit_channel->channel >= kBankChannels) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(explicit_channel->channel + 1);
}

// An output of another kind than a single bus holds no bus at all, so it blocks none.
std::optional<std::uint32_t> single_bus(const racks::RackMemberOutput& output) {
    if (const auto* bus = std::get_if<racks::RackMemberOutput::Bus>(&output.value)) {
        return bus->output_bus;
    }
    return std::nullopt;
}

/// The main-output return a shared-output bank hears every member through: its first return on bus 0.
const racks::RackReturnRoute* shared_main_return(const InstrumentRack& bank) {
    if (!bank.bank || bank.bank->output_mode != BankOutputMode::SharedMain) {
        return nullptr;
    }
    // Only the first return on bus 0 gets this role; a second one there is an ordinary return.
    const auto it = std::ranges::find(bank.returns, 0u, &racks::RackReturnRoute::output_bus);
    return it == bank.returns.end() ? nullptr : &*it;
}

std::string member_name(const WiringState& state, const racks::RackMemberRoute& member) {
    // The part index may lie past the end of the score's parts. The voice key then stands in, and
    // without one the name is empty.
    if (member.part_index < state.parts.size() && !state.parts[member.part_index].name.empty()) {
        return state.parts[member.part_index].name;
    }
    return member.voice_key.value_or(std::string());
}

std::string not_in_score(Lang lang, const racks::UnplacedSlot& slot) {
    return tr_fmt_in(lang, "{} (not in score)", {slot.voice_key});
}

// Path and uid must both match, and the first such row wins. The pointer leads into `catalog`, so
// it lasts only as long as that row stays in place.
const quova_app_catalog::InstrumentInfo* exact_row(const Catalog& catalog, const std::string& path,
                                                   std::string_view uid) {
    for (const auto& row : catalog) {
        if (row.path.string() == path && row.uid == uid) {
            return &row;
        }
    }
    return nullptr;
}

// Goes from the rack to its catalog row and from there by vendor and name; a rack that no row fits
// has no curation.
const bank_catalog::BankCuration* curation_of(const InstrumentRack& bank, const Catalog& catalog) {
    const auto* row = bank_catalog::catalog_row_for_rack(bank, catalog);
    return row == nullptr ? nullptr : bank_catalog::curation_for(row->vendor, row->name);
}

}  // namespace

UsedChannels used_channels(const InstrumentRack& bank) {
    UsedChannels used{};
    for (const auto& member : bank.members) {
        if (const auto channel = marked_channel(member.event_bus, member.midi)) {
            used[*channel - 1] = true;
        }
    }
    // Slots of parts outside the score keep their channels, so a newcomer is not offered one that
    // a returning part would need.
    if (bank.bank) {
        for (const auto& slot : bank.bank->unplaced) {
            if (const auto channel = marked_channel(slot.event_bus, slot.midi)) {
                used[*channel - 1] = true;
            }
        }
    }
    return used;
}

UsedOutputs used_outputs(const InstrumentRack& bank) {
    UsedOutputs used;
    for (const auto& member : bank.members) {
        if (const auto bus = single_bus(member.output)) {
            used.insert(*bus);
        }
    }
    if (bank.bank) {
        for (const auto& slot : bank.bank->unplaced) {
            if (const auto bus = single_bus(slot.output)) {
                used.insert(*bus);
            }
        }
    }
    const auto* main = shared_main_return(bank);
    for (const auto& ret : bank.returns) {
        // Compared by address, not by bus number, so that just the one main return is left out.
        // Bus 0 still counts as used when a member, a slot or another return takes it. Outside
        // shared output `main` is null and every return counts.
        if (&ret != main) {
            used.insert(ret.output_bus);
        }
    }
    return used;
}

std::optional<std::uint8_t> suggest_channel(const UsedChannels& used, std::optional<std::uint8_t> preferred) {
    // A preferred channel outside 1 to 16 is treated like none at all.
    const std::uint8_t start = preferred && *preferred >= 1 && *preferred <= kBankChannels ? *preferred : 1;
    for (std::uint8_t step = 0; step < kBankChannels; ++step) {
        // Wraps past 16: from 15, with 15 and 16 taken, the steps give 15, 16 and then (14 + 2) %
        // 16 + 1 = 1.
        const std::uint8_t channel = static_cast<std::uint8_t>((start - 1 + step) % kBankChannels + 1);
        if (!used[channel - 1]) {
            return channel;
        }
    }
    return std::nullopt;
}

std::optional<std::string> channel_occupant(Lang lang, const WiringState& state, const InstrumentRack& bank,
                                            std::uint8_t channel) {
    for (const auto& member : bank.members) {
        // A route that marks no channel yields an empty optional, which equals no number, so it is
        // passed over.
        if (marked_channel(member.event_bus, member.midi) == channel) {
            return member_name(state, member);
        }
    }
    if (bank.bank) {
        for (const auto& slot : bank.bank->unplaced) {
            if (marked_channel(slot.event_bus, slot.midi) == channel) {
                return not_in_score(lang, slot);
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> bus_occupant(Lang lang, const WiringState& state, const InstrumentRack& bank,
                                        std::uint32_t bus, std::optional<std::size_t> ignore_part) {
    for (const auto& member : bank.members) {
        // `ignore_part` lets a part's own output be overlooked when asking who else has the bus.
        // Empty, it equals no index and nobody is overlooked. It applies to members only, not to
        // slots or returns.
        if (member.part_index != ignore_part && single_bus(member.output) == bus) {
            return member_name(state, member);
        }
    }
    if (bank.bank) {
        for (const auto& slot : bank.bank->unplaced) {
            if (single_bus(slot.output) == bus) {
                return not_in_score(lang, slot);
            }
        }
    }
    const auto* main = shared_main_return(bank);
    for (const auto& ret : bank.returns) {
        // Leaves out the same return as `used_outputs`, so a bus reported free there has no
        // occupant here.
        if (&ret == main || ret.output_bus != bus) {
            continue;
        }
        // A blank label still needs some text, since an empty result would read as a free bus.
        if (base::trim(ret.label).empty()) {
            return std::string(tr_in(lang, "a return"));
        }
        return ret.label;
    }
    return std::nullopt;
}

OutputBuses output_buses(const BusLayouts& layouts, std::optional<RackId> rack, const Catalog& catalog,
                         const std::string& path, std::string_view uid) {
    if (rack) {
        // A live layout settles the question even if all its buses have zero channels: the catalog
        // is not asked, and the result is a list without a usable bus, not an unknown layout.
        if (const auto live = layouts.find(*rack); live != layouts.end()) {
            std::vector<bool> usable;
            for (const std::size_t channels : live->second) {
                usable.push_back(channels > 0);
            }
            return usable;
        }
    }
    const auto* row = exact_row(catalog, path, uid);
    if (row == nullptr) {
        return std::nullopt;
    }
    const auto& caps = row->capabilities;
    std::uint32_t count = static_cast<std::uint32_t>(caps.audio_outputs.size());
    // The plain bus count is used only when the row lists no outputs of its own.
    if (count == 0) {
        count = caps.audio_output_buses.value_or(0);
    }
    count = std::min(count, kMaxCatalogOutputBuses);
    // Zero buses is taken as "nothing known" and not as "no outputs", so callers fall back to
    // their open-ended choice.
    if (count == 0) {
        return std::nullopt;
    }
    return std::vector<bool>(count, true);
}

std::optional<std::uint32_t> pick_output_bus(const UsedOutputs& used, std::uint8_t channel, const OutputBuses& buses) {
    // With an unknown layout the channel plays no part: if 0 and 1 are used, channel 5 gets bus 2.
    // The search ends because the set is finite.
    if (!buses) {
        std::uint32_t bus = 0;
        while (used.contains(bus)) {
            ++bus;
        }
        return bus;
    }
    // The size test must come first, as it guards the index into the flags.
    const auto free = [&](std::uint32_t bus) { return bus < buses->size() && (*buses)[bus] && !used.contains(bus); };
    // Channel 10 asks for bus 9; with only 8 buses it falls through to the lowest free one. The
    // test for 1 keeps `channel - 1u` from wrapping at 0.
    if (channel >= 1 && free(channel - 1u)) {
        return channel - 1u;
    }
    for (std::uint32_t bus = 0; bus < buses->size(); ++bus) {
        if (free(bus)) {
            return bus;
        }
    }
    return std::nullopt;
}

std::optional<std::uint32_t> newcomer_output_bus(const InstrumentRack& bank, std::uint8_t channel,
                                                 const OutputBuses& buses) {
    return pick_output_bus(used_outputs(bank), channel, buses);
}

std::vector<std::uint32_t> table_output_buses(const InstrumentRack& bank, const Catalog& catalog,
                                              const BusLayouts& layouts) {
    // Buses already held are offered too, because the question here is what exists and not what is
    // free.
    const OutputBuses buses = output_buses(layouts, bank.id, catalog, bank.path.string(), bank.uid.text());
    std::vector<std::uint32_t> offered;
    if (!buses) {
        for (std::uint32_t bus = 0; bus < kBankChannels; ++bus) {
            offered.push_back(bus);
        }
        return offered;
    }
    for (std::uint32_t bus = 0; bus < buses->size(); ++bus) {
        if ((*buses)[bus]) {
            offered.push_back(bus);
        }
    }
    return offered;
}

std::string output_bus_label(Lang lang, const InstrumentRack& bank, const Catalog& catalog, std::uint32_t bus) {
    return bank_catalog::output_label(curation_of(bank, catalog), bus, lang);
}

std::string_view setup_hint_pattern(const InstrumentRack& bank, const Catalog& catalog) {
    if (const auto* curation = curation_of(bank, catalog)) {
        return curation->setup_hint;
    }
    // The general hint for a bank without a curation; it has no "{}" to fill.
    return "Set each instrument inside the plug-in to its MIDI channel and route it to its own output.";
}

}  // namespace quova_app_wiring
