#include "quova/app/frame/event_loop.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/number_text.h"
#include "base/overloaded.h"
#include "quova/app/catalog/instrument_scan.h"
#include "quova/app/control/document/documents.h"
#include "quova/app/control/document/file_commands.h"
#include "quova/app/control/document/open.h"
#include "quova/app/control/document/save.h"
#include "quova/app/control/export/begin_export.h"
#include "quova/app/editors/plugin_editor_controller.h"
#include "quova/app/frame/assistant_join.h"
#include "quova/app/frame/audio_managers.h"
#include "quova/app/frame/effects_steps.h"
#include "quova/app/frame/frame_pacer.h"
#include "quova/app/frame/freeze_steps.h"
#include "quova/app/frame/gpu_state.h"
#include "quova/app/frame/playback_steps.h"
#include "quova/app/frame/preset_loads.h"
#include "quova/app/frame/support_state.h"
#include "quova/app/frame/view_commands.h"
#include "quova/app/frame/view_state.h"
#include "quova/app/frame/vovidar_window.h"
#include "quova/app/frame/wait_step.h"
#include "quova/app/playback/playback_refresh.h"
#include "quova/app/shell/audio_view.h"
#include "quova/app/shell/part_instruments.h"
#include "quova/app/support/background_cleanup.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/source_retirement.h"
#include "quova/app/views/menu_bar.h"
#include "quova/audio/editor_host.h"

namespace quova_app_frame {

namespace menu = quova_app_shell::menu;
namespace views = quova_app_views;
namespace document = quova_app_control::document;

namespace {

/// How long the end of the run waits for the cleanup threads that release its last values.
constexpr std::chrono::milliseconds kExitSettle{2000};

std::optional<float> parse_side(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) {
        s.remove_prefix(1);
    }
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) {
        s.remove_suffix(1);
    }
    auto v = base::parse_float32(s);
    if (!v || !std::isfinite(*v)) {
        return std::nullopt;
    }
    return v;
}

}  // namespace

WindowSize parse_window_size(std::string_view s) {
    auto at = s.find_first_of("xX");
    if (at == std::string_view::npos) {
        return {};
    }
    auto w = parse_side(s.substr(0, at));
    auto h = parse_side(s.substr(at + 1));
    if (!w || !h) {
        return {};
    }
    return {*w, *h};
}

std::optional<float> parse_window_height(std::string_view s) {
    const auto at = s.find_first_of("xX");
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    return parse_side(s.substr(at + 1));
}

void request_redraw(NativeApp& app) {
    if (app.gpu) {
        app.loop->redraw_requested = true;
    }
}

void resumed(NativeApp& app) {
    if (app.gpu) {
        return;
    }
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
    // Plug-in editors in worker processes stay above the main window.
    quova_audio::editor_host::set_host_window(quova_audio::editor_host::x11_host_window((*window)->native_id()));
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

    // The device is live from the start, so that the first Play sounds at once; a failure shows in the
    // stream's health later.
    if (auto* coordinator = dynamic_cast<quova_app_playback::AppAudio*>(app.audio.get());
        coordinator && coordinator->backend()) {
        coordinator->start_stream_paused();
    }

    // The tick timer stands for the display link: each tick posts a frame tick through its own proxy copy.
    app.pacer = std::make_unique<FramePacer>();
    app.pacer->interval = monitor_interval(app.gpu->window());
    std::optional<EventProxy> tick_proxy = app.loop->proxy;
    app.pacer->display_link = std::make_unique<DisplayLink>([tick_proxy] {
        if (tick_proxy) {
            tick_proxy->send(menu::TickEvent{});
        }
    });
    if (debug_enabled()) {
        std::fprintf(stderr, "quova: frame pacer: %s (monitor frame %.3f ms)\n",
                     app.pacer->display_link ? "native display link" : "monitor-interval timers",
                     double(app.pacer->interval.count()) / 1e6);
    }
    request_redraw(app);
    if (!app.view->menu && app.loop->proxy) {
        app.view->menu = views::menu_bar::build_menu();
    }
}

void user_event(NativeApp& app, const menu::UserEvent& event) {
    std::visit(base::overloaded{
                   [&](const menu::TickEvent&) {
                       if (debug_enabled()) {
                           auto now = Clock::now();
                           if (!app.loop->tick_count_start) {
                               app.loop->tick_count_start = now;
                           }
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
                       if (auto command = menu::menu_command(m.id)) {
                           dispatch_menu_command(app, *command);
                       }
                       request_redraw(app);
                   },
               },
               event);
}

void window_event(NativeApp& app, const platform::WindowEvent& event) {
    if (vovidar_window_event(app, event)) {
        request_redraw(app);
        return;
    }
    if (!app.gpu || event.window != app.gpu->window().id()) {
        return;
    }
    switch (event.kind) {
        case platform::WindowEvent::Kind::CloseRequested:
            document::request_quit(*app.documents, *app.document_host);
            request_redraw(app);
            break;
        case platform::WindowEvent::Kind::ScaleChanged:
            if (std::getenv("QUOVA_DEBUG_DPI")) {
                const auto size = app.gpu->window().size_pixels();
                std::fprintf(stderr, "DPI event: scale=%g size=[%d, %d]\n",
                             double(app.gpu->window().pixels_per_point()), size[0], size[1]);
            }
            if (app.pacer) {
                app.pacer->refresh(app.gpu->window());
            }
            request_redraw(app);
            break;
        case platform::WindowEvent::Kind::Moved:
            // The window may now stand on another display, with another refresh rate.
            if (app.pacer) {
                app.pacer->refresh(app.gpu->window());
            }
            break;
        case platform::WindowEvent::Kind::FocusChanged:
            // No audition note keeps sounding while the window is in the background.
            if (!event.focused) {
                app.editors->all_notes_off();
            }
            request_redraw(app);
            break;
        case platform::WindowEvent::Kind::Resized:
        case platform::WindowEvent::Kind::Exposed:
            request_redraw(app);
            break;
    }
}

namespace {

// The plug-in work whose answers only a frame collects: a worker that opens or is cleaned up, a routing change
// that waits for its workers, an editor that waits for its track's voice, a preset that loads, an effect
// operation and a plug-in scan.
bool plugin_work_pending(const NativeApp& app) {
    if (app.presets && !app.presets->loads.empty()) {
        return true;
    }
    // A continuation whose dispatch failed waits for the musician's retry, not for a frame.
    if (const auto* fx = app.effects ? &app.effects->runtime : nullptr;
        fx && (fx->in_flight || (fx->effect_continuation && !fx->failed_dispatch))) {
        return true;
    }
    if (!app.managers) {
        return false;
    }
    const auto& m = *app.managers;
    return m.scan.scan.has_value() || m.rack_edit.pending.has_value() || m.editor_voice.has_value() ||
           plugin_worker_phase_text(m, Clock::now()).has_value();
}

}  // namespace

bool background_work_pending(const NativeApp& app) {
    // Each background job whose channel the frame step polls counts here as its subsystem arrives.
    // Source values wait for the source retirement service's worker; frames keep coming until it runs.
    return app.support->retirement->has_work() || document::open_in_progress(*app.documents) ||
           document::save_in_progress(*app.documents) || app.documents->apply_pending ||
           app.view->shell.musicxml_retirement_pending || app.documents->pending_restore.has_value() ||
           quova_app_support::source_retirement::source_retirement_supervisor_pending() ||
           app.playback->pending_refresh.has_value() || app.playback->refresh_waiting ||
           !app.playback->awaiting_retirement.empty() ||
           app.playback->recovery.state() != quova_app_playback::StreamRecovery::State::Idle ||
           app.exports->pending.has_value() || freeze_work_pending(app) || app.editors->operation_in_flight() ||
           app.documents->quit_state != document::QuitState::Idle || plugin_work_pending(app) ||
           app.loop->playback_held_for_first_page;
}

void about_to_wait(NativeApp& app) {
    auto& loop = *app.loop;
    loop.wait_until.reset();
    if (!app.gpu) {
        return;
    }
    WaitInputs in;
    in.now = Clock::now();
    in.playing = app.view->shell.transport == quova_app_shell::Transport::Playing;
    in.pending_seek = loop.pending_seek.has_value();
    in.assistant_request = assistant_busy(app);
    if (app.pacer) {
        in.interval = app.pacer->interval;
        in.has_display_link = app.pacer->display_link != nullptr;
        in.display_link_running = app.pacer->running;
    }
    in.background_work = background_work_pending(app);
    in.repaint_deadline = app.gpu->repaint_deadline;
    // A worker that finished asks for a frame through the toolkit's repaint handle, from its own thread.
    if (const auto delay = app.gpu->ctx().pending_repaint_delay()) {
        const auto at = in.now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*delay));
        if (!in.repaint_deadline || at < *in.repaint_deadline) {
            in.repaint_deadline = at;
        }
    }
    WaitDecision d = wait_step(in, loop.timers);
    if (d.set_display_link_running && app.pacer && app.pacer->display_link) {
        app.pacer->display_link->set_running(*d.set_display_link_running, app.gpu->window());
        app.pacer->running = *d.set_display_link_running;
    } else if (d.set_display_link_running && app.pacer) {
        app.pacer->running = *d.set_display_link_running;
    }
    if (d.clear_repaint_deadline) {
        app.gpu->repaint_deadline.reset();
    }
    if (d.redraw) {
        request_redraw(app);
    }
    loop.wait_until = d.wait_until;
}

namespace {

// ---- the steps of the exit, in their order

// An editor that waited for its part's live voice opens no more.
void drop_editor_voice_wait(NativeApp& app) {
    if (app.managers) {
        app.managers->editor_voice.reset();
    }
}

void detach_plugin_editors(NativeApp& app) {
    app.editors->detach_for_exit();
}

// The scan stops, and a probe still loading a plug-in is killed now rather than by its scan's thread, which the
// end of the process would not wait for: a plug-in that hangs would keep its probe running on its own.
void end_plugin_probes(NativeApp& app) {
    if (app.managers) {
        quova_app_control_plugins::stop_scan(app.managers->scan);
    }
    quova_app_catalog::end_running_probes();
}

void drop_save_capture(NativeApp& app) {
    if (auto& save = app.documents->save) {
        save->capture_pending.reset();
    }
}

void drop_deferred_save_and_preflight(NativeApp& app) {
    auto& docs = *app.documents;
    if (docs.save) {
        docs.save->deferred.reset();
    }
    docs.quit_state = document::QuitState::Idle;
}

void cancel_document_jobs(NativeApp& app) {
    auto& docs = *app.documents;
    if (docs.save && docs.save->running) {
        std::move(*std::exchange(docs.save->running, std::nullopt)).cancel_and_detach();
    }
    if (docs.pending_open) {
        std::move(*std::exchange(docs.pending_open, std::nullopt)).cancel_and_detach();
    }
    docs.deferred_open.reset();
    docs.open_retry_at.reset();
}

using RetiredValues = std::vector<quova_app_support::retirement::RetiredLargeValue>;

// A cancelled playback refresh runs out on its own thread; the values still waiting for the retirement service
// are collected for its shutdown batch.
RetiredValues take_cancelled_refresh_retirement(NativeApp& app) {
    quova_app_playback::cancel_refresh(*app.playback);
    return std::exchange(app.playback->awaiting_retirement, {});
}

// One batch that bypasses the service's limits, so that exit never waits for it.
void retire_for_shutdown(NativeApp& app, RetiredValues values) {
    if (!values.empty()) {
        app.support->retirement->retire_many_for_shutdown(std::move(values));
    }
}

void cancel_export(NativeApp& app) {
    if (app.exports->pending) {
        std::move(*std::exchange(app.exports->pending, std::nullopt)).cancel_and_detach();
    }
}

}  // namespace

void exiting(NativeApp& app) {
    end_plugin_probes(app);
    drop_editor_voice_wait(app);
    detach_plugin_editors(app);
    drop_save_capture(app);
    drop_deferred_save_and_preflight(app);
    remember_vovidar_window(app);
    save_layout_unless_dev_forced(app);
    RetiredValues values = take_cancelled_refresh_retirement(app);
    cancel_document_jobs(app);
    take_freezes_for_exit(app, values);
    retire_for_shutdown(app, std::move(values));
    cancel_export(app);
    cancel_freeze_for_exit(app);
}

namespace {

// A pending rack routing change and its outcome hold drafts and plug-in states: each is dropped on a thread of
// its own, or here when no thread can be started, since the process is ending.
template <class T>
void drop_on_thread(std::optional<T>& slot, std::string name) {
    if (!slot) {
        return;
    }
    auto held = std::make_shared<std::optional<T>>(std::exchange(slot, std::nullopt));
    quova_app_support::background_cleanup::detach_or_run_here(std::move(name), [held] { held->reset(); });
}

void drop_rack_edit(NativeApp& app) {
    if (!app.managers) {
        return;
    }
    drop_on_thread(app.managers->rack_edit.pending, "quova-rack-edit-drop");
    drop_on_thread(app.managers->rack_edit.outcome, "quova-rack-edit-outcome-drop");
}

// An editor worker still being opened is told to stop and shows "Cancelling…" on its way out; one whose thread
// already finished needs nothing more than the mark.
void release_plugin_editor(NativeApp& app) {
    using Outcome = quova_app_editors::PluginEditorController::ReleaseOutcome;
    if (app.editors->release_for_exit() == Outcome::WorkerDone) {
        app.loop->editor_worker_done_at_release = true;
    }
}

bool holds_instruments(const quova_app_shell::ShellState& shell) {
    return !shell.racks->empty() || !shell.parked_racks->empty() ||
           std::ranges::any_of(*shell.part_instruments, [](const auto& i) { return i.has_value(); });
}

// The document waiting to be loaded, the frozen audio and the parts' instruments (which may hold large plug-in
// states) leave through the retirement; the frozen racks' renders through their own cleanup thread.
void take_document_values(NativeApp& app, RetiredValues& values) {
    using quova_app_support::retirement::RetiredLargeValue;
    if (auto& staged = app.documents->deferred_load) {
        values.push_back(RetiredLargeValue::unknown(std::exchange(staged, std::nullopt).value()));
    }
    take_freezes_for_exit(app, values);
    if (auto& shell = app.view->shell; holds_instruments(shell)) {
        values.push_back(RetiredLargeValue::unknown(quova_app_shell::take_part_instruments(shell)));
    }
    retire_frozen_racks_for_exit(app);
}

}  // namespace

void release_application(NativeApp& app) {
    end_plugin_probes(app);
    RetiredValues values = take_cancelled_refresh_retirement(app);
    drop_save_capture(app);
    drop_rack_edit(app);
    drop_deferred_save_and_preflight(app);
    release_plugin_editor(app);
    cancel_document_jobs(app);
    cancel_export(app);
    take_document_values(app, values);
    retire_for_shutdown(app, std::move(values));
    flush_carried_voices(app);
}

base::Result<void, RunError> run() {
    auto desktop = platform::open_sdl_desktop();
    if (!desktop) {
        return base::fail(RunError{desktop.error().text, false});
    }
    auto [sender, receiver] = base::make_channel<menu::UserEvent>();
    auto app = make_native_app();
    app->loop->desktop = desktop->get();
    app->loop->proxy.emplace(std::move(sender), desktop->get());
    app->loop->events.emplace(std::move(receiver));
    (*desktop)->wake();

    resumed(*app);
    auto& loop = *app->loop;
    while (!loop.exit_requested) {
        for (const auto& e : loop.desktop->poll()) {
            window_event(*app, e);
        }
        if (app->gpu && app->gpu->gather_input()) {
            request_redraw(*app);
        }
        while (true) {
            auto e = loop.events->try_receive();
            if (!e) {
                break;
            }
            user_event(*app, *e);
        }
        if (app->view->quit_requested) {
            loop.exit_requested = true;
            break;
        }
        const bool main_frame = loop.redraw_requested && app->gpu;
        if (main_frame) {
            frame_step(*app);
        }
        if (!loop.exit_requested) {
            draw_vovidar_window(*app, main_frame);
        }
        if (loop.exit_requested) {
            break;
        }
        about_to_wait(*app);
        if (loop.redraw_requested) {
            continue;
        }
        double timeout = std::numeric_limits<double>::infinity();
        if (loop.wait_until) {
            timeout = std::max(0.0, std::chrono::duration<double>(*loop.wait_until - Clock::now()).count());
        }
        loop.desktop->wait(timeout);
    }
    std::optional<std::string> failure = loop.failure;
    if (!failure) {
        exiting(*app);
    }
    release_application(*app);
    app.reset();
    desktop->reset();
    // The released workers are joined on cleanup threads, which may still be running. The program's static
    // objects (tables they read) are destroyed when it returns, so it waits for them a little; past that it
    // leaves without destroying anything.
    if (!quova_app_support::background_cleanup::settle(kExitSettle)) {
        std::fflush(nullptr);
        std::_Exit(failure ? 1 : 0);
    }
    if (failure) {
        return base::fail(RunError{*failure, true});
    }
    return {};
}

}  // namespace quova_app_frame
