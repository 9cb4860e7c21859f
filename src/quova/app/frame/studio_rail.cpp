#include "quova/app/frame/studio_rail.h"

#include <variant>

#include "quova/app/control/export/begin_export.h"
#include "quova/app/frame/audio_managers.h"
#include "quova/app/frame/freeze_state.h"
#include "quova/app/frame/mixer_inputs.h"
#include "quova/app/frame/native_app.h"
#include "quova/app/frame/settings_state.h"
#include "quova/app/frame/view_state.h"
#include "quova/app/playback/app_audio.h"
#include "quova/app/views/studio/parts_pane.h"
#include "quova/app/views/studio/studio_parts_pane.h"

namespace quova_app_frame {
namespace {

quova_app_views_studio::RailContext rail_context(NativeApp& app) {
    quova_app_views_studio::RailContext context;
    if (app.managers) {
        const auto sessions = app.managers->editor->sessions(app.view->shell);
        context.editor_open_part = sessions.open_part;
        // Being opened: on its way in the editor, cancelled but not yet ended, or waiting for the live voice.
        if (sessions.showing_part != sessions.open_part) {
            context.editor_opening_part = sessions.showing_part;
        }
        if (sessions.cancelled_part) {
            context.editor_opening_part = sessions.cancelled_part;
        }
        if (const auto& wait = app.managers->editor_voice) {
            context.editor_opening_part = wait->part;
        }
        context.instruments = app.managers->catalog;
        context.assignable = &app.managers->catalog;
    }
    if (auto* coordinator = dynamic_cast<quova_app_playback::AppAudio*>(app.audio.get())) {
        context.board = &coordinator->part_status_board();
    }
    if (app.settings) {
        context.preferences = &app.settings->plugin_preferences;
    }
    context.export_running = app.exports && app.exports->pending.has_value();
    context.running_rack_freeze = running_rack_freeze(app);
    return context;
}

}  // namespace

std::optional<quova_app_racks::RackId> running_rack_freeze(const NativeApp& app) {
    return quova_app_control_freeze::rack_freeze_lock(app.freeze->control.slot);
}

void draw_parts_pane(NativeApp& app, gui::Ui& ui, quova_app_shell::NativeShellAction& action) {
    auto& shell = app.view->shell;
    if (shell.center_view != quova_app_shell::panels::CenterView::Studio) {
        quova_app_views_studio::parts_pane_ui(ui, shell, *app.audio);
        return;
    }
    const auto& lanes = app.view->studio.installed;
    auto context = rail_context(app);
    // The rail speaks of freezing as the mixer does: a part marked frozen whose frozen audio is present is frozen,
    // and a running render shows its progress, whatever the status its instrument last reported; an engine built
    // again (a reopened session, a new output) reports a frozen part as ready.
    std::optional<quova_app_racks::PartStatusBoard> board;
    if (context.board != nullptr && app.freeze) {
        board = *context.board;
        const auto freeze_view = mixer_freeze_view(app);
        for (std::size_t part = 0; part < board->statuses.size() && part < freeze_view.part_status.size(); ++part) {
            board->statuses[part] = freeze_view.part_status[part];
        }
        context.board = &*board;
    }
    quova_app_views_studio::studio_parts_pane_ui(ui, shell, *app.audio, lanes ? &*lanes : nullptr, action, context);
}

}  // namespace quova_app_frame
