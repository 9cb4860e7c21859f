// How a part's menu turns a bank choice into a request: the op is planned at once, a refusal becomes the
// frame's notice, and a plan leaves as a wiring request that applies directly or asks for confirmation. Also
// the plug-ins that can host a new bank.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "quova/app/catalog/instrument_info.h"
#include "quova/app/catalog/plugin_preferences.h"
#include "quova/app/racks/instrument_rack.h"
#include "quova/app/shell/instrument_requests.h"
#include "quova/app/shell/state.h"
#include "quova/app/wiring/wiring_op.h"

namespace quova_app_views_banks::bank_menu {

/// A plug-in a new bank can be made of.
struct NewBankEntry {
    quova_app_wiring::NewBankPlugin plugin;
    std::string name;
    /// It hosts banks only because the musician said so.
    bool advanced = false;
};

/// Curated bank hosts, then the ones the musician admitted, each in catalog order; one entry per bundle and
/// class, whatever the case of the class id.
[[nodiscard]] std::vector<NewBankEntry> new_bank_products(const std::vector<quova_app_catalog::InstrumentInfo>& catalog,
                                                          const quova_app_catalog::PluginPreferences& preferences);

/// Plans the op; `then_assign` is the instrument the part receives after it left its bank, `replace_sound`
/// tells that the musician chose another sound rather than asking to leave.
void submit(const quova_app_shell::ShellState& shell, const std::vector<quova_app_catalog::InstrumentInfo>& catalog,
            quova_app_wiring::WiringOp op, std::optional<quova_app_racks::PartInstrument> then_assign,
            bool replace_sound, quova_app_shell::InstrumentRequests& requests);

/// A part playing in a shared rack or bank leaves it first and receives the instrument afterwards: true when
/// that was asked for; false when the part plays on its own and the caller assigns the instrument itself.
bool leave_bank_then(const quova_app_shell::ShellState& shell,
                     const std::vector<quova_app_catalog::InstrumentInfo>& catalog, std::size_t part,
                     std::optional<quova_app_racks::PartInstrument> instrument,
                     quova_app_shell::InstrumentRequests& requests);

}  // namespace quova_app_views_banks::bank_menu
