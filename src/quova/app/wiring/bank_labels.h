// How a bank and a built-in program are named and coloured wherever they appear: route chips, plans and
// refusals, the bank list, the bank table and the bank submenu.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quova/app/racks/instrument_rack.h"
#include "quova/app/support/i18n.h"

namespace quova_app_wiring {

using quova_app_support::i18n::Lang;

/// Eight colours (0xRRGGBB) chosen by bank number, so that one bank looks the same in every view.
inline constexpr std::array<std::uint32_t, 8> kBankPalette{0xFFE14D, 0x2FB5A3, 0xE45CF0, 0xF2E3B3,
                                                           0x5EE06A, 0xD6A36B, 0xC7CCD6, 0xB9F18C};

/// Bank n takes entry (n - 1) mod 8; 0, a shared rack without bank data, takes the first like bank 1.
[[nodiscard]] std::uint32_t bank_color(std::uint16_t number);

/// "{name} (Bank {n})" when the name is not blank, else "Bank {n}".
[[nodiscard]] std::string bank_label(Lang lang, std::uint16_t number, const std::optional<std::string>& name);
[[nodiscard]] std::string bank_display_name(Lang lang, const quova_app_racks::BankMeta& bank);
/// The label of a rack where a bank label is expected: its bank label, or "Bank ?" for a rack without bank data.
[[nodiscard]] std::string rack_bank_label(Lang lang, const quova_app_racks::InstrumentRack& rack);
/// "General MIDI · {program}", or "General MIDI" without a program.
[[nodiscard]] std::string general_midi_label(Lang lang, const std::optional<std::string>& program);

}  // namespace quova_app_wiring
