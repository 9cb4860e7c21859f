// Turning a bank into a template (by the parts' names, instruments and channel labels, never by part index,
// so that it can be applied to another score), the name a template is offered under, and finding the installed
// plug-in a stored template names.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "quova/app/banks/bank_template.h"
#include "quova/app/catalog/plugin_preferences.h"
#include "quova/app/racks/instrument_rack.h"
#include "quova/app/wiring/wiring_op.h"
#include "quova/app/wiring/wiring_state.h"

namespace quova_app_banks {

using quova_app_wiring::Catalog;

struct CapturedTemplate {
    BankTemplate bank_template;
    std::optional<quova_app_racks::SharedPluginState> state;
};

[[nodiscard]] base::Result<CapturedTemplate, TemplateError> template_from_bank(
    Lang lang, const quova_app_wiring::WiringState& state, const Catalog& catalog,
    const quova_app_racks::InstrumentRack& bank, std::string_view typed_name, bool include_instruments,
    bool editor_open);
/// The bank's own name, else "{product} bank".
[[nodiscard]] std::string default_template_name(Lang lang, const quova_app_racks::InstrumentRack& bank,
                                                const Catalog& catalog);
/// The installed, turned-on plug-in that can host the template's bank, or the text telling why there is none.
[[nodiscard]] std::variant<quova_app_wiring::NewBankPlugin, std::string> resolve_plugin(
    Lang lang, const BankTemplate& bank_template, const Catalog& enabled, const Catalog& all,
    const quova_app_catalog::PluginPreferences& preferences);

/// One row of the template list.
struct TemplateRow {
    std::string id;
    std::string name;
    std::string detail;                      // "{product} · {n} channels[ · instruments {size}]"
    std::optional<std::string> unavailable;  // why it cannot be applied
};
[[nodiscard]] TemplateRow template_row(Lang lang, const BankTemplate& bank_template, const Catalog& enabled,
                                       const Catalog& all, const quova_app_catalog::PluginPreferences& preferences);

}  // namespace quova_app_banks
