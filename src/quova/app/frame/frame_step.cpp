#include "quova/app/frame/frame_step.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/number_text.h"
#include "quova/app/ai_pianist/installer.h"
#include "quova/app/control/document/documents.h"
#include "quova/app/control/document/edit.h"
#include "quova/app/control/document/file_commands.h"
#include "quova/app/control/document/open.h"
#include "quova/app/control/document/save.h"
#include "quova/app/control/export/begin_export.h"
#include "quova/app/editors/plugin_editor_controller.h"
#include "quova/app/frame/assistant_join.h"
#include "quova/app/frame/audio_managers.h"
#include "quova/app/frame/editor_voice.h"
#include "quova/app/frame/effects_steps.h"
#include "quova/app/frame/event_loop.h"
#include "quova/app/frame/first_page_hold.h"
#include "quova/app/frame/freeze_state.h"
#include "quova/app/frame/freeze_steps.h"
#include "quova/app/frame/gpu_state.h"
#include "quova/app/frame/instruments_windows.h"
#include "quova/app/frame/mixer_inputs.h"
#include "quova/app/frame/playback_steps.h"
#include "quova/app/frame/plugin_editors.h"
#include "quova/app/frame/plugin_work.h"
#include "quova/app/frame/preset_loads.h"
#include "quova/app/frame/preset_screenshot.h"
#include "quova/app/frame/settings_commands.h"
#include "quova/app/frame/settings_state.h"
#include "quova/app/frame/status_note.h"
#include "quova/app/frame/studio_rail.h"
#include "quova/app/frame/studio_strips.h"
#include "quova/app/frame/support_state.h"
#include "quova/app/frame/view_commands.h"
#include "quova/app/frame/view_state.h"
#include "quova/app/freeze/job/pending_freeze.h"
#include "quova/app/playback/playback_refresh.h"
#include "quova/app/racks/shared_output.h"
#include "quova/app/shell/audio_view.h"
#include "quova/app/shell/play_request.h"
#include "quova/app/shell/track_controls.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/palettes.h"
#include "quova/app/views/audition/audition_window.h"
#include "quova/app/views/effects/effects_window.h"
#include "quova/app/views/export_dialog.h"
#include "quova/app/views/mixer/mixer_pane.h"
#include "quova/app/views/page/engrave_view.h"
#include "quova/app/views/page/inspector.h"
#include "quova/app/views/page/page_canvas.h"
#include "quova/app/views/perform/perform_pane.h"
#include "quova/app/views/plugin_editor_error.h"
#include "quova/app/views/settings/about_modal.h"
#include "quova/app/views/settings/addons_page.h"
#include "quova/app/views/settings/audio_page.h"
#include "quova/app/views/settings/general_page.h"
#include "quova/app/views/settings/plugin_manager_window.h"
#include "quova/app/views/settings/vovidar_settings_page.h"
#include "quova/app/views/shell_window.h"
#include "quova/app/views/source/source_pane.h"
#include "quova/app/views/studio/strip_requests.h"
#include "quova/app/views/studio/studio_canvas.h"
#include "quova/app/views/studio/studio_lanes.h"
#include "quova/app/views/unsaved_guard.h"

namespace quova_app_frame {

namespace menu = quova_app_shell::menu;
namespace panels = quova_app_shell::panels;
namespace views = quova_app_views;
namespace document = quova_app_control::document;
namespace i18n = quova_app_support::i18n;

namespace {

/// A gap between frames longer than this is reported under QUOVA_DEBUG_REBUILD.
constexpr std::chrono::milliseconds kReportedFrameGap{200};

// The score page's step of the frame: the view engraves what the session holds, the shell's page number is
// lowered to the last page, and the canvas gets the view's snapshot.
// While playing, the page turns to where the music is, unless the user moved the page by hand.
void follow_playback(quova_app_shell::ShellState& shell, const quova_app_views_page::EngraveView& engrave,
                     std::uint64_t source_id, const quova_render::EngravingOptions& options) {
    if (shell.transport != quova_app_shell::Transport::Playing || shell.page_user_scrolled) {
        return;
    }
    const auto& shown = engrave.shown();
    if (!shown || shown->source_id != source_id || shown->revision != shell.musicxml_revision ||
        shown->options != options) {
        return;
    }
    const auto page = quova_render::playback_page(engrave.page_anchors(), shell.playhead_beats);
    if (page && *page + 1 != shell.current_page) {
        quova_app_shell::set_current_page(shell, *page + 1);
        shell.page_pan_x = 0;
        shell.page_pan_y = 0;
    }
}

// The page renderer is chosen once, when the window's GL context is first at hand.
std::unique_ptr<quova_app_views_page::EngraveView> make_engrave_view() {
    using quova_app_views_page::ScoreRendererPreference;
    const char* value = std::getenv("QUOVA_SCORE_RENDERER");
    const auto choice = quova_app_views_page::parse_score_renderer_preference(
        value ? std::optional<std::string_view>(value) : std::nullopt);
    if (choice.warning) {
        std::fprintf(stderr, "quova: %s\n", choice.warning->c_str());
    }
    const bool supported = quova_app_views_page::score_gpu_supported();
    if (choice.preference == ScoreRendererPreference::Gpu && !supported) {
        std::fputs("quova: stavel GPU support is unavailable for this build/device; using CPU page rendering\n",
                   stderr);
    }
    const bool use_gpu = choice.preference != ScoreRendererPreference::Cpu && supported;
    auto view = quova_app_views_page::EngraveView::with_backend(use_gpu);
    std::fprintf(stderr, "quova: stavel page renderer=%s\n", view->uses_gpu() ? "gpu" : "cpu");
    return view;
}

quova_app_views_page::PageCanvasState engrave_page(NativeApp& app, gui::Context& ctx) {
    auto& view = *app.view;
    if (!view.engrave) {
        view.engrave = make_engrave_view();
    }
    auto& engrave = *view.engrave;
    auto& shell = view.shell;
    const auto options = view.score_view.engraving_options();
    const std::uint64_t source_id = app.documents->document_generation;
    const bool playing = shell.transport == quova_app_shell::Transport::Playing;
    follow_playback(shell, engrave, source_id, options);
    auto text = shell.musicxml_text && !shell.musicxml_text->empty() ? shell.musicxml_text : nullptr;
    engrave.update(ctx, std::move(text), source_id, shell.musicxml_revision, options, shell.current_page);
    if (engrave.page_count() != 0 && engrave.page_count() < shell.current_page) {
        const auto page = std::max<std::uint32_t>(std::min(engrave.page_count(), engrave.page_number()), 1);
        quova_app_shell::set_current_page(shell, page);
    }
    engrave.finish_gpu_upload(ctx, app.gpu->gl_renderer());
    quova_app_views_page::PageCanvasState state;
    const bool page_view = shell.center_view == quova_app_shell::panels::CenterView::Page;
    if (page_view && !engrave.page_error() && !engrave.in_flight() && (playing || shell.reveal_cursor_once)) {
        state.cursor = engrave.playback_cursor(shell.playhead_beats);
    }
    state.texture = engrave.texture();
    state.aspect = engrave.aspect();
    state.page_count = engrave.page_count();
    state.page_number = engrave.page_number();
    state.in_flight = engrave.in_flight();
    state.previous_score = engrave.shown() && engrave.shown()->source_id != source_id;
    state.refusal = app.documents->open_refusal;
    state.has_error = engrave.page_error().has_value();
    state.fit = view.score_view.fit;
    state.manual_zoom = view.page_zoom;
    return state;
}

void mark_lane_view_stale_if_outdated(NativeApp& app) {
    quova_app_views_studio::mark_lane_view_stale_if_outdated(app.view->studio);
}

void maybe_request_lane_strips_for_zoom(NativeApp& app, gui::Context& ctx) {
    request_lane_strips(app, [handle = ctx.repaint_handle()] { handle.request_repaint(); });
}

void receive_lane_strips(NativeApp& app, gui::Context& ctx) {
    if (quova_app_views_studio::receive_lane_strips(app.view->studio, app.view->shell, ctx)) {
        app.loop->redraw_requested = true;
    }
}

// The settings pages after the shell, in their order, and About; only one page is open at a time.
quova_app_views_settings::RunningAudio running_audio(NativeApp& app) {
    quova_app_views_settings::RunningAudio running;
    auto* coordinator = dynamic_cast<quova_app_playback::AppAudio*>(app.audio.get());
    if (!coordinator || !coordinator->backend()) {
        return running;
    }
    const auto& backend = *coordinator->backend();
    running.output = quova_app_views_settings::ActiveOutput{backend.config().device_name, backend.config().sample_rate,
                                                            backend.config().channels};
    running.callback_frames = backend.output_block_frames();
    running.alignment_frames = backend.peer_delay_frames();
    return running;
}

void draw_settings_windows(NativeApp& app, gui::Context& ctx, quova_app_shell::NativeShellAction& action) {
    auto& s = *app.settings;
    s.audio.frozen_part_count = quova_app_shell::frozen_parts(app.view->shell).size();
    quova_app_views_settings::audio_settings_window(ctx, s.audio, running_audio(app), action);
    quova_app_views_settings::about_modal(ctx, s.about_open);
    quova_app_views_settings::general_settings_window(ctx, s.general_open, action);
    quova_app_views_settings::addons_settings_window(ctx, s.addons, quova_app_ai_pianist::Installer::shared(), action);
    quova_app_views_settings::plugin_manager_window(
        ctx, s.plugins, {s.plugin_preferences, app.managers->catalog, s.plugins.scanning}, action);
    follow_assistant_settings(app);
    quova_app_views_settings::vovidar_settings_window(ctx, s.vovidar, action);
}

// The Effects window reads the effects the last scan found and the scan's progress from the Plug-ins page.
void draw_effects_window(NativeApp& app, gui::Context& ctx, quova_app_shell::NativeShellAction& action) {
    const auto& plugins = app.settings->plugins;
    quova_app_views_effects::EffectCatalogView catalog{plugins.effects, plugins.scanning, plugins.scan_stopped,
                                                       std::nullopt};
    if (plugins.probing) {
        catalog.progress =
            quova_app_views_effects::EffectCatalogView::Progress{plugins.probing->index, plugins.probing->total};
    }
    quova_app_views_effects::effects_window(ctx, app.view->shell, catalog, app.settings->plugin_preferences, action);
}

// ---- the steps before the pass

// A rack routing change holds the document's opens, requests and quit check back until its workers are
// released and the change is applied.
bool rack_edit_pending(const NativeApp& app) {
    return app.managers && app.managers->rack_edit.pending.has_value();
}

// The source pane is filled again from the session once the old text may leave.
void sync_source_if_asked(NativeApp& app) {
    document::retry_source_sync(*app.documents, *app.document_host);
}

// A load that waited for the retirement service, the session open job and a queued open request.
void tick_session_open(NativeApp& app) {
    if (rack_edit_pending(app)) {
        return;
    }
    document::poll_session_open(*app.documents, *app.document_host);
}

void tick_part_controls(NativeApp& app) {
    auto host = refresh_host(app);
    quova_app_playback::tick_part_controls(*app.playback, host);
}

// The assistant's apply or rollback and a history restore that had to wait (for the audio side, the retirement
// service, or playback to stop) are tried again, and a quit asked for during a rack routing change starts now
// that it is done.
void tick_document_requests(NativeApp& app) {
    if (rack_edit_pending(app)) {
        return;
    }
    retry_assistant_source_decision(app);
    auto& docs = *app.documents;
    if (docs.pending_restore && app.view->shell.transport != quova_app_shell::Transport::Playing) {
        auto request = *docs.pending_restore;
        document::restore_history_revision(docs, *app.document_host, request);
    }
    if (std::exchange(docs.quit_deferred, false)) {
        document::request_quit(docs, *app.document_host);
    }
}

void tick_save(NativeApp& app) {
    document::poll_session_save(*app.documents, *app.document_host);
}

void tick_quit_preflight(NativeApp& app) {
    if (!rack_edit_pending(app) && app.documents->quit_state != document::QuitState::Idle) {
        document::apply_quit_preflight(*app.documents, *app.document_host,
                                       document::tick_quit_preflight(*app.documents, *app.document_host));
    }
}

void tick_export(NativeApp& app) {
    quova_app_control::exporting::poll_export(*app.exports, *app.document_host,
                                              quova_app_control::exporting::Clock::now());
}

// A seek keeps frames coming until the engine plays where it went; the view it was made in then settles there.
void tick_seek_settle(NativeApp& app, Clock::time_point now) {
    auto& seek = app.loop->pending_seek;
    if (!seek) {
        return;
    }
    auto& shell = app.view->shell;
    switch (
        seek_progress(*seek, seeked_view(shell), app.audio->position_fraction(), app.audio->duration_samples(), now)) {
        case SeekProgress::Waiting:
            return;
        case SeekProgress::Arrived:
            settle_seeked_view(shell, seek->view.center);
            break;
        case SeekProgress::GivenUp:
            break;
    }
    seek.reset();
}

// A Play that waited for the score's sound starts once the sound is in, or the status bar says why it cannot.
void start_waiting_play(NativeApp& app) {
    const auto waited = quova_app_shell::start_waiting_play(app.view->shell, *app.audio);
    if (waited == quova_app_shell::WaitingPlay::None) {
        return;
    }
    if (waited == quova_app_shell::WaitingPlay::CannotStart) {
        app.view->transient_note = std::pair{i18n::tr_fmt("Playback could not start: {}", {app.audio->status_label()}),
                                             std::chrono::steady_clock::now()};
    }
    request_redraw_all(app);
}

// Playback that stopped at the end of the music is shown stopped in both windows.
void tick_playback_cursor(NativeApp& app) {
    auto host = refresh_host(app);
    const auto stops = app.view->shell.natural_end_stop;
    quova_app_playback::tick_playback_cursor(*app.playback, host);
    start_waiting_play(app);
    if (app.view->shell.natural_end_stop != stops) {
        request_redraw_all(app);
    }
    tick_seek_settle(app, Clock::now());
}

void tick_stream_health(NativeApp& app) {
    auto host = refresh_host(app);
    const auto before = app.playback->recovery.state();
    quova_app_playback::tick_stream_recovery(*app.playback, host);
    if (app.playback->recovery.state() != before) {
        request_redraw_all(app);
    }
}

// ---- the inputs of the pass

std::optional<TimedNote> latest_transient(NativeApp& app) {
    std::optional<TimedNote> note;
    if (const auto& t = app.view->transient_note) {
        note = TimedNote{t->first, t->second};
    }
    // A finished export's note is a transient note of its own; the later of the two speaks.
    if (const auto& e = app.exports->note; e && !app.exports->pending && (!note || e->at > note->at)) {
        note = TimedNote{e->text, e->at, e->failed};
    }
    return note;
}

// The file notice with the moment it first showed. Many commands set it and none says when, so the status bar,
// which reads it on every frame, notes when its text changed or it was told again: that is when the musician could
// first read it.
std::optional<TimedNote> shown_file_notice(NativeApp& app, Clock::time_point now) {
    auto& shown = app.view->file_notice_shown;
    const auto& notice = app.documents->file_notice;
    if (!notice || notice->empty()) {
        shown.reset();
        return std::nullopt;
    }
    const std::uint64_t told = app.documents->file_notice_told;
    if (!shown || shown->text != *notice || shown->told != told) {
        shown = ShownFileNotice{*notice, told, now};
    }
    return TimedNote{shown->text, shown->since};
}

// The work under way, the first that speaks: the plug-in render of an export, the plug-in editor, a rack's or a
// part's own worker, the freeze; a running export that says nothing of its own keeps the note it started with.
std::optional<std::string> phase_text(NativeApp& app, Clock::time_point now) {
    const auto& exporting = app.exports->pending;
    if (exporting) {
        if (auto text = exporting->phase_status_text(now)) {
            return text;
        }
    }
    if (auto text = app.editors->phase_status_text(now)) {
        return text;
    }
    if (app.managers) {
        if (auto text = plugin_worker_phase_text(*app.managers, now)) {
            return text;
        }
    }
    if (app.freeze) {
        if (auto text = quova_app_freeze_job::freeze_phase_status_text(app.freeze->control.slot, now)) {
            return text;
        }
    }
    if (exporting && app.exports->note) {
        return app.exports->note->text;
    }
    if (app.view->shell.play_when_ready) {
        return std::string(i18n::tr("Playback starts when the sound is ready…"));
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> status_note(NativeApp& app) {
    using State = quova_app_playback::StreamRecovery::State;
    StatusNoteInputs in;
    in.now = Clock::now();
    in.phase_text = phase_text(app, in.now);
    in.editor_waits_for_voice = app.managers && app.managers->editor_voice.has_value();
    in.lane_strip_message = app.view->studio.requests.lane_error;
    in.transient = latest_transient(app);
    const auto& recovery = app.playback->recovery;
    if (recovery.state() != State::Idle) {
        if (auto message = recovery.status()) {
            in.recovery_message = std::string(i18n::tr(*message));
        }
    }
    in.second_notice = shown_file_notice(app, in.now);
    // The keyring's note stands for the whole run where there is no keyring: it yields to everything else, so
    // that neither a lost device nor an export's outcome is told in silence.
    in.standing_notice = assistant_key_note(app);
    in.recovery_gave_up = recovery.state() == State::GaveUp;
    return compose_status_note(in);
}

namespace {

void update_menu_state(NativeApp& app, const std::string& title, bool dirty) {
    auto& v = *app.view;
    if (!v.menu) {
        return;
    }
    v.recent_files.clear();
    for (const auto& p : app.documents->recent.paths) {
        v.recent_files.push_back(p.string());
    }
    auto visibility = panels::panel_visibility(v.tree);
    if (v.chrome.vovidar_detached) {
        visibility.vovidar = true;
    }
    auto state = menu::menu_state(title, dirty, visibility, v.chrome.vovidar_detached, v.recent_files,
                                  app.documents->guarded.has_value(), quova_app_support::theme::active_index(),
                                  i18n::active_is_spanish());
    if (!v.menu->applied || *v.menu->applied != state) {
        views::menu_bar::apply_menu_state(*v.menu, state);
    }
}

// Only a transient note and the stream recovery's messages go away by themselves, so only they need a frame
// when they expire; a file notice or the recovery's given-up message stands, and an idle window draws nothing.
bool note_expires(NativeApp& app, Clock::time_point now) {
    using State = quova_app_playback::StreamRecovery::State;
    const auto state = app.playback->recovery.state();
    if (state == State::GaveUp) {
        return false;
    }
    if (state != State::Idle) {
        return true;
    }
    const auto transient = latest_transient(app);
    return transient && now - transient->at < kTransientNoteLife;
}

/// What the pass draws from besides the shell and the tree.
struct PassInputs {
    views::DocumentInfo document;
    views::status_bar::StatusBarModel status;
};

/// The part a retired worker played: a dedicated voice's own, a rack's lowest member.
std::size_t reported_part(const quova_app_shell::ShellState& shell,
                          const quova_app_racks_voices::WorkerOwnerKey& owner) {
    if (const auto* dedicated = std::get_if<quova_app_racks_voices::DedicatedPart>(&owner)) {
        return dedicated->part;
    }
    const auto rack_id = std::get<quova_app_racks_voices::RackOwner>(owner).rack;
    std::size_t part = 0;
    if (const auto* rack = quova_app_racks::rack_with_id(*shell.racks, rack_id); rack && !rack->members.empty()) {
        part = rack->members.front().part_index;
        for (const auto& member : rack->members) {
            part = std::min(part, member.part_index);
        }
    }
    return part;
}

std::shared_ptr<const views::status_bar::VoiceTelemetry> voice_telemetry_view(
    const quova_app_shell::ShellState& shell, const quova_app_racks_voices::VoiceTelemetrySnapshot& snapshot) {
    auto view = std::make_shared<views::status_bar::VoiceTelemetry>();
    view->opening = snapshot.opening;
    view->installed = snapshot.live;
    view->retiring = snapshot.pending_teardowns;
    view->over_budget = snapshot.over_budget;
    view->omitted_reports = snapshot.dropped_retirements;
    for (const auto& retired : snapshot.retirements) {
        // The retirement report counts no missed or late reads.
        view->reports.push_back({std::nullopt, std::nullopt, retired.report.worker, reported_part(shell, retired.owner),
                                 std::uint8_t(retired.report.faulted), std::uint8_t(retired.report.finish_succeeded)});
    }
    return view;
}

// What the status bar tells of the output and of the work in progress.
void status_facts(NativeApp& app, views::status_bar::StatusBarModel& status) {
    if (const auto* coordinator = dynamic_cast<const quova_app_playback::AppAudio*>(app.audio.get());
        coordinator && coordinator->backend()) {
        const auto& backend = *coordinator->backend();
        status.sample_rate = backend.config().sample_rate;
        status.alignment_latency_frames = backend.peer_delay_frames();
        status.output_config = std::make_shared<const quova_audio::backend::NegotiatedOutputConfig>(backend.config());
    }
    if (app.managers) {
        status.audio_telemetry = app.managers->audio_telemetry;
        if (app.managers->voice_telemetry) {
            status.voice_telemetry = voice_telemetry_view(app.view->shell, *app.managers->voice_telemetry);
        }
        status.live_capacity = app.managers->admission.answer;
    }
    status.opening = document::open_in_progress(*app.documents);
    status.engraving = app.view->engrave && app.view->engrave->in_flight();
    status.rendering_audio = app.playback->pending_refresh.has_value();
    status.exporting = app.exports->pending.has_value();
    status.note_is_standing = !note_expires(app, Clock::now());
}

PassInputs gather_pass_inputs(NativeApp& app) {
    app.view->shell.freeze_lock = running_rack_freeze(app);
    PassInputs in;
    in.document.title = app.documents->document.display_title();
    in.document.edited = document::document_dirty_now(*app.documents, *app.document_host);
    in.document.guard_open = app.documents->guarded.has_value();
    in.status.note = status_note(app);
    in.status.show_fps = app.view->show_fps;
    status_facts(app, in.status);
    update_menu_state(app, in.document.title, in.document.edited);
    return in;
}

// ---- the pass

/// The instrument audition while an editor is open; for documentation screenshots its fixed view.
std::optional<views::audition::AuditionUiView> audition_view(const NativeApp& app) {
    if (auto view = app.editors->audition_ui_view(app.view->shell)) {
        return view;
    }
    if (std::getenv("QUOVA_SCREENSHOT") != nullptr && std::getenv("QUOVA_SCREENSHOT_PLUGIN_AUDITION") != nullptr) {
        return views::audition::screenshot_audition_ui_view();
    }
    return std::nullopt;
}

/// The preset browser, every frame: it polls its scan and the instrument's factory presets even while closed.
void draw_preset_browser(NativeApp& app, gui::Context& ctx, quova_app_views_presets::PresetBrowserRequests& out) {
    const quova_app_views_presets::SoundLabelInputs sound{{}, app.managers ? &app.managers->catalog : nullptr};
    quova_app_views_presets::preset_browser_window(ctx, app.presets->browser, app.view->shell, sound,
                                                   app.editors->held_part(), out);
}

bool capture_ready(NativeApp& app, const quova_app_views_page::PageCanvasState& page) {
    const auto& shell = app.view->shell;
    CaptureReadiness r;
    r.page_in_flight = page.in_flight;
    const bool has_score = shell.musicxml_text && !shell.musicxml_text->empty();
    r.page_pending = has_score && page.page_count == 0 && !page.has_error;
    r.wait_for_lanes = std::getenv("QUOVA_SCREENSHOT_WAIT_FOR_LANES") != nullptr;
    r.studio_lanes_due = studio_lanes_due(app);
    r.lanes_installed = lanes_show_the_view(app);
    return screenshot_frame_ready(r);
}

quova_app_shell::NativeShellAction run_gui_pass(NativeApp& app, PassInputs& in) {
    quova_app_shell::NativeShellAction action;
    auto& gpu = *app.gpu;
    const auto page_canvas = engrave_page(app, gpu.ctx());
    receive_lane_strips(app, gpu.ctx());
    views::ShellFrame frame{app.view->shell,
                            *app.audio,
                            app.view->tree,
                            app.view->chrome,
                            std::move(in.status),
                            in.document,
                            app.view->menu ? &*app.view->menu : nullptr,
                            app.view->chrome.vovidar_detached,
                            {},
                            action};
    frame.content = [&app, &action, &page_canvas](gui::Ui& ui, views::PaneKind pane) {
        if (pane == views::PaneKind::Vovidar) {
            draw_assistant_pane(app, ui, action);
        }
        if (pane == views::PaneKind::Source) {
            quova_app_views_source::source_pane_ui(ui, app.view->shell, action, app.view->source_reveal);
        }
        if (pane == views::PaneKind::ScorePage) {
            quova_app_views_page::draw_page_canvas(ui, app.view->shell, page_canvas, app.view->source_reveal);
        }
        if (pane == views::PaneKind::DawTimeline) {
            const auto& lanes = app.view->studio.installed;
            const auto& notice = app.view->studio.requests.lane_error;
            quova_app_views_studio::draw_studio_canvas(
                ui, app.view->shell, *app.audio, lanes ? &*lanes : nullptr,
                notice ? std::optional<std::string_view>(*notice) : std::nullopt,
                app.view->shell.musicxml_text && !app.view->shell.musicxml_text->empty(),
                app.documents->open_refusal ? std::optional<std::string_view>(*app.documents->open_refusal)
                                            : std::nullopt);
        }
        if (pane == views::PaneKind::Mixer) {
            quova_app_views_mixer::mixer_pane_ui(ui, app.view->shell, *app.audio, mixer_freeze_view(app),
                                                 mixer_sound_context(app), action);
        }
        if (pane == views::PaneKind::Perform) {
            quova_app_views_perform::perform_pane_ui(ui, app.view->shell, action);
        }
        if (pane == views::PaneKind::Parts) {
            draw_parts_pane(app, ui, action);
        }
        if (pane == views::PaneKind::Inspector &&
            quova_app_views_page::inspector_pane_ui(ui, app.view->score_view, app.view->shell, action,
                                                    page_canvas.page_count)) {
            action.save_score_view = true;
        }
    };
    views::audition::AuditionOutput audition;
    quova_app_views_presets::PresetBrowserRequests preset_requests;
    auto shot = gpu.render(
        [&](gui::Context& ctx) {
            if (app.view->menu) {
                if (auto id = views::menu_bar::take_shortcut(ctx.input_mut(), *app.view->menu)) {
                    action.menu_command = *id;
                }
            }
            views::draw_native_shell(ctx, frame);
            draw_instruments_windows(app, ctx, action);
            // The dialog tells that a bank with one shared main output exports as a single stem.
            app.view->export_ui.shared_output_banks = quova_app_racks::shared_output_bank_count(*app.view->shell.racks);
            views::export_dialog_window(ctx, app.view->export_ui, action);
            // The error notice is placed first: the audition window of the same corner stands above it.
            std::optional<gui::Rect> editor_error;
            if (const auto& error = app.editors->error) {
                editor_error = views::plugin_editor_error_window(ctx, *error, action);
            }
            views::audition::audition_window(ctx, audition_view(app), audition, editor_error);
            draw_effects_window(app, ctx, action);
            draw_preset_browser(app, ctx, preset_requests);
            draw_settings_windows(app, ctx, action);
            if (in.document.guard_open) {
                views::unsaved_guard_modal(ctx, in.document.title, action);
            }
        },
        capture_ready(app, page_canvas));
    ++app.loop->frames_drawn;
    app.editors->apply_audition_output(audition);
    apply_preset_browser_requests(app, preset_requests);
    if (shot) {
        // The screenshot run ends here; a frame that could not be written fails the run.
        std::fflush(stderr);
        std::_Exit(shot->written ? 0 : 1);
    }
    if (gpu.redraw_now) {
        app.loop->redraw_requested = true;
    }
    return action;
}

// ---- after the pass

void save_score_view_if_asked(NativeApp& app, const quova_app_shell::NativeShellAction& action) {
    if (!action.save_score_view) {
        return;
    }
    if (const auto path = quova_app_views_page::score_view_settings_path()) {
        app.view->score_view.save_to(*path);
    }
    app.loop->redraw_requested = true;
}

void open_link_if_asked(NativeApp& app) {
    if (auto url = std::exchange(app.gpu->opened_url, std::nullopt)) {
        open_link(*url);
    }
}

void sync_transport_controls(NativeApp& app) {
    auto host = refresh_host(app);
    quova_app_playback::sync_transport_controls(*app.playback, host);
}

// The dialog's drafts it let go of, the scans the pages that list plug-ins ask for, the lanes the view needs
// now, then the panes' requests and the transport's controls as they left them.
void after_the_pass(NativeApp& app, quova_app_shell::NativeShellAction action) {
    if (app.managers) {
        quova_app_control_plugins::retire_instruments_rack_drafts(app.managers->rack_edit);
    }
    tick_instrument_dialog_scan(app);
    mark_lane_view_stale_if_outdated(app);
    maybe_request_lane_strips_for_zoom(app, app.gpu->ctx());
    open_link_if_asked(app);
    save_score_view_if_asked(app, action);
    apply_shell_action(app, std::move(action));
    sync_transport_controls(app);
}

}  // namespace

std::optional<std::uint64_t> parse_debug_millis(std::string_view text) {
    return base::parse_integer<std::uint64_t>(text);
}

void frame_timing(NativeApp& app, Clock::time_point now) {
    auto& loop = *app.loop;
    if (std::getenv("QUOVA_DEBUG_REBUILD") && loop.last_frame) {
        const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(now - *loop.last_frame);
        if (gap > kReportedFrameGap) {
            std::fprintf(stderr, "FRAME dbg: %lldms gap between frames\n", static_cast<long long>(gap.count()));
        }
    }
    loop.last_frame = now;
    auto& shell = app.view->shell;
    const char* toggle = std::getenv("QUOVA_DEBUG_TOGGLE_REVERB_AFTER_MS");
    if (!toggle || shell.reverb) {
        return;
    }
    const auto after = parse_debug_millis(toggle);
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now - app.constructed_at).count();
    if (after && since >= 0 && std::uint64_t(since) > *after) {
        std::fputs("REBUILD dbg: env toggling reverb ON\n", stderr);
        shell.reverb = true;
        shell.changed = true;
    }
}

void poll_document_jobs(NativeApp& app) {
    tick_session_open(app);
    retry_waiting_source_edit(app);
    tick_document_requests(app);
    tick_save(app);
    tick_quit_preflight(app);
    tick_export(app);
}

void tick_audio(NativeApp& app) {
    tick_editor_hold(app);
    tick_playback(app);
    refresh_voice_admission(app);
    tick_preset_screenshot(app);
    tick_preset_loads(app);
    tick_audio_managers(app);
    tick_part_controls(app);
    tick_rack_edit(app);
    tick_wiring(app);
    apply_catalog_updates(app);
    tick_editor_voice_wait(app);
    tick_instrument_scan(app);
}

void frame_step(NativeApp& app) {
    app.loop->redraw_requested = false;
    app.support->retirement->poll();
    drain_vovidar_events(app);
    sync_source_if_asked(app);
    frame_timing(app, Clock::now());
    tick_editor_hold(app);
    tick_session_open(app);
    install_pending_rack_scene(app);
    tick_freeze_restore(app);
    if (!hold_playback_for_first_page(app)) {
        tick_playback(app);
    }
    tick_effect_operations(app);
    refresh_voice_admission(app);
    tick_preset_screenshot(app);
    tick_preset_loads(app);
    tick_audio_managers(app);
    tick_part_controls(app);
    tick_rack_edit(app);
    tick_wiring(app);
    tick_document_requests(app);
    apply_catalog_updates(app);
    tick_editor_voice_wait(app);
    tick_instrument_scan(app);
    tick_save(app);
    tick_quit_preflight(app);
    tick_export(app);
    tick_freeze_jobs(app);
    tick_playback_cursor(app);
    tick_stream_health(app);
    tick_telemetry(app, Clock::now());
    auto inputs = gather_pass_inputs(app);
    auto action = run_gui_pass(app, inputs);
    after_the_pass(app, std::move(action));
}

}  // namespace quova_app_frame
