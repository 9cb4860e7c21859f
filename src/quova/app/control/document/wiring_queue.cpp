/*
 * Runs changes to the instrument wiring one at a time, each as a rack edit begun on the host. A
 * single request goes straight to planning, while a group waits in the queue and is drained one
 * operation per call, so draining has to be called again after each edit finishes. Each plan is
 * made against the shell's state at that moment. When an operation cannot be planned, the rest of
 * the group is dropped with a notice.
 */
#include "quova/app/control/document/wiring_queue.h"

#include <utility>
#include <variant>

#include "quova/app/shell/part_instruments.h"
#include "quova/app/shell/part_routes.h"
#include "quova/app/support/i18n.h"
#include "quova/app/wiring/group_preview.h"

namespace quova_app_control::document {

namespace i18n = quova_app_support::i18n;
namespace wiring = quova_app_wiring;

namespace {

// Changing a label or a bank's name touches no sound that plays, so playback need not stop for them.
std::string playback_refusal(i18n::Lang lang) {
    return wiring::WiringRefusal{wiring::WiringRefusal::Kind::PlaybackRunning, {}, {}, 0}.message_in(lang);
}

bool playing(const quova_app_shell::ShellState& shell) {
    return shell.transport == quova_app_shell::Transport::Playing;
}

wiring::PlanResult plan_now(WiringHost& host, const wiring::WiringOp& op) {
    const auto& shell = host.shell();
    return wiring::plan_with(i18n::active(), quova_app_shell::wiring_state(shell), host.catalog(),
                             host.bank_bus_layouts(), op);
}

}  // namespace

// The refusals run from cheapest to dearest, and nothing is changed until a plan exists. The plan
// is made afresh from request.op; the one carried in the request is not used.
void apply_wiring(WiringQueue& queue, Documents& d, WiringHost& host, wiring::WiringRequest request) {
    const auto lang = i18n::active();
    if (playing(host.shell()) && !wiring::allowed_while_playing(request.op)) {
        set_file_notice(d, playback_refusal(lang));
        return;
    }
    if (host.rack_edit_pending()) {
        set_file_notice(d, std::string(i18n::tr_in(lang, kRackEditWaiting)));
        return;
    }
    auto planned = plan_now(host, request.op);
    if (!planned) {
        set_file_notice(d, planned.error().message_in(lang));
        abandon_wiring_queue(queue, d, host.shell());
        return;
    }
    // The hand-over is built before the edit begins, because the plan's apply part is moved away
    // in the next call.
    WiringHandOver hand_over{std::move(request.then_assign), planned->part};
    host.begin_rack_edit(std::move(planned->apply), hand_over);
}

void queue_wiring(WiringQueue& queue, Documents& d, WiringHost& host, std::vector<wiring::WiringOp> ops) {
    const auto lang = i18n::active();
    if (playing(host.shell())) {
        // A group is refused outright during playback, even if apply_wiring would allow its
        // operations singly.
        set_file_notice(d, playback_refusal(lang));
        return;
    }
    if (host.rack_edit_pending() || !queue.ops.empty()) {
        set_file_notice(d, std::string(i18n::tr_in(lang, kRackEditWaiting)));
        return;
    }
    queue.ops.assign(std::make_move_iterator(ops.begin()), std::make_move_iterator(ops.end()));
    drain_wiring_queue(queue, d, host);
}

void drain_wiring_queue(WiringQueue& queue, Documents& d, WiringHost& host) {
    // Returning here keeps the queue intact, so the same operation is tried on the next call.
    if (queue.ops.empty() || host.rack_edit_pending() || host.part_assignment_pending() ||
        host.routing_blocked_by_other_work()) {
        return;
    }
    // The operation leaves the queue before it is planned, so if planning fails the
    // abandoned-group notice lists only those after it.
    wiring::WiringOp op = std::move(queue.ops.front());
    queue.ops.pop_front();
    auto planned = plan_now(host, op);
    if (!planned) {
        push_file_notice(d, planned.error().message_in(i18n::active()));
        abandon_wiring_queue(queue, d, host.shell());
        return;
    }
    apply_wiring(queue, d, host, wiring::WiringRequest{std::move(*planned), std::nullopt, std::move(op), false});
}

void abandon_wiring_queue(WiringQueue& queue, Documents& d, const quova_app_shell::ShellState& shell) {
    if (queue.ops.empty()) {
        return;
    }
    // The operations are moved out first because the notice still has to describe them after the
    // queue is cleared.
    const std::vector<wiring::WiringOp> left(std::make_move_iterator(queue.ops.begin()),
                                             std::make_move_iterator(queue.ops.end()));
    queue.ops.clear();
    push_file_notice(d, wiring::abandoned_group_notice(i18n::active(), quova_app_shell::wiring_state(shell), left));
}

std::optional<std::string> vovidar_wiring_blocker(const WiringQueue& queue, WiringHost& host, bool proposal_watched,
                                                  std::span<const quova_app_racks::RackId> rerouting) {
    const auto lang = i18n::active();
    // Unfinished work is reported ahead of re-routing when both apply; an empty result means
    // neither blocks.
    const bool idle = !host.rack_edit_pending() && queue.ops.empty() && !host.part_assignment_pending();
    if (!idle || proposal_watched) {
        return std::string(i18n::tr_in(lang, kRackEditWaiting));
    }
    if (!rerouting.empty()) {
        return std::string(i18n::tr_in(lang, kReRouting));
    }
    return std::nullopt;
}

}  // namespace quova_app_control::document
