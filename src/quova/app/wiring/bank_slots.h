// How a bank hands out its sixteen MIDI channels and its output buses, and who holds a channel or an output:
// a member, a reserved channel of a part that left the score, or a return.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "quova/app/wiring/wiring_op.h"
#include "quova/app/wiring/wiring_state.h"

namespace quova_app_wiring {

/// One flag per channel 1 to 16 (index channel - 1).
using UsedChannels = std::array<bool, kBankChannels>;
using UsedOutputs = std::set<std::uint32_t>;
/// One flag per output bus telling whether it exists and can be used; none when nothing tells.
using OutputBuses = std::optional<std::vector<bool>>;

/// The catalog declares at most this many output buses that we take at its word.
inline constexpr std::uint32_t kMaxCatalogOutputBuses = 256;

/// Channels held by members and reserved channels on event bus 0 with an explicit channel.
[[nodiscard]] UsedChannels used_channels(const InstrumentRack& bank);
/// Buses of members and reserved channels sent to one bus, and of returns but a shared output's main return.
[[nodiscard]] UsedOutputs used_outputs(const InstrumentRack& bank);

/// The first free channel from the preferred one up, then from 1; from 1 without a preferred channel.
[[nodiscard]] std::optional<std::uint8_t> suggest_channel(const UsedChannels& used,
                                                          std::optional<std::uint8_t> preferred);
[[nodiscard]] std::optional<std::string> channel_occupant(Lang lang, const WiringState& state,
                                                          const InstrumentRack& bank, std::uint8_t channel);
[[nodiscard]] std::optional<std::string> bus_occupant(Lang lang, const WiringState& state, const InstrumentRack& bank,
                                                      std::uint32_t bus, std::optional<std::size_t> ignore_part);

/// From the live layout when the rack runs (a bus with channels is usable), else from the catalog row.
[[nodiscard]] OutputBuses output_buses(const BusLayouts& layouts, std::optional<RackId> rack, const Catalog& catalog,
                                       const std::string& path, std::string_view uid);
/// Bus (channel - 1) when it exists and is free, else the lowest existing free bus; the lowest free bus number
/// when nothing is known.
[[nodiscard]] std::optional<std::uint32_t> pick_output_bus(const UsedOutputs& used, std::uint8_t channel,
                                                           const OutputBuses& buses);
[[nodiscard]] std::optional<std::uint32_t> newcomer_output_bus(const InstrumentRack& bank, std::uint8_t channel,
                                                               const OutputBuses& buses);
/// The buses the bank table offers: every usable one, or 0 to 15 when nothing tells.
[[nodiscard]] std::vector<std::uint32_t> table_output_buses(const InstrumentRack& bank, const Catalog& catalog,
                                                            const BusLayouts& layouts);
[[nodiscard]] std::string output_bus_label(Lang lang, const InstrumentRack& bank, const Catalog& catalog,
                                           std::uint32_t bus);
/// The untranslated setup hint of the bank's product, its "{}" left for the caller.
[[nodiscard]] std::string_view setup_hint_pattern(const InstrumentRack& bank, const Catalog& catalog);

}  // namespace quova_app_wiring
