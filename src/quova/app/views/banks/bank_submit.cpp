#include "quova/app/views/banks/bank_submit.h"

#include "quova/app/shell/part_routes.h"
#include "quova/app/support/i18n.h"
#include "quova/app/wiring/planner.h"

namespace quova_app_views_banks::bank_menu {

namespace i18n = quova_app_support::i18n;
namespace wiring = quova_app_wiring;

void submit(const quova_app_shell::ShellState& shell, const std::vector<quova_app_catalog::InstrumentInfo>& catalog,
            wiring::WiringOp op, std::optional<quova_app_racks::PartInstrument> then_assign, bool replace_sound,
            quova_app_shell::InstrumentRequests& requests) {
    const auto lang = i18n::active();
    auto planned = wiring::plan(lang, quova_app_shell::wiring_state(shell), catalog, op);
    if (!planned) {
        requests.notice = planned.error().message_in(lang);
        return;
    }
    quova_app_shell::request_wiring(
        requests, shell,
        wiring::WiringRequest{std::move(*planned), std::move(then_assign), std::move(op), replace_sound});
}

bool leave_bank_then(const quova_app_shell::ShellState& shell,
                     const std::vector<quova_app_catalog::InstrumentInfo>& catalog, std::size_t part,
                     std::optional<quova_app_racks::PartInstrument> instrument,
                     quova_app_shell::InstrumentRequests& requests) {
    const auto* rack = wiring::rack_playing(quova_app_shell::wiring_state(shell), part);
    if (!rack || rack->has_dedicated_shape())
        return false;
    submit(shell, catalog, wiring::op::Remove{part}, std::move(instrument), true, requests);
    return true;
}

}  // namespace quova_app_views_banks::bank_menu
