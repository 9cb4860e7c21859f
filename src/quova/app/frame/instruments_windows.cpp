/*
 * Connects the instrument dialog and the bank window to the racks, the plugin catalog and the
 * wiring queue. Each draw first copies the current rack state into the view, then draws the
 * windows, which leave their wishes in the shell action; apply_instrument_requests() carries those
 * out. Wiring changes go through one queue in the view, whether they come from the windows or from
 * the assistant, and AppWiringHost is how that queue sees and edits the racks. Requests and
 * follow-ups are taken out of their slots as they are handled, so that none runs twice.
 */
#include "quova/app/frame/instruments_windows.h"

#include <algorithm>

#include "quova/app/control/document/documents.h"
#include "quova/app/frame/audio_managers.h"
#include "quova/app/frame/native_app.h"
#include "quova/app/frame/plugin_work.h"
#include "quova/app/frame/settings_state.h"
#include "quova/app/frame/view_state.h"
#include "quova/app/playback/app_audio.h"
#include "quova/app/shell/part_instruments.h"
#include "quova/app/support/background_cleanup.h"
#include "quova/app/support/i18n.h"
#include "quova/app/views/banks/bank_review_scene.h"
#include "quova/app/views/instruments/route_labels.h"

namespace quova_app_frame {

namespace {

namespace instruments = quova_app_views_instruments;

/// How the selected part plays; a part in a shared rack or bank reads its rack's first member.
std::optional<quova_app_racks::PartPlayStatus> selected_status(NativeApp& app) {
    const auto& state = app.view->instruments;
    if (!state.selected_part) {
        return std::nullopt;
    }
    std::size_t part = *state.selected_part;
    // With part 5 selected in a bank whose members are 2 and 5, the status read is that of part 2.
    // A dedicated rack or one without members leaves the selected index as it is.
    if (const auto* rack = quova_app_shell::rack_routing_part(app.view->shell, part);
        rack && !quova_app_shell::is_dedicated_rack(*rack) && !rack->members.empty()) {
        part = rack->members.front().part_index;
    }
    // The cast gives null both when there is no audio and when the coordinator is of another kind;
    // either way there is no status to show.
    auto* coordinator = dynamic_cast<quova_app_playback::AppAudio*>(app.audio.get());
    if (!coordinator) {
        return std::nullopt;
    }
    const auto& statuses = coordinator->part_status_board().statuses;
    // The board is indexed by part, and a part beyond its end has no status yet.
    if (part >= statuses.size()) {
        return std::nullopt;
    }
    return statuses[part];
}

/// The dialog's instrument choices and its editor and preset keys ask what a part's row and menus ask.
void forward_part_requests(quova_app_shell::NativeShellAction& action) {
    auto& requests = action.instruments;
    // Only a filled request overwrites the action's own field, so a choice made elsewhere in the
    // same frame survives an idle dialog. apply_instrument_requests() does not handle these three,
    // so they have to move over here.
    if (auto assignment = std::exchange(requests.part_instrument, std::nullopt)) {
        action.plugin_assignment = std::move(assignment);
    }
    if (auto part = std::exchange(requests.open_editor, std::nullopt)) {
        action.open_editor = part;
    }
    if (auto part = std::exchange(requests.open_presets, std::nullopt)) {
        action.open_preset_browser = part;
    }
}

/// The banks whose routing change waits in the rack manager's queue or is being applied now, and the bank the
/// demonstration scene shows as re-routing.
std::vector<quova_app_racks::RackId> rerouting_banks(NativeApp& app) {
    const auto& shell = app.view->shell;
    const auto& pending = app.managers->rack_edit.pending;
    std::vector<quova_app_racks::RackId> banks;
    for (const auto& rack : *shell.racks) {
        if (quova_app_shell::is_dedicated_rack(rack)) {
            continue;
        }
        // The test on pending comes first because the edit may be absent; its tokens name the
        // racks whose routing it changes.
        const bool applying = pending && std::ranges::any_of(pending->routing_edit, [&](const auto& token) {
                                  return token.rack_id == rack.id;
                              });
        if (applying || app.managers->racks.reroute_pending(rack.id)) {
            banks.push_back(rack.id);
        }
    }
    // The forced bank joins only if it is not listed already, which keeps its number from
    // appearing twice.
    if (const auto forced = quova_app_views_banks::bank_review_scene::forced_rerouting();
        forced && std::ranges::find(banks, *forced) == banks.end()) {
        banks.push_back(*forced);
    }
    return banks;
}

/// The bank numbers of the banks being re-routed, in list order.
std::vector<std::uint16_t> rerouting_numbers(const ViewState& view) {
    std::vector<std::uint16_t> numbers;
    for (const auto id : view.instruments.banks.rerouting_banks) {
        // An id whose rack is gone, or whose rack has no bank, is skipped, so the result can be
        // shorter than the id list. That list has to be refreshed before this runs.
        if (const auto* rack = quova_app_racks::rack_with_id(*view.shell.racks, id); rack && rack->bank) {
            numbers.push_back(rack->bank->number);
        }
    }
    return numbers;
}

/// Each loaded rack's state as its running worker reports it, for the routing editor and the bank table; the bank
/// the demonstration scene shows as re-routing has one without a fault.
std::vector<quova_app_wiring::RackRuntimeUiSnapshot> runtime_snapshots(NativeApp& app) {
    std::vector<quova_app_wiring::RackRuntimeUiSnapshot> snapshots;
    for (const auto& rack : *app.view->shell.racks) {
        // A rack without a snapshot gets no entry at all, rather than an empty one.
        const auto snapshot = app.managers->racks.snapshot(rack.id);
        if (!snapshot) {
            continue;
        }
        quova_app_wiring::RackRuntimeUiSnapshot ui;
        ui.rack = rack.id;
        ui.output_bus_channels.assign(snapshot->output_layout.begin(), snapshot->output_layout.end());
        ui.status_text = snapshot->error;
        // The phase travels as its enumerator's bare number, so reordering RackPhaseKind changes
        // what the readers of state_code receive.
        ui.state_code = static_cast<std::uint8_t>(snapshot->kind);
        snapshots.push_back(std::move(ui));
    }
    if (const auto forced = quova_app_views_banks::bank_review_scene::forced_rerouting();
        forced && std::ranges::none_of(snapshots, [&](const auto& s) { return s.rack == *forced; })) {
        quova_app_wiring::RackRuntimeUiSnapshot ui;
        ui.rack = *forced;
        snapshots.push_back(std::move(ui));
    }
    return snapshots;
}

/// What the wiring queue needs of the application: its document, catalog, running bank layouts and rack edits.
class AppWiringHost final : public quova_app_control::document::WiringHost {
  public:
    // Holds nothing but the reference, so a host is cheap to make for a single call. Its methods
    // use app.managers unchecked: make one only when the managers exist.
    explicit AppWiringHost(NativeApp& app) : app_(app) {}

    quova_app_shell::ShellState& shell() override { return app_.view->shell; }
    const quova_app_wiring::Catalog& catalog() override { return app_.managers->catalog; }
    quova_app_wiring::BusLayouts bank_bus_layouts() override {
        quova_app_wiring::BusLayouts layouts;
        for (const auto& rack : *app_.view->shell.racks) {
            if (quova_app_shell::is_dedicated_rack(rack)) {
                continue;
            }
            // Only an installed rack with a known layout is entered. A bank that is still loading,
            // or that reports no channels, is left out of the map, and the planner must cope with
            // its absence.
            const auto snapshot = app_.managers->racks.snapshot(rack.id);
            if (snapshot && snapshot->kind == quova_app_racks_manager::RackPhaseKind::Installed &&
                !snapshot->output_layout.empty()) {
                layouts[rack.id] = snapshot->output_layout;
            }
        }
        return layouts;
    }
    bool rack_edit_pending() override { return app_.managers->rack_edit.pending.has_value(); }
    // An assignment counts as pending in both of its stages: held while the rack edit runs, and as
    // a follow-up until the next tick or request pass takes it.
    bool part_assignment_pending() override {
        const auto& edit = app_.managers->rack_edit;
        return edit.held_wiring_assignment.has_value() || edit.wiring_follow_up.has_value();
    }
    bool routing_blocked_by_other_work() override { return rack_edits_held_by_other_work(app_); }
    void begin_rack_edit(quova_app_racks::RackDraftApplyRequest request,
                         quova_app_control::document::WiringHandOver& hand_over) override {
        // The part receives its instrument once the change it waits for has applied.
        if (hand_over.instrument) {
            // Stored before the edit begins, so it is in place whatever that call does. The
            // exchange also empties the caller's hand-over, leaving the instrument with one owner.
            app_.managers->rack_edit.held_wiring_assignment =
                quova_app_wiring::RackPendingAssignment{hand_over.part, std::exchange(hand_over.instrument, {})};
        }
        // The qualified name is needed: inside this class a bare begin_rack_edit would find this
        // method and not the free function.
        quova_app_frame::begin_rack_edit(app_, std::move(request));
    }

  private:
    NativeApp& app_;
};

/// Bank wiring that the windows and menus asked for: one planned request, a list of grouped ops, or a template's
/// change set, which applies only while the parts and wiring it was previewed against are still there.
void apply_wiring_requests(NativeApp& app, quova_app_shell::InstrumentRequests& requests) {
    namespace document = quova_app_control::document;
    auto& queue = app.view->wiring_queue;
    auto& docs = *app.documents;
    AppWiringHost host(app);
    if (auto request = std::exchange(requests.wiring_to_apply, nullptr)) {
        document::apply_wiring(queue, docs, host, std::move(*request));
    }
    if (auto ops = std::exchange(requests.wiring_ops, {}); !ops.empty()) {
        document::queue_wiring(queue, docs, host, std::move(ops));
    }
    if (auto change = std::exchange(requests.wiring_change_set, nullptr)) {
        const auto view = quova_app_shell::rack_document_view(app.view->shell);
        // Both revisions must match. A change previewed at wiring 4 and parts 7 is refused once
        // the wiring stands at 5, even with the parts unchanged; nothing of it is queued and the
        // musician gets a notice.
        if (change->wiring_revision == view.routing_revision && change->parts_revision == view.projection_revision) {
            document::queue_wiring(queue, docs, host, std::move(change->ops));
        } else {
            document::push_file_notice(
                docs, std::string(quova_app_support::i18n::tr("Wiring changed since this preview; review it again.")));
        }
    }
    // The follow-up is taken before the queue is drained, so the host no longer reports it as a
    // pending assignment and it does not hold up the ops behind it.
    if (auto follow_up = std::exchange(app.managers->rack_edit.wiring_follow_up, std::nullopt)) {
        apply_track_plugin_assignment(app, follow_up->part_index, std::move(follow_up->instrument));
    }
    document::drain_wiring_queue(queue, docs, host);
}

}  // namespace

// Does the closing steps of apply_wiring_requests() without needing a request: the follow-up
// first, then the queue, in that order for the same reason.
void tick_wiring(NativeApp& app) {
    if (!app.managers) {
        return;
    }
    if (auto follow_up = std::exchange(app.managers->rack_edit.wiring_follow_up, std::nullopt)) {
        apply_track_plugin_assignment(app, follow_up->part_index, std::move(follow_up->instrument));
    }
    AppWiringHost host(app);
    quova_app_control::document::drain_wiring_queue(app.view->wiring_queue, *app.documents, host);
}

// No managers means no blocker. The list of re-routing banks is the one stored by the last draw,
// so it can be a frame old.
std::optional<std::string> assistant_wiring_blocker(NativeApp& app, bool proposal_watched) {
    if (!app.managers) {
        return std::nullopt;
    }
    AppWiringHost host(app);
    return quova_app_control::document::vovidar_wiring_blocker(app.view->wiring_queue, host, proposal_watched,
                                                               app.view->instruments.banks.rerouting_banks);
}

// Idle means no queued op, no rack edit and no part assignment in either stage. Without managers
// the answer is yes, whatever the queue holds.
bool wiring_idle(NativeApp& app) {
    if (!app.managers) {
        return true;
    }
    AppWiringHost host(app);
    return app.view->wiring_queue.ops.empty() && !host.rack_edit_pending() && !host.part_assignment_pending();
}

// Without managers the ops are discarded, since no host can be made to plan them.
void queue_assistant_wiring(NativeApp& app, std::vector<quova_app_wiring::WiringOp> ops) {
    if (!app.managers) {
        return;
    }
    AppWiringHost host(app);
    quova_app_control::document::queue_wiring(app.view->wiring_queue, *app.documents, host, std::move(ops));
}

// Needs the managers. The status, the re-routing banks and the runtime snapshots are written to
// the view before any window is drawn, because the windows read them from there.
void draw_instruments_windows(NativeApp& app, gui::Context& ctx, quova_app_shell::NativeShellAction& action) {
    auto& view = *app.view;
    view.instruments.selected_status = selected_status(app);
    view.instruments.banks.rerouting_banks = rerouting_banks(app);
    view.instruments.rack_routing.sync_runtime(runtime_snapshots(app));
    if (auto outcome = std::exchange(app.managers->rack_edit.outcome, std::nullopt)) {
        auto& routing = view.instruments.rack_routing;
        // A bank change that applied was not the dialog's; the draft the musician is editing stays open.
        const bool foreign =
            std::holds_alternative<quova_app_wiring::outcome::Applied>(*outcome) && !routing.awaiting_apply;
        // A foreign outcome has already left the edit state and ends here. Only Applied can be
        // foreign: any other outcome reaches the dialog even when it awaits nothing.
        if (!foreign) {
            routing.accept_outcome(quova_app_shell::rack_document_view(view.shell), std::move(*outcome));
        }
    }
    // The catalog's size serves as its change mark: going from 40 to 41 entries rebuilds the list
    // once, and later frames reuse it. This has to precede the two contexts below, which are built
    // from the list.
    if (view.enabled_instruments_size != app.managers->catalog.size()) {
        view.enabled_instruments.rebuild(app.managers->catalog, app.settings->plugin_preferences);
        view.enabled_instruments_size = app.managers->catalog.size();
    }
    const instruments::InstrumentsFrame frame{view.enabled_instruments.instruments(), app.managers->catalog,
                                              app.settings->plugin_preferences.preferred_instrument_format};
    instruments::instruments_dialog_window(ctx, view.instruments, view.shell, frame, action.instruments);
    const quova_app_views_banks::BanksContext banks{app.managers->editor->held_part(),
                                                    view.enabled_instruments.instruments(), app.managers->catalog,
                                                    app.settings->plugin_preferences, view.instruments.rack_routing};
    quova_app_views_banks::banks_window(ctx, view.instruments.banks, view.shell, banks, action.instruments);
    instruments::track_sound_identity::set_rerouting_banks(ctx, rerouting_numbers(view));
    // Comes last because the windows fill the requests while they are being drawn.
    forward_part_requests(action);
}

void apply_instrument_requests(NativeApp& app, quova_app_shell::InstrumentRequests& requests) {
    auto& view = *app.view;
    if (auto notice = std::exchange(requests.notice, std::nullopt)) {
        quova_app_control::document::push_file_notice(*app.documents, std::move(*notice));
    }
    if (auto bank = std::exchange(requests.open_banks, std::nullopt)) {
        view.instruments.banks.open_on(*bank);
    }
    if (auto pending = std::exchange(requests.wiring_to_confirm, nullptr)) {
        view.instruments.wiring_confirm = quova_app_wiring::WiringConfirmUi{std::move(*pending)};
    }
    // A rack edit from the dialog begins before the wiring is handled, so the queue drained in the
    // next call can see it as pending through the host.
    if (auto request = std::exchange(requests.rack_apply, std::nullopt)) {
        begin_rack_edit(app, std::move(*request));
    }
    apply_wiring_requests(app, requests);
    if (auto retired = view.instruments.rack_routing.take_retired(); !retired.empty()) {
        // The task's body is empty on purpose: its work is to destroy the drafts it holds, away
        // from this frame. The shared pointer lets the closure be copied without copying the
        // drafts.
        quova_app_support::background_cleanup::detach(
            "quova-rack-draft-retire",
            [held = std::make_shared<std::vector<quova_app_racks::RackDraftApplyRequest>>(std::move(retired))] {});
    }
}

}  // namespace quova_app_frame
