// The texts of one part row of the Instruments dialog: its current instrument, and the Bank, Ch and Output
// readouts of its wiring with the tooltip lines that explain what is wrong with it.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quova/app/catalog/instrument_info.h"
#include "quova/app/racks/instrument_rack.h"
#include "quova/app/racks/part_map/part_map.h"
#include "quova/app/support/i18n.h"

namespace quova_app_views_instruments {

using quova_app_support::i18n::Lang;

/// The built-in program label without a plug-in; "{name} · VST3" or "· AUv2" for a scanned one; else
/// "Missing instrument · {stored name}".
[[nodiscard]] std::string current_label(Lang lang, const std::optional<quova_app_racks::PartInstrument>& plugin,
                                        const std::vector<quova_app_catalog::InstrumentInfo>& catalog,
                                        const std::optional<std::string>& program);

/// Bank, Ch and Output; "—" three times past the routes.
[[nodiscard]] std::array<std::string, 3> wiring_columns(Lang lang,
                                                        std::span<const quova_app_racks_part_map::PartRoute> routes,
                                                        std::size_t part);
/// One line per issue that explains itself, in issue order.
[[nodiscard]] std::vector<std::string> wiring_columns_tooltip(
    Lang lang, std::span<const quova_app_racks_part_map::PartRoute> routes, std::size_t part);

}  // namespace quova_app_views_instruments
