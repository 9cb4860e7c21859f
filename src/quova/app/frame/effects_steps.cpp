/*
 * Connects the effect operations to the running application. An adapter implements the host
 * interface those operations call and forwards each request to the audio output, the freeze state,
 * the plug-in catalog or the shell. The frame step, the guard before saves and similar work, and
 * the actions of the Effects window all pass the same runtime and the same host, so they act on
 * one shared state. The list of known effects is held in memory, read from the catalog file when
 * the state is made and again after a completed scan.
 */
#include "quova/app/frame/effects_steps.h"

#include <algorithm>
#include <cctype>

#include "quova/app/catalog/catalog_cache.h"
#include "quova/app/control/document/save.h"
#include "quova/app/control/freeze/freeze_invalidation.h"
#include "quova/app/frame/audio_managers.h"
#include "quova/app/frame/freeze_state.h"
#include "quova/app/frame/freeze_steps.h"
#include "quova/app/frame/plugin_work.h"
#include "quova/app/frame/view_commands.h"
#include "quova/app/frame/view_state.h"
#include "quova/app/playback/app_audio.h"
#include "quova/app/shell/play_request.h"
#include "quova/app/shell/track_controls.h"
#include "quova/app/shell/transport.h"
#include "quova/audio/effect_worker.h"
#include "quova/audio/render_stream.h"

namespace quova_app_frame {

namespace effects = quova_app_control_effects;
namespace fx = quova_audio::fx;
namespace fxg = quova_audio::effect_graph;

namespace {

bool same_class_id(std::string_view a, std::string_view b) {
    // The size test comes first because std::equal reads as many characters from b as a has.
    // "ab12" matches "AB12", while "AB1" is turned down before any character is compared.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // toupper is undefined for negative values other than EOF, which a plain char can
               // hold, hence the casts.
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

// Holds a reference to the application that owns it, and looks up the audio output, freeze state
// and catalog again on each call, so a replaced object is picked up without rebuilding the host.
class AppEffectsHost final : public effects::EffectsHost {
  public:
    explicit AppEffectsHost(NativeApp& app) : app_(app) {}

    quova_app_shell::ShellState& shell() override { return app_.view->shell; }
    std::uint64_t document_generation() override { return app_.documents->document_generation; }
    std::optional<effects::EffectsSession> effects_session() override {
        auto* audio = coordinator();
        if (audio == nullptr || audio->realtime_session().live == 0) {
            return std::nullopt;
        }
        effects::EffectsSession session;
        session.session = audio->realtime_session().session;
        // A live session may have no backend. The session is still reported then, with the stream
        // fields left at their defaults.
        if (const auto* backend = audio->backend()) {
            session.stream_open = true;
            session.sample_rate = backend->sample_rate();
            session.block_frames = backend->output_block_frames();
        }
        return session;
    }
    std::optional<fxg::EffectGraphStatus> installed_status() override {
        auto* audio = coordinator();
        if (audio == nullptr || !audio->active_effects()) {
            return std::nullopt;
        }
        return audio->active_effects()->status;
    }
    std::optional<quova_app_playback::DetachedEffects> take_graph() override {
        auto* audio = coordinator();
        return audio != nullptr ? audio->take_effect_graph() : std::nullopt;
    }
    base::Result<void, std::string> install_graph(std::unique_ptr<fxg::RealtimeEffectGraph> graph,
                                                  fxg::EffectGraphControl control) override {
        // The control is wrapped before the output is looked up, since both the refusal and the
        // installation below hand it on in its shared form.
        auto shared = quova_app_playback::share_effect_control(std::move(control));
        auto* audio = coordinator();
        if (audio == nullptr) {
            // On refusal the graph and its control still have to be released; they go to the
            // detached release under a thread name instead of being destroyed in this call.
            quova_app_playback::release_effects_detached("quova-fx-unused", std::move(graph), std::move(shared));
            return base::fail(std::string(quova_app_playback::kNoAudioOutputForEffects));
        }
        // Must run before the graph is moved into the call below, because it reads the number of
        // parts from it.
        const auto frozen = quova_app_shell::frozen_marks(shell(), graph->parts.size());
        return audio->install_effect_graph(std::move(graph), std::move(shared), frozen);
    }
    std::shared_ptr<quova_app_playback::SharedEffectControl> live_control() override {
        auto* audio = coordinator();
        if (audio == nullptr || !audio->active_effects()) {
            return nullptr;
        }
        return audio->active_effects()->control;
    }
    void pause_output() override { app_.audio->pause(); }
    void start_stream_paused() override {
        if (auto* audio = coordinator()) {
            audio->start_stream_paused();
        }
    }
    void invalidate_effect_freezes() override {
        // Building the freeze context is skipped unless both the freeze state and the plug-in
        // managers exist; the request is then silently ignored.
        if (!app_.freeze || !app_.managers) {
            return;
        }
        auto context = freeze_context(app_);
        quova_app_control_freeze::invalidate_effect_freezes(app_.freeze->control, context);
    }
    void unfreeze(std::size_t part) override {
        if (!app_.freeze || !app_.managers) {
            return;
        }
        auto context = freeze_context(app_);
        quova_app_control_freeze::unfreeze(app_.freeze->control, context, part);
    }
    void play() override { quova_app_shell::handle_play_request(shell(), *app_.audio); }
    // The save that waited behind a capture that did not finish: the next Save writes to the same file.
    void retry_save(std::filesystem::path target) override {
        quova_app_control::document::keep_save_for_retry(*app_.documents, std::move(target));
    }
    bool catalog_has_entries() override { return !app_.effects->catalog.empty(); }
    bool scan_completed() override { return app_.managers && app_.managers->scan.completed_once; }
    // A slot counts as known only when bundle path and class id both match one catalog entry. One
    // bundle can list several effects, so the right path with another class id is still unknown.
    bool knows_effect(const fx::EffectSlot& slot) override {
        const auto* vst = std::get_if<quova_audio::instrument_component::Vst3Component>(&slot.component.variant());
        if (vst == nullptr) {
            return false;
        }
        const auto& catalog = app_.effects->catalog;
        return std::any_of(catalog.begin(), catalog.end(), [&](const quova_app_catalog::EffectInfo& info) {
            return quova_app_catalog::same_path(info.path, vst->bundle_path) && same_class_id(info.uid, vst->class_id);
        });
    }
    void start_scan() override { start_plugin_scan(app_); }
    base::Result<std::string, std::string> worker_executable() override {
        auto found = quova_audio::vst3_render::worker_exe();
        if (!found) {
            return base::fail(found.error().message());
        }
        return *found;
    }
    std::function<base::Result<fxg::PreparedEffectGraph, fx::FxError>(const fx::EffectGraphConfig&, std::uint32_t,
                                                                      std::size_t, const std::string&)>
    preparer() override {
        // The callable captures nothing: configuration, rate, block size and worker path all
        // arrive as arguments, so it holds no reference to this host or the application.
        return
            [](const fx::EffectGraphConfig& config, std::uint32_t rate, std::size_t block, const std::string& worker) {
                return fxg::prepare_effect_graph(config, rate, block, worker, fxg::worker_effect_opener());
            };
    }
    void request_redraw() override { request_redraw_all(app_); }

  private:
    // Gives null both when there is no output and when the output is of another type, so callers
    // must test the result before using it.
    quova_app_playback::AppAudio* coordinator() {
        return dynamic_cast<quova_app_playback::AppAudio*>(app_.audio.get());
    }
    NativeApp& app_;
};

std::vector<quova_app_catalog::EffectInfo> read_effect_catalog() {
    std::vector<quova_app_catalog::EffectInfo> effects;
    const auto file = quova_app_catalog::catalog_file_path();
    if (!file) {
        return effects;
    }
    const auto catalog = quova_app_catalog::InstrumentCatalog::load_from(*file);
    // Flattens the catalog into one list: two bundles with two effects and one effect give three
    // entries, and a bundle without effects adds none.
    for (const auto& [bundle, entry] : catalog.entries) {
        for (const auto& record : entry.effects) {
            effects.push_back(record.to_info());
        }
    }
    return effects;
}

}  // namespace

std::unique_ptr<EffectsState> make_effects_state() {
    auto state = std::make_unique<EffectsState>();
    state->catalog = read_effect_catalog();
    return state;
}

// Requires app.effects to be set; the callers in this file test it first. Later calls return the
// same host.
effects::EffectsHost& effects_host(NativeApp& app) {
    if (!app.effects->host) {
        app.effects->host = std::make_unique<AppEffectsHost>(app);
    }
    return *app.effects->host;
}

void tick_effect_operations(NativeApp& app) {
    if (!app.effects) {
        return;
    }
    // A finished scan wrote the effects it verified to the catalog file.
    if (app.managers && app.managers->scan.completed_once && !app.effects->catalog_after_scan) {
        app.effects->catalog = read_effect_catalog();
        // The condition is tested every frame, so without this mark the catalog file would be read
        // again each time.
        app.effects->catalog_after_scan = true;
    }
    auto& host = effects_host(app);
    effects::defer_play_until_prepared(app.effects->runtime, host);
    effects::finish_effect_operation(app.effects->runtime, host);
    effects::tick_effects(app.effects->runtime, host);
}

// When there is no effects state, the continuation is discarded uncalled: Proceed tells the caller
// to carry on with the operation itself.
effects::EffectGuard capture_effects_before(NativeApp& app, std::function<void(NativeApp&)> then,
                                            std::optional<std::filesystem::path> save_target) {
    if (!app.effects) {
        return effects::EffectGuard::Proceed;
    }
    auto& runtime = app.effects->runtime;
    // Noted before save_target can be moved from, and copied into the continuation, which may run
    // after this call has returned.
    const bool waits_as_save = save_target.has_value();
    const auto outcome = effects::guard_effects(runtime, effects_host(app),
                                                [&app, waits_as_save, then = std::move(then)](effects::EffectsHost&) {
                                                    // Only a save clears the retry target; another
                                                    // operation's continuation leaves it alone. It is
                                                    // cleared before the continuation runs, since
                                                    // clearing afterwards would erase a target recorded
                                                    // during that run.
                                                    if (waits_as_save) {
                                                        app.effects->runtime.pending_save_target.reset();
                                                    }
                                                    then(app);
                                                });
    // A dropped save must not replace the target of the one already waiting: if a save to A is
    // deferred and a save to B is then dropped, the target stays A.
    if (outcome == effects::EffectGuard::Deferred && save_target) {
        runtime.pending_save_target = std::move(save_target);
    }
    return outcome;
}

void apply_effect_action(NativeApp& app, effects::EffectAction action) {
    if (!app.effects) {
        return;
    }
    effects::apply_effect_action(app.effects->runtime, effects_host(app), std::move(action));
}

}  // namespace quova_app_frame
