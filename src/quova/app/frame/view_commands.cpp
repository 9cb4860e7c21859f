/*
 * Carries out what the user asked for in a frame. `apply_shell_action` works through the gathered
 * requests in a fixed order and passes each to the document, audio, layout or settings code that
 * owns it. A menu command is first looked up by its id, then `dispatch_menu_command` sorts it by
 * type, and the plain ones end in `simple_command`. Several routes meet in the same helpers, so a
 * file or edit command behaves alike from either source. Repainting is only flagged here and left
 * to the event loop.
 */
#include "quova/app/frame/view_commands.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "base/overloaded.h"
#include "quova/app/control/document/edit.h"
#include "quova/app/control/document/file_commands.h"
#include "quova/app/control/document/lane_edit.h"
#include "quova/app/control/export/begin_export.h"
#include "quova/app/control/freeze/carried_frozen_racks.h"
#include "quova/app/editors/plugin_editor_controller.h"
#include "quova/app/frame/assistant_join.h"
#include "quova/app/frame/audio_managers.h"
#include "quova/app/frame/effects_steps.h"
#include "quova/app/frame/event_loop.h"
#include "quova/app/frame/freeze_state.h"
#include "quova/app/frame/freeze_steps.h"
#include "quova/app/frame/gpu_state.h"
#include "quova/app/frame/instruments_windows.h"
#include "quova/app/frame/plugin_work.h"
#include "quova/app/frame/preset_loads.h"
#include "quova/app/frame/settings_commands.h"
#include "quova/app/frame/settings_state.h"
#include "quova/app/frame/view_state.h"
#include "quova/app/frame/view_zoom.h"
#include "quova/app/frame/vovidar_window.h"
#include "quova/app/playback/control_sync.h"
#include "quova/app/playback/playback_refresh.h"
#include "quova/app/shell/audio_view.h"
#include "quova/app/shell/layout_file.h"
#include "quova/app/shell/track_controls.h"
#include "quova/app/support/background_cleanup.h"
#include "quova/app/support/palettes.h"
#include "quova/app/support/ui_settings.h"
#include "quova/app/views/shell_window.h"
#include "quova/app/views/studio/strip_requests.h"

namespace quova_app_frame {

namespace menu = quova_app_shell::menu;
namespace panels = quova_app_shell::panels;
namespace document = quova_app_control::document;

// Sets a flag and draws nothing itself, so repeated calls before the next redraw add nothing.
// Without a window there is nothing to mark.
void request_redraw_all(NativeApp& app) {
    if (app.gpu) {
        app.loop->redraw_requested = true;
    }
}

void apply_theme(NativeApp& app, std::size_t palette) {
    // The palette becomes active before the save, because `save_active` takes no argument and so
    // writes whatever is active at that moment.
    quova_app_support::theme::set_active_index(palette);
    // Choosing the current palette again still rewrites the file.
    quova_app_support::ui_settings::UiSettings::save_active();
    // The lanes are engraved on the palette's paper: nothing engraved before is served again, and the lanes
    // showing are asked for anew in the new colours.
    auto& studio = app.view->studio;
    if (studio.service) {
        studio.service->invalidate_source();
    }
    // With the last request forgotten, the next one cannot be taken for a repeat of it, even
    // though the score and zoom are the same and only the colours have changed.
    quova_app_views_studio::forget_last_strip_request(studio);
    quova_app_views_studio::mark_lane_view_stale_if_outdated(studio);
    request_redraw_all(app);
}

void apply_language(NativeApp& app, quova_app_support::i18n::Lang lang) {
    quova_app_support::i18n::set_active(lang);
    quova_app_support::ui_settings::UiSettings::save_active();
    if (app.view->menu && app.loop->proxy) {
        // Built again after the language is set, so that its labels come out in the new language.
        // Where no menu exists yet, none is created.
        app.view->menu = quova_app_views::menu_bar::build_menu();
    }
    request_redraw_all(app);
}

// Tells whether a development scene is forcing the layout, which must not replace the one the user
// saved. Only the presence of a variable counts, so one set to 0 still suppresses saving. The bank
// scene needs QUOVA_SCREENSHOT beside it, while the two assistant variables work alone.
bool layout_save_suppressed() {
    bool screenshot = std::getenv("QUOVA_SCREENSHOT") != nullptr;
    return std::getenv("QUOVA_DETACH_VOVIDAR") != nullptr || std::getenv("QUOVA_SCREENSHOT_VOVIDAR") != nullptr ||
           quova_app_views::rack_screenshot_scene().has_value() ||
           (screenshot && std::getenv("QUOVA_SCREENSHOT_BANK_SCENE") != nullptr);
}

void save_layout_unless_dev_forced(NativeApp& app) {
    if (layout_save_suppressed()) {
        return;
    }
    // A failed save is reported on stderr and otherwise ignored: the layout on screen stays as it
    // is, and the caller is not told.
    if (auto saved = panels::save_layout(app.view->tree, app.view->chrome); !saved) {
        std::fprintf(stderr, "quova: could not save panel layout: %s\n", saved.error().text.c_str());
    }
}

void open_link(const std::string& address) {
    if (address.empty()) {
        return;
    }
    // The address travels as one argument of its own, with no command line for a shell to split,
    // so characters such as & and ? reach xdg-open unchanged. The list must end in a null pointer.
    const char* argv[] = {"xdg-open", address.c_str(), nullptr};
    pid_t pid = 0;
    // `posix_spawnp` searches PATH and returns the error number instead of setting `errno`, which
    // is why `err` goes to `strerror`. Success means only that the process was started: its exit
    // status is not looked at later.
    int err = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ);
    if (err != 0) {
        std::fprintf(stderr, "quova: could not open %s: %s\n", address.c_str(), std::strerror(err));
        return;
    }
    // Reaped on a detached thread, so that no zombie is left and the UI thread never waits.
    quova_app_support::background_cleanup::detach("quova-open-link-reap", [pid] { waitpid(pid, nullptr, 0); });
}

namespace {

/// What of the application's other work an export must wait for.
quova_app_control::exporting::ExportGuards export_guards(NativeApp& app) {
    // A picture of what is busy at this moment. `start_export` takes a new one on each attempt, so
    // an export resumed after a wait is judged by the conditions of that time.
    quova_app_control::exporting::ExportGuards guards;
    guards.rack_routing_pending = app.managers->rack_edit.pending.has_value();
    guards.session_audio_loading = app.freeze->restore.is_pending();
    guards.freeze_running = app.freeze->control.slot.has_value() || app.freeze->control.batch.has_value();
    // An editor open or in transition on the controller, or holding a part as the plug-in work sees it.
    const auto& editor = app.managers->editor;
    guards.editor_session = !app.editors->idle() || (editor && (editor->held_part() || editor->held_rack()));
    if (app.effects) {
        // Filled in only when the effects block exists; otherwise the field keeps its default.
        guards.effect_render_refusal =
            quova_app_control_effects::effect_render_refusal(app.effects->runtime, effects_host(app));
    }
    return guards;
}

/// Starts an export, or lets it wait for the live effect states and start again from the same request.
void start_export(NativeApp& app, const quova_app_export::ExportRequest& request) {
    auto guards = export_guards(app);
    // Answers true when the export has to wait, which is any result other than Proceed. The
    // request is copied into both closures because the continuation may run in a later frame, when
    // the caller's reference is gone. It then enters `start_export` from the top, with new guards.
    guards.capture_effects_first = [&app, request] {
        return capture_effects_before(app, [request](NativeApp& later) { start_export(later, request); }) !=
               quova_app_control_effects::EffectGuard::Proceed;
    };
    quova_app_control::exporting::begin_export(*app.exports, *app.documents, *app.document_host, request,
                                               app.view->score_view.engraving_options(), guards,
                                               quova_app_control::exporting::Clock::now());
}

}  // namespace

namespace {

// Puts the panes back to their defaults. The chrome is replaced whole, so the assistant's detached
// flag returns to its default too. The left zone is matched last, because it depends on the tree
// and on the studio having been brought to the front.
void reset_layout(NativeApp& app) {
    auto& v = *app.view;
    v.tree = panels::default_tree();
    v.chrome = panels::PanelChrome{};
    panels::front_studio(v.tree);
    panels::sync_left_zone_to_view(v.tree, v.chrome, false);
}

// Kinds other than OpenPath are sent from here with an empty path.
void file_command(NativeApp& app, document::FileCommand::Kind kind, std::filesystem::path path = {}) {
    document::request_file_command(*app.documents, *app.document_host, document::FileCommand{kind, std::move(path)});
}

// Turns the command into the matching GUI event and leaves the editing to whichever window
// receives it. Paste carries the clipboard text with it, while Cut and Copy carry nothing. Without
// a main window the command is dropped.
void edit_command(NativeApp& app, quova_app_shell::EditCommand c) {
    if (!app.gpu) {
        return;
    }
    gui::Event event;
    switch (c) {
        case quova_app_shell::EditCommand::Cut:
            event = gui::event::Cut{};
            break;
        case quova_app_shell::EditCommand::Copy:
            event = gui::event::Copy{};
            break;
        case quova_app_shell::EditCommand::Paste: {
            // An empty paste when the clipboard holds no text.
            std::string text;
            if (app.loop->desktop) {
                text = app.loop->desktop->clipboard().text().value_or("");
            }
            event = gui::event::Paste{std::move(text)};
            break;
        }
    }
    // The detached assistant window takes the command while it has the keyboard focus.
    if (!queue_in_vovidar_window(app, event)) {
        // Moved only at this point, because the event is still needed when the assistant's window
        // has declined it.
        app.gpu->inject(std::move(event));
    }
}

// Runs the menu commands that carry no data of their own. Several only set an open flag and leave
// the rest to the window concerned.
void simple_command(NativeApp& app, menu::SimpleCommand c) {
    using menu::SimpleCommand;
    using Kind = document::FileCommand::Kind;
    switch (c) {
        case SimpleCommand::New:
            file_command(app, Kind::New);
            break;
        case SimpleCommand::Open:
            file_command(app, Kind::Open);
            break;
        case SimpleCommand::Save:
            file_command(app, Kind::Save);
            break;
        case SimpleCommand::SaveAs:
            file_command(app, Kind::SaveAs);
            break;
        case SimpleCommand::ClearRecent:
            file_command(app, Kind::ClearRecent);
            break;
        case SimpleCommand::Export:
            // Opens the export window only. The export itself starts when an `export_request`
            // reaches `apply_shell_action`.
            app.view->export_ui.open = true;
            break;
        case SimpleCommand::Cut:
            edit_command(app, quova_app_shell::EditCommand::Cut);
            break;
        case SimpleCommand::Copy:
            edit_command(app, quova_app_shell::EditCommand::Copy);
            break;
        case SimpleCommand::Paste:
            edit_command(app, quova_app_shell::EditCommand::Paste);
            break;
        case SimpleCommand::ResetLayout:
            reset_layout(app);
            break;
        case SimpleCommand::HelpDocs:
            // The help address is chosen by the language active at the moment of the click, so it
            // follows a language change without a restart.
            open_link(quova_app_views::menu_bar::help_address(quova_app_support::i18n::active_is_spanish()));
            break;
        case SimpleCommand::Website:
            open_link(quova_app_views::menu_bar::web_addresses().website);
            break;
        case SimpleCommand::Settings:
            reopen_settings(app);
            break;
        case SimpleCommand::AudioSettings:
            open_settings_page(app, quova_app_shell::SettingsPage::Audio);
            break;
        case SimpleCommand::About:
            app.settings->about_open = true;
            break;
        case SimpleCommand::ZoomIn:
            zoom_active_view(app, ZoomStep::In);
            break;
        case SimpleCommand::ZoomOut:
            zoom_active_view(app, ZoomStep::Out);
            break;
        case SimpleCommand::ActualSize:
            zoom_active_view(app, ZoomStep::Reset);
            break;
        case SimpleCommand::ToggleVovidarDetached:
            toggle_vovidar_detached(app);
            break;
        case SimpleCommand::Instruments:
            app.view->instruments.open = true;
            break;
        case SimpleCommand::Banks:
            app.view->instruments.banks.open_on(0);  // no bank named: the one last shown stays selected
            break;
        case SimpleCommand::CloseWindow:
            // The assistant's own window closes back into its pane; closing the main window ends the program.
            if (vovidar_window_focused(app)) {
                toggle_vovidar_detached(app);
            } else {
                document::request_quit(*app.documents, *app.document_host);
            }
            break;
        case SimpleCommand::Quit:
            // Quit ends the program from whichever window it is chosen in.
            document::request_quit(*app.documents, *app.document_host);
            break;
        default:
            // The document, audio, plug-in and settings commands arrive with their subsystems.
            break;
    }
}

}  // namespace

// Each kind of command has its own handler in the visitor, so a kind added to `MenuCommand`
// without one normally stops the build here. The repaint at the end is requested for every kind,
// which is why the handlers need not ask for their own.
void dispatch_menu_command(NativeApp& app, const menu::MenuCommand& command) {
    std::visit(base::overloaded{
                   [&](menu::SimpleCommand c) { simple_command(app, c); },
                   [&](const menu::OpenRecent& r) { file_command(app, document::FileCommand::Kind::OpenPath, r.path); },
                   [&](const menu::TogglePanel& t) {
                       // The assistant in its own window is shown by docking it back: it is one pane, never two.
                       if (t.pane == panels::PaneKind::Vovidar && app.view->chrome.vovidar_detached) {
                           dock_vovidar(app);
                       } else {
                           panels::apply_panel_command(app.view->tree, app.view->chrome, t.pane, std::nullopt);
                       }
                   },
                   [&](const menu::Theme& t) { apply_theme(app, t.palette); },
                   [&](const menu::Language& l) { apply_language(app, l.lang); },
               },
               command);
    request_redraw_all(app);
}

namespace {

// A return strip's edit: the rack in the shell keeps it, then the audio side hears it, or retries it in later
// frames while its command ring is full. The rack's carried and queued workers and its frozen audio follow the
// new mix too, so that a worker taken back or a freeze played later sounds as the strip shows.
void apply_rack_return_mix(NativeApp& app, const quova_app_shell::RackReturnMixEdit& edit) {
    const quova_app_shell::RackReturnMix mix{edit.gain, edit.pan, edit.mute, edit.solo};
    const auto previous = quova_app_shell::set_rack_return_mix(app.view->shell, edit.rack, edit.return_id, mix);
    // No previous mix means there was nothing to change, and an equal one means the edit repeats
    // what is already set. Either way nothing is sent to the audio side and nothing is rebound.
    if (!previous || *previous == mix) {
        return;
    }
    // Looked up after the edit, so that the rack already holds the new mix. The copy keeps the
    // rebinding below independent of the shell's own list.
    const auto* changed = quova_app_racks::rack_with_id(*app.view->shell.racks, edit.rack);
    const std::optional<quova_app_racks::InstrumentRack> rack =
        changed ? std::optional<quova_app_racks::InstrumentRack>(*changed) : std::nullopt;
    // Retries are kept only for returns the racks still have.
    app.playback->rack_return_mix_retry.retain_returns_of(*app.view->shell.racks);
    quova_app_playback::send_rack_return_mix(app.playback->rack_return_mix_retry, *app.audio,
                                             {edit.rack, edit.return_id, mix});
    // The mix has already been sent by now; a rack that was not found only skips the rebinding.
    if (rack) {
        if (app.managers) {
            (void)app.managers->racks.rebind_return_controls(*rack);
        }
        (void)app.freeze->racks.rebind_return_controls(*rack);
        quova_app_control_freeze::rebind_carried_return_mixes(app.freeze->control, *rack);
    }
    request_redraw_all(app);
}

}  // namespace

// Applies a source edit that had to wait, once playback has stopped, no rack routing change is
// pending and the retirement has room. When a condition fails nothing is touched, so the edit
// stays pending for a later call. For example, a pending edit during playback is passed over and
// goes through on the first call after the stop, if the other conditions hold.
void retry_waiting_source_edit(NativeApp& app) {
    auto& docs = *app.documents;
    auto& host = *app.document_host;
    const bool playing = app.view->shell.transport == quova_app_shell::Transport::Playing;
    const bool rack_edit_pending = app.managers && app.managers->rack_edit.pending.has_value();
    if (docs.apply_pending && !playing && !rack_edit_pending && document::retirement_admits(host)) {
        document::apply_source_edit(docs, host);
    }
}

// Owns its copy of the action, so taking a request with `std::exchange` both reads and clears it.
// Helpers further down that receive the whole action therefore no longer see the requests already
// taken. An edit left from earlier is retried before the new requests are read.
void apply_shell_action(NativeApp& app, quova_app_shell::NativeShellAction action) {
    auto& v = *app.view;
    auto& docs = *app.documents;
    auto& host = *app.document_host;
    // Read once on entry, so the source request below is judged by the transport as it stood
    // before this action changed anything.
    bool playing = v.shell.transport == quova_app_shell::Transport::Playing;
    retry_waiting_source_edit(app);
    document::surface_bank_notices(docs, v.shell);
    // The flag is cleared whether or not the edit is applied; during playback this step applies
    // nothing.
    if (std::exchange(action.apply_source_requested, false) && !playing) {
        document::apply_source_edit(docs, host);
    }
    if (auto c = std::exchange(action.edit_command, std::nullopt)) {
        edit_command(app, *c);
        request_redraw_all(app);
    }
    if (auto command = std::exchange(action.file_command, std::nullopt)) {
        document::request_file_command(docs, host, std::move(*command));
        request_redraw_all(app);
    }
    // Values 0 to 2 are cast straight to `GuardChoice`, so they depend on the order of its
    // enumerators. A larger value, such as 3, is skipped as no choice.
    if (action.guard_choice <= 2) {
        document::apply_guard_choice(docs, host, document::GuardChoice(action.guard_choice));
        request_redraw_all(app);
    }
    if (auto effect = std::exchange(action.effect_action, std::nullopt)) {
        apply_effect_action(app, std::move(*effect));
        request_redraw_all(app);
    }
    if (auto r = std::exchange(action.restore_history, std::nullopt)) {
        document::restore_history_revision(docs, host, *r);
    }
    if (auto r = std::exchange(action.copy_history_text, std::nullopt)) {
        document::copy_revision(docs, host, *r);
    }
    // A toggle and a collapse from the same frame go through one call and share one repaint.
    if (action.panel_toggle || action.panel_collapse) {
        panels::apply_panel_command(v.tree, v.chrome, action.panel_toggle, action.panel_collapse);
        request_redraw_all(app);
    }
    if (auto fraction = std::exchange(action.seek_fraction, std::nullopt)) {
        app.audio->seek_fraction(*fraction);
        ++v.shell.playhead_generation;
        // The remembered target is brought into range: 1.3 becomes 1.0, -0.2 becomes 0.0, and NaN
        // or infinity becomes 0.0. Finiteness is tested first because clamping a NaN would not
        // remove it.
        const double target = std::isfinite(*fraction) ? std::clamp(double(*fraction), 0.0, 1.0) : 0.0;
        // Records the deadline until which the seek may settle, the position expected and the view
        // taken from the shell after the seek was sent.
        app.loop->pending_seek = SeekSettle{Clock::now() + kSeekSettleTime, target, seeked_view(v.shell)};
        request_redraw_all(app);
    }
    if (std::exchange(action.all_notes_off, false)) {
        app.audio->stop();
    }
    if (action.zone_toggle) {
        panels::apply_zone_toggle(v.tree, v.chrome, *action.zone_toggle);
        request_redraw_all(app);
    }
    if (action.menu_command) {
        // An id that matches no menu command is ignored.
        if (auto command = menu::menu_command(*action.menu_command)) {
            dispatch_menu_command(app, *command);
        }
    }
    if (auto request = std::exchange(action.export_request, std::nullopt)) {
        start_export(app, *request);
        request_redraw_all(app);
    }
    // Handled before the freeze requests, so that a freeze asked for in the same action is not yet
    // running when the output change is checked against it.
    if (auto request = std::exchange(action.audio_output_request, std::nullopt)) {
        apply_audio_output(app, *request);
    }
    apply_freeze_requests(app, action);
    apply_settings_requests(app, action);
    // Preferences come before the plug-in requests, so that a request in the same action meets the
    // choices just made, such as a class switched off.
    apply_plugin_preference_requests(app, action);
    apply_plugin_requests(app, action);
    apply_preset_requests(app, action);
    // Program and channel edits go through the document controls rather than straight to the audio
    // side.
    if (auto e = std::exchange(action.gm_program_edit, std::nullopt)) {
        document::edit_lane_program(docs, host, e->first, e->second);
    }
    if (auto e = std::exchange(action.midi_channel_edit, std::nullopt)) {
        document::edit_lane_channel(docs, host, e->first, e->second);
    }
    if (auto edit = std::exchange(action.rack_return_mix, std::nullopt)) {
        apply_rack_return_mix(app, *edit);
    }
    if (std::exchange(action.toggle_vovidar_detached, false)) {
        toggle_vovidar_detached(app);
    }
    // The assistant's requests are moved out here, so nothing after this line may read
    // `action.vovidar`. The instrument requests are a separate member and remain intact.
    apply_assistant_requests(app, std::move(action.vovidar));
    apply_instrument_requests(app, action.instruments);
}

}  // namespace quova_app_frame
