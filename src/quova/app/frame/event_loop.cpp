#include "quova/app/frame/event_loop.h"

#include "quova/app/views/page/engrave_view.h"
#include "quova/app/views/page/inspector.h"
#include "quova/app/views/page/page_canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/overloaded.h"
#include "quova/app/control/document/documents.h"
#include "quova/app/control/document/edit.h"
#include "quova/app/control/document/file_commands.h"
#include "quova/app/control/document/open.h"
#include "quova/app/control/document/save.h"
#include "quova/app/control/export/begin_export.h"
#include "quova/app/frame/frame_pacer.h"
#include "quova/app/frame/gpu_state.h"
#include "quova/app/frame/settings_state.h"
#include "quova/app/frame/support_state.h"
#include "quova/app/frame/view_commands.h"
#include "quova/app/frame/view_state.h"
#include "quova/app/frame/wait_step.h"
#include "quova/app/playback/playback_refresh.h"
#include "quova/app/shell/audio_view.h"
#include "quova/app/shell/track_controls.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/palettes.h"
#include "quova/app/support/source_retirement.h"
#include "quova/app/views/export_dialog.h"
#include "quova/app/views/page/engrave_view.h"
#include "quova/app/views/page/page_canvas.h"
#include "quova/app/views/settings/about_modal.h"
#include "quova/app/views/settings/addons_page.h"
#include "quova/app/views/settings/audio_page.h"
#include "quova/app/views/settings/general_page.h"
#include "quova/app/views/shell_window.h"
#include "quova/app/views/source/source_pane.h"
#include "quova/app/views/unsaved_guard.h"

namespace quova_app_frame {

namespace menu = quova_app_shell::menu;
namespace panels = quova_app_shell::panels;
namespace views = quova_app_views;
namespace document = quova_app_control::document;

namespace {

std::optional<float> parse_float(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    if (s.empty())
        return std::nullopt;
    std::string text(s);
    char* end = nullptr;
    float v = std::strtof(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

}  // namespace

WindowSize parse_window_size(std::string_view s) {
    auto at = s.find_first_of("xX");
    if (at == std::string_view::npos)
        return {};
    auto w = parse_float(s.substr(0, at));
    auto h = parse_float(s.substr(at + 1));
    if (!w || !h)
        return {};
    return {*w, *h};
}

void request_redraw(NativeApp& app) {
    if (app.gpu)
        app.loop->redraw_requested = true;
}

void resumed(NativeApp& app) {
    if (app.gpu)
        return;
    const char* size_text = std::getenv("QUOVA_WINDOW_SIZE");
    WindowSize size = size_text ? parse_window_size(size_text) : WindowSize{};
    platform::WindowOptions o;
    o.title = "quova";
    o.width = int(std::lround(size.width));
    o.height = int(std::lround(size.height));
    o.min_width = 980;
    o.min_height = 620;
    auto window = app.loop->desktop->open_window(o);
    if (!window) {
        std::string text = "quova: failed to create window: " + window.error().text;
        std::fprintf(stderr, "%s\n", text.c_str());
        app.loop->failure = text;
        app.loop->exit_requested = true;
        return;
    }
    auto gpu = GpuState::create(*app.loop->desktop, std::move(*window));
    if (!gpu) {
        std::string text = "quova: failed to initialize GPU: " + gpu.error().text;
        std::fprintf(stderr, "%s\n", text.c_str());
        app.loop->failure = text;
        app.loop->exit_requested = true;
        return;
    }
    app.gpu = std::move(*gpu);
    app.gpu->window().set_title(
        quova_app_support::i18n::tr_fmt("quova — {}", {app.documents->document.display_title()}));

    // The tick timer stands for the display link: each tick posts a frame tick through its own proxy copy.
    app.pacer = std::make_unique<FramePacer>();
    app.pacer->interval = monitor_interval(app.gpu->window());
    std::optional<EventProxy> tick_proxy = app.loop->proxy;
    app.pacer->display_link = std::make_unique<DisplayLink>([tick_proxy] {
        if (tick_proxy)
            tick_proxy->send(menu::TickEvent{});
    });
    if (debug_enabled())
        std::fprintf(stderr, "quova: frame pacer: %s (monitor frame %.3f ms)\n",
                     app.pacer->display_link ? "native display link" : "monitor-interval timers",
                     double(app.pacer->interval.count()) / 1e6);
    request_redraw(app);
    if (!app.view->menu && app.loop->proxy)
        app.view->menu = views::menu_bar::build_menu();
}

void user_event(NativeApp& app, const menu::UserEvent& event) {
    std::visit(base::overloaded{
                   [&](const menu::TickEvent&) {
                       if (debug_enabled()) {
                           auto now = Clock::now();
                           if (!app.loop->tick_count_start)
                               app.loop->tick_count_start = now;
                           ++app.loop->ticks_counted;
                           double secs = std::chrono::duration<double>(now - *app.loop->tick_count_start).count();
                           if (secs >= 1.0) {
                               std::fprintf(stderr, "quova: frame pacer: %.1f display-link ticks/s\n",
                                            double(app.loop->ticks_counted) / secs);
                               app.loop->ticks_counted = 0;
                               app.loop->tick_count_start = now;
                           }
                       }
                       request_redraw(app);
                   },
                   [&](const menu::MenuEvent& m) {
                       if (auto command = menu::menu_command(m.id))
                           dispatch_menu_command(app, *command);
                       request_redraw(app);
                   },
               },
               event);
}

void window_event(NativeApp& app, const platform::WindowEvent& event) {
    if (!app.gpu || event.window != app.gpu->window().id())
        return;
    switch (event.kind) {
        case platform::WindowEvent::Kind::CloseRequested:
            document::request_quit(*app.documents, *app.document_host);
            request_redraw(app);
            break;
        case platform::WindowEvent::Kind::ScaleChanged:
            if (app.pacer)
                app.pacer->refresh(app.gpu->window());
            request_redraw(app);
            break;
        case platform::WindowEvent::Kind::Resized:
        case platform::WindowEvent::Kind::Exposed:
        case platform::WindowEvent::Kind::FocusChanged:
            request_redraw(app);
            break;
    }
}

namespace {

void update_menu_state(NativeApp& app, const std::string& title, bool dirty) {
    auto& v = *app.view;
    if (!v.menu)
        return;
    v.recent_files.clear();
    for (const auto& p : app.documents->recent.paths)
        v.recent_files.push_back(p.string());
    auto visibility = panels::panel_visibility(v.tree);
    if (v.chrome.vovidar_detached)
        visibility.vovidar = true;
    auto state = menu::menu_state(title, dirty, visibility, v.chrome.vovidar_detached, v.recent_files,
                                  app.documents->guarded.has_value(), quova_app_support::theme::active_index(),
                                  quova_app_support::i18n::active_is_spanish());
    if (!v.menu->applied || *v.menu->applied != state)
        views::menu_bar::apply_menu_state(*v.menu, state);
}

std::optional<std::string> status_note(NativeApp& app) {
    // The file notice stands until the next file command replaces or clears it.
    if (app.documents->file_notice && !app.documents->file_notice->empty())
        return app.documents->file_notice;
    if (auto recovery = app.playback->recovery.status())
        return std::string(quova_app_support::i18n::tr_in(quova_app_support::i18n::active(), *recovery));
    // An export's note stands while it runs and for a few seconds after.
    if (const auto& exported = app.exports->note;
        exported && (app.exports->pending || Clock::now() - exported->at < std::chrono::seconds(5)))
        return exported->text;
    auto& note = app.view->transient_note;
    if (note && Clock::now() - note->second < std::chrono::seconds(5))
        return note->first;
    return std::nullopt;
}

}  // namespace

namespace {

std::optional<std::uint64_t> parse_u64(std::string_view text) {
    if (text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        auto d = std::uint64_t(c - '0');
        if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10)
            return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

// The timing and debugging hooks at the start of a frame.
void frame_timing(NativeApp& app) {
    auto now = Clock::now();
    auto& loop = *app.loop;
    if (std::getenv("QUOVA_DEBUG_REBUILD") && loop.last_frame) {
        auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(now - *loop.last_frame).count();
        if (gap > 200)
            std::fprintf(stderr, "FRAME dbg: %lldms gap between frames\n", static_cast<long long>(gap));
    }
    loop.last_frame = now;
    auto& shell = app.view->shell;
    if (const char* v = std::getenv("QUOVA_DEBUG_TOGGLE_REVERB_AFTER_MS"); v && !shell.reverb) {
        auto after = parse_u64(v);
        auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now - app.constructed_at).count();
        if (after && since >= 0 && std::uint64_t(since) > *after) {
            std::fputs("REBUILD dbg: env toggling reverb ON\n", stderr);
            shell.reverb = true;
            shell.changed = true;
        }
    }
}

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
        shell.current_page = *page + 1;
        shell.page_pan_x = 0;
        shell.page_pan_y = 0;
        shell.changed = true;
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
        view.score_view = quova_app_views_page::ScoreViewSettings::load();
        const char* profile = std::getenv("QUOVA_SCREENSHOT_SCORE_PROFILE");
        if (std::getenv("QUOVA_SCREENSHOT") && profile && std::string_view(profile) == "landscape") {
            view.score_view.page = quova_app_views_page::PagePreset::A4Landscape;
            view.score_view.scale = 150;
            view.score_view.layout_scale = 125;
            view.score_view.fit = quova_app_views_page::PageFitMode::FitPage;
        }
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
        if (page != shell.current_page) {
            shell.current_page = page;
            shell.changed = true;
        }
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
    state.has_error = engrave.page_error().has_value();
    state.fit = view.score_view.fit;
    return state;
}

}  // namespace

namespace {

// The settings pages after the shell, in their order, and About; only one page is open at a time.
quova_app_views_settings::RunningAudio running_audio(NativeApp& app) {
    quova_app_views_settings::RunningAudio running;
    auto* coordinator = dynamic_cast<quova_app_playback::AppAudio*>(app.audio.get());
    if (!coordinator || !coordinator->backend())
        return running;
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
}

}  // namespace

void poll_document_jobs(NativeApp& app) {
    document::retry_source_sync(*app.documents, *app.document_host);
    document::poll_session_open(*app.documents, *app.document_host);
    document::poll_session_save(*app.documents, *app.document_host);
    quova_app_control::exporting::poll_export(*app.exports, *app.document_host,
                                              quova_app_control::exporting::Clock::now());
    if (app.documents->quit_state != document::QuitState::Idle)
        document::apply_quit_preflight(*app.documents, *app.document_host,
                                       document::tick_quit_preflight(*app.documents, *app.document_host));
}

void frame_step(NativeApp& app) {
    app.loop->redraw_requested = false;
    frame_timing(app);
    app.support->retirement->poll();
    poll_document_jobs(app);
    {
        quova_app_playback::RefreshHost host{app.view->shell, app.audio, *app.support->retirement};
        quova_app_playback::playback_frame_step(*app.playback, host);
    }
    // The steps that poll plug-in jobs join here as that subsystem arrives.
    std::string title = app.documents->document.display_title();
    bool dirty = document::document_dirty_now(*app.documents, app.view->shell);
    bool guard_open = app.documents->guarded.has_value();
    update_menu_state(app, title, dirty);

    quova_app_shell::NativeShellAction action;
    views::ShellFrame frame{app.view->shell,
                            *app.audio,
                            app.view->tree,
                            app.view->chrome,
                            {},
                            views::DocumentInfo{title, dirty, guard_open},
                            app.view->menu ? &*app.view->menu : nullptr,
                            app.view->chrome.vovidar_detached,
                            {},
                            action};
    frame.status.note = status_note(app);
    auto& gpu = *app.gpu;
    const auto page_canvas = engrave_page(app, gpu.ctx());
    frame.content = [&app, &action, &page_canvas](gui::Ui& ui, views::PaneKind pane) {
        if (pane == views::PaneKind::Source)
            quova_app_views_source::source_pane_ui(ui, app.view->shell, action, app.view->source_reveal);
        if (pane == views::PaneKind::ScorePage)
            quova_app_views_page::draw_page_canvas(ui, app.view->shell, page_canvas);
        if (pane == views::PaneKind::Inspector &&
            quova_app_views_page::inspector_pane_ui(ui, app.view->score_view, app.view->shell, action,
                                                    page_canvas.page_count))
            action.save_score_view = true;
    };
    frame.status.show_fps = app.view->show_fps;
    auto shot = gpu.render(
        [&](gui::Context& ctx) {
            if (app.view->menu)
                if (auto id = views::menu_bar::take_shortcut(ctx.input_mut(), *app.view->menu))
                    action.menu_command = *id;
            views::draw_native_shell(ctx, frame);
            views::export_dialog_window(ctx, app.view->export_ui, action);
            draw_settings_windows(app, ctx, action);
            if (guard_open)
                views::unsaved_guard_modal(ctx, title, action);
        },
        true);
    ++app.loop->frames_drawn;
    if (shot) {
        std::fflush(stderr);
        std::_Exit(shot->written ? 0 : 1);
    }
    if (gpu.redraw_now)
        app.loop->redraw_requested = true;
    if (auto url = std::exchange(gpu.opened_url, std::nullopt))
        open_link(*url);
    if (action.save_score_view) {
        if (const auto path = quova_app_views_page::score_view_settings_path())
            app.view->score_view.save_to(*path);
        app.loop->redraw_requested = true;
    }
    apply_shell_action(app, std::move(action));
}

bool background_work_pending(const NativeApp& app) {
    // Each background job whose channel the frame step polls counts here as its subsystem arrives.
    // Source values wait for the source retirement service's worker; frames keep coming until it runs.
    return app.support->retirement->has_work() || document::open_in_progress(*app.documents) ||
           document::save_in_progress(*app.documents) || app.documents->apply_pending ||
           app.view->shell.musicxml_retirement_pending || app.documents->pending_restore.has_value() ||
           quova_app_support::source_retirement::source_retirement_supervisor_pending() ||
           app.playback->pending_refresh.has_value() || !app.playback->awaiting_retirement.empty() ||
           app.playback->recovery.state() != quova_app_playback::StreamRecovery::State::Idle ||
           app.exports->pending.has_value();
}

void about_to_wait(NativeApp& app) {
    auto& loop = *app.loop;
    loop.wait_until.reset();
    if (!app.gpu)
        return;
    WaitInputs in;
    in.now = Clock::now();
    in.playing = app.view->shell.transport == quova_app_shell::Transport::Playing;
    in.pending_seek = loop.pending_seek.has_value();
    if (app.pacer) {
        in.interval = app.pacer->interval;
        in.has_display_link = app.pacer->display_link != nullptr;
        in.display_link_running = app.pacer->running;
    }
    in.background_work = background_work_pending(app);
    in.repaint_deadline = app.gpu->repaint_deadline;
    WaitDecision d = wait_step(in, loop.timers);
    if (d.set_display_link_running && app.pacer && app.pacer->display_link) {
        app.pacer->display_link->set_running(*d.set_display_link_running, app.gpu->window());
        app.pacer->running = *d.set_display_link_running;
    } else if (d.set_display_link_running && app.pacer) {
        app.pacer->running = *d.set_display_link_running;
    }
    if (d.clear_repaint_deadline)
        app.gpu->repaint_deadline.reset();
    if (d.redraw)
        request_redraw(app);
    loop.wait_until = d.wait_until;
}

void exiting(NativeApp& app) {
    save_layout_unless_dev_forced(app);
}

base::Result<void, RunError> run() {
    auto desktop = platform::open_sdl_desktop();
    if (!desktop)
        return base::fail(RunError{desktop.error().text, false});
    auto [sender, receiver] = base::make_channel<menu::UserEvent>();
    auto app = make_native_app();
    app->loop->desktop = desktop->get();
    app->loop->proxy.emplace(std::move(sender), desktop->get());
    app->loop->events.emplace(std::move(receiver));
    (*desktop)->wake();

    resumed(*app);
    auto& loop = *app->loop;
    while (!loop.exit_requested) {
        for (const auto& e : loop.desktop->poll())
            window_event(*app, e);
        if (app->gpu && app->gpu->gather_input())
            request_redraw(*app);
        while (true) {
            auto e = loop.events->try_receive();
            if (!e)
                break;
            user_event(*app, *e);
        }
        if (app->view->quit_requested) {
            loop.exit_requested = true;
            break;
        }
        if (loop.redraw_requested && app->gpu)
            frame_step(*app);
        if (loop.exit_requested)
            break;
        about_to_wait(*app);
        if (loop.redraw_requested)
            continue;
        double timeout = std::numeric_limits<double>::infinity();
        if (loop.wait_until)
            timeout = std::max(0.0, std::chrono::duration<double>(*loop.wait_until - Clock::now()).count());
        loop.desktop->wait(timeout);
    }
    std::optional<std::string> failure = loop.failure;
    if (!failure)
        exiting(*app);
    app.reset();
    desktop->reset();
    if (failure)
        return base::fail(RunError{*failure, true});
    return {};
}

}  // namespace quova_app_frame
