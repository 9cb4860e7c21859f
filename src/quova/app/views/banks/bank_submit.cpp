/*
 * Lists the plug-ins that can host a new bank and turns a chosen wiring op into a request.
 * `submit` plans the op against the current shell state and either queues the plan in `requests`
 * or leaves a notice there; the shell itself is only read. `leave_bank_then` is a removal sent
 * along the same path.
 */
#include "quova/app/views/banks/bank_submit.h"

#include <set>

#include "base/text_case.h"
#include "quova/app/catalog/bank_catalog.h"
#include "quova/app/shell/part_routes.h"
#include "quova/app/support/i18n.h"
#include "quova/app/wiring/planner.h"

namespace quova_app_views_banks::bank_menu {

namespace i18n = quova_app_support::i18n;
namespace wiring = quova_app_wiring;

std::vector<NewBankEntry> new_bank_products(const std::vector<quova_app_catalog::InstrumentInfo>& catalog,
                                            const quova_app_catalog::PluginPreferences& preferences) {
    namespace bank_catalog = quova_app_catalog::bank_catalog;
    std::vector<NewBankEntry> curated;
    std::vector<NewBankEntry> advanced;
    // Path and upper-cased uid identify a product: "ab12" and "AB12" at one path are a single
    // entry, while the same uid at another path is listed again.
    std::set<std::pair<std::string, std::string>> seen;
    for (const auto& row : catalog) {
        const auto eligibility = bank_catalog::bank_eligibility(row, preferences);
        if (eligibility.kind == bank_catalog::BankEligibility::Kind::Excluded) {
            continue;
        }
        if (!seen.emplace(row.path.string(), base::ascii_uppercase(row.uid)).second) {
            continue;
        }
        const bool is_advanced = eligibility.kind == bank_catalog::BankEligibility::Kind::Advanced;
        NewBankEntry entry{wiring::NewBankPlugin::from_info(row, is_advanced ? quova_app_racks::BankAdmission::Override
                                                                             : quova_app_racks::BankAdmission::Curated),
                           row.name, is_advanced};
        (is_advanced ? advanced : curated).push_back(std::move(entry));
    }
    // Advanced products follow all curated ones; within each group the catalog order is kept.
    curated.insert(curated.end(), std::make_move_iterator(advanced.begin()), std::make_move_iterator(advanced.end()));
    return curated;
}

void submit(const quova_app_shell::ShellState& shell, const std::vector<quova_app_catalog::InstrumentInfo>& catalog,
            wiring::WiringOp op, std::optional<quova_app_racks::PartInstrument> then_assign, bool replace_sound,
            quova_app_shell::InstrumentRequests& requests) {
    const auto lang = i18n::active();
    auto planned = wiring::plan(lang, quova_app_shell::wiring_state(shell), catalog, op);
    if (!planned) {
        // A refused plan queues nothing, so `then_assign` is dropped with it.
        requests.notice = planned.error().message_in(lang);
        return;
    }
    // The op travels with its plan and is moved only now, because planning above still needed it.
    quova_app_shell::request_wiring(
        requests, shell,
        wiring::WiringRequest{std::move(*planned), std::move(then_assign), std::move(op), replace_sound});
}

bool leave_bank_then(const quova_app_shell::ShellState& shell,
                     const std::vector<quova_app_catalog::InstrumentInfo>& catalog, std::size_t part,
                     std::optional<quova_app_racks::PartInstrument> instrument,
                     quova_app_shell::InstrumentRequests& requests) {
    const auto* rack = wiring::rack_playing(quova_app_shell::wiring_state(shell), part);
    // A dedicated rack is not a bank to leave, so false tells the caller that nothing was
    // submitted.
    if (!rack || rack->has_dedicated_shape()) {
        return false;
    }
    submit(shell, catalog, wiring::op::Remove{part}, std::move(instrument), true, requests);
    // True means the removal was submitted, not that it was accepted: a refused plan also ends
    // here, with only the notice set.
    return true;
}

}  // namespace quova_app_views_banks::bank_menu
