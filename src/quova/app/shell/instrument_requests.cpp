/*
 * Puts a wiring request into the slot for applying or the slot for confirming, or drops it with a
 * notice when playback forbids it.
 */
#include "quova/app/shell/instrument_requests.h"

#include "quova/app/shell/state.h"
#include "quova/app/support/i18n.h"

namespace quova_app_shell {

namespace {

namespace wiring = quova_app_wiring;

/// False, with the playback notice, when playback runs and the request changes routing.
bool wiring_allowed_now(InstrumentRequests& requests, const ShellState& shell, const wiring::WiringRequest& request) {
    if (shell.transport != Transport::Playing || wiring::allowed_while_playing(request.op)) {
        return true;
    }
    requests.notice = wiring::WiringRefusal{wiring::WiringRefusal::Kind::PlaybackRunning, {}, {}, 0}.message_in(
        quova_app_support::i18n::active());
    return false;
}

}  // namespace

void request_wiring(InstrumentRequests& requests, const ShellState& shell, wiring::WiringRequest request) {
    if (!wiring_allowed_now(requests, shell, request)) {
        return;
    }
    // A reference to the chosen slot: a later request replaces one still waiting there, and the
    // other slot is left as it is. The plan is read here, before the request is moved from.
    auto& slot = request.plan.needs_confirmation() ? requests.wiring_to_confirm : requests.wiring_to_apply;
    slot = std::make_unique<wiring::WiringRequest>(std::move(request));
}

void request_confirmed_wiring(InstrumentRequests& requests, const ShellState& shell, wiring::WiringRequest request) {
    if (!wiring_allowed_now(requests, shell, request)) {
        return;
    }
    // The plan is not asked about confirmation again, or a confirmed request would return to the
    // confirm slot.
    requests.wiring_to_apply = std::make_unique<wiring::WiringRequest>(std::move(request));
}

}  // namespace quova_app_shell
