#include "quova/app/frame/instruments_windows.h"

#include "quova/app/control/document/documents.h"
#include "quova/app/frame/audio_managers.h"
#include "quova/app/frame/native_app.h"
#include "quova/app/frame/view_state.h"
#include "quova/app/playback/app_audio.h"
#include "quova/app/shell/part_instruments.h"
#include "quova/app/support/background_cleanup.h"

namespace quova_app_frame {

namespace {

namespace instruments = quova_app_views_instruments;

/// How the selected part plays; a part in a shared rack or bank reads its rack's first member.
std::optional<quova_app_racks::PartPlayStatus> selected_status(NativeApp& app) {
    const auto& state = app.view->instruments;
    if (!state.selected_part)
        return std::nullopt;
    std::size_t part = *state.selected_part;
    if (const auto* rack = quova_app_shell::rack_routing_part(app.view->shell, part);
        rack && !quova_app_shell::is_dedicated_rack(*rack) && !rack->members.empty())
        part = rack->members.front().part_index;
    auto* coordinator = dynamic_cast<quova_app_playback::AppAudio*>(app.audio.get());
    if (!coordinator)
        return std::nullopt;
    const auto& statuses = coordinator->part_status_board().statuses;
    if (part >= statuses.size())
        return std::nullopt;
    return statuses[part];
}

/// The dialog's instrument choices and its editor and preset keys ask what a part's row and menus ask.
void forward_part_requests(quova_app_shell::NativeShellAction& action) {
    auto& requests = action.instruments;
    if (auto assignment = std::exchange(requests.part_instrument, std::nullopt))
        action.plugin_assignment = std::move(assignment);
    if (auto part = std::exchange(requests.open_editor, std::nullopt))
        action.open_editor = part;
    if (auto part = std::exchange(requests.open_presets, std::nullopt))
        action.open_preset_browser = part;
}

}  // namespace

void draw_instruments_windows(NativeApp& app, gui::Context& ctx, quova_app_shell::NativeShellAction& action) {
    auto& view = *app.view;
    view.instruments.selected_status = selected_status(app);
    if (view.enabled_instruments_size != app.managers->catalog.size()) {
        view.enabled_instruments.rebuild(app.managers->catalog, view.plugin_preferences);
        view.enabled_instruments_size = app.managers->catalog.size();
    }
    const instruments::InstrumentsFrame frame{view.enabled_instruments.instruments(), app.managers->catalog, false};
    instruments::instruments_dialog_window(ctx, view.instruments, view.shell, frame, action.instruments);
    forward_part_requests(action);
}

void apply_instrument_requests(NativeApp& app, quova_app_shell::InstrumentRequests& requests) {
    auto& view = *app.view;
    if (auto notice = std::exchange(requests.notice, std::nullopt))
        quova_app_control::document::push_file_notice(*app.documents, std::move(*notice));
    if (auto pending = std::exchange(requests.wiring_to_confirm, nullptr))
        view.instruments.wiring_confirm = quova_app_wiring::WiringConfirmUi{std::move(*pending)};
    if (auto retired = view.instruments.rack_routing.take_retired(); !retired.empty())
        quova_app_support::background_cleanup::detach(
            "quova-rack-draft-retire",
            [held = std::make_shared<std::vector<quova_app_racks::RackDraftApplyRequest>>(std::move(retired))] {});
}

}  // namespace quova_app_frame
