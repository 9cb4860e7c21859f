/*
 * Loads presets into a part's dedicated instrument over several frames. `begin_preset_load` checks
 * the target, starts a reader thread for a file or asks the running instrument for a factory
 * preset, and queues a job. `tick_preset_loads` polls the replies without blocking, checks the
 * target again, waits for an editor to let go and then replaces the instrument's state. The queue
 * holds at most one load per part and is mirrored to the browser after each change. A curated
 * default takes the same path, but gives way to a state the instrument already has and to an
 * editor.
 */
#include "quova/app/frame/preset_loads.h"

#include <algorithm>
#include <cstdio>

#include "quova/app/control/plugins/rack_edit.h"
#include "quova/app/editors/plugin_editor_controller.h"
#include "quova/app/frame/audio_managers.h"
#include "quova/app/frame/editor_voice.h"
#include "quova/app/frame/freeze_state.h"
#include "quova/app/frame/native_app.h"
#include "quova/app/frame/view_commands.h"
#include "quova/app/frame/view_state.h"
#include "quova/app/freeze/job/pending_freeze.h"
#include "quova/app/presets/curated_presets.h"
#include "quova/app/presets/preset_readers.h"
#include "quova/app/presets/preset_roots.h"
#include "quova/app/shell/part_instruments.h"
#include "quova/app/shell/rack_presets.h"
#include "quova/app/support/i18n.h"

namespace quova_app_frame {

namespace {

namespace i18n = quova_app_support::i18n;
namespace presets = quova_app_presets;
using quova_app_control_plugins::rack_of_part;

// These texts stay in English here and go through `tr` when they are shown, so the language active
// at that moment applies.
constexpr std::string_view kLoadNotStarted = "Could not start loading the preset.";
constexpr std::string_view kApplyFailed = "Could not apply the preset.";

std::string_view tr(std::string_view text) {
    return i18n::tr_in(i18n::active(), text);
}

void refuse(NativeApp& app, const presets::PresetLoadRequest& request, PresetRefusal refusal) {
    // The notice and the loading name belong to loads chosen in the browser, so refusing a curated
    // default leaves both as they are.
    if (request.curated) {
        return;
    }
    auto& browser = app.presets->browser;
    browser.notice = std::string(tr(preset_refusal_text(refusal)));
    browser.loading.reset();
}

/// The browser sees the parts with a load in flight.
void mirror_pending(NativeApp& app) {
    // The mirror is rebuilt from scratch, so it has to be refreshed whenever `loads` changes.
    // `begin_curated_default_load` decides from it whether a load may start, and a stale entry
    // would mislead it.
    auto& browser = app.presets->browser;
    browser.pending_loads.clear();
    for (const auto& load : app.presets->loads) {
        browser.pending_loads.push_back({load.request.part, load.request.curated});
    }
}

std::string source_text(const presets::RackPresetSource& source) {
    if (const auto* file = std::get_if<presets::PresetFile>(&source)) {
        return "File(\"" + file->path.string() + "\")";
    }
    // Whatever is not a file must be a factory preset, as `std::get` throws for another
    // alternative. Number 3 becomes `AudioUnitFactory(3)`.
    return "AudioUnitFactory(" + std::to_string(std::get<presets::AudioUnitFactoryPreset>(source).number) + ")";
}

void fail_preset_load(NativeApp& app, const PresetLoadJob& load, std::string_view detail) {
    if (load.request.curated) {
        // The detail is a string view that need not end in a null character, so its length is
        // passed along with the pointer.
        std::fprintf(stderr, "quova: curated default preset %s was not applied: %.*s\n",
                     source_text(load.request.source).c_str(), int(detail.size()), detail.data());
        return;
    }
    auto& browser = app.presets->browser;
    browser.loading.reset();
    browser.notice = i18n::tr_fmt_in(i18n::active(), "Could not load {}: {}", {load.request.name, detail});
}

/// The editor has the part: its session, the outgoing one, an open still being started, or a wait for the
/// part's live voice.
bool editor_has_part(const NativeApp& app, std::size_t part) {
    const auto& editors = *app.editors;
    // An empty optional equals no part number, so a controller that holds nothing does not match
    // part 0.
    return editors.held_part() == part || editors.bootstrap_part() == part || editor_holds_part(app, part);
}

bool editor_waits_for(const NativeApp& app, std::size_t part) {
    // This is narrower than `editor_has_part`: it picks out the one case where no editor is open
    // yet and the wait itself has to be given up.
    return app.managers && app.managers->editor_voice && app.managers->editor_voice->part == part;
}

/// Joins the readers that have ended; their threads are gone or about to be.
void join_finished_readers(PresetLoads& presets) {
    std::erase_if(presets.readers, [](PresetReader& reader) {
        // The flag is set as the thread's body ends, so the join waits at most for the thread's
        // last steps. Readers are listed apart from the loads, and therefore a thread whose load
        // was replaced is joined as well.
        if (!reader.done->load(std::memory_order_acquire)) {
            return false;
        }
        (void)reader.thread.join();
        return true;
    });
}

/// Takes the reader's reply when there is one: nothing yet leaves `reply` empty and returns true; a reader gone or
/// a reply with an error ends the load and returns false.
template <typename Reply>
bool take_reply(NativeApp& app, PresetLoadJob& load, base::Receiver<Reply>& reader, std::optional<Reply>& reply) {
    auto received = reader.try_receive();
    if (!received) {
        // Only an empty channel means that the reply may still come. Any other receive error means
        // that it will not, so the load ends instead of being polled for ever.
        if (received.error() == base::ReceiveError::Empty) {
            return true;
        }
        fail_preset_load(app, load, "the preset reader stopped");
        return false;
    }
    // The outer result belongs to the channel and was checked above; the inner one is the reader's
    // own success or error.
    if (!*received) {
        fail_preset_load(app, load, received->error());
        return false;
    }
    reply.emplace(std::move(*received));
    return true;
}

/// The state the load's reader sent, once it is there; false when the load has ended.
bool receive_state(NativeApp& app, PresetLoadJob& load) {
    // The state stays in the job once it has arrived, because the load may have to wait several
    // frames for an editor to close and the reader replies only once.
    if (load.state) {
        return true;
    }
    // `begin_preset_load` fills exactly one of the two receivers, depending on the preset's
    // source.
    if (load.file) {
        std::optional<PresetFileReply> reply;
        if (!take_reply(app, load, *load.file, reply)) {
            return false;
        }
        if (reply) {
            load.state = std::move(**reply);
        }
        return true;
    }
    if (load.factory) {
        std::optional<quova_app_racks_voices::FactoryPresetReply> reply;
        if (!take_reply(app, load, *load.factory, reply)) {
            return false;
        }
        if (!reply) {
            return true;
        }
        // A reply can arrive without a state. It is treated as a failure here, since there would
        // be nothing to put into the instrument.
        if (!(*reply)->state) {
            fail_preset_load(app, load, "the instrument returned no state");
            return false;
        }
        load.state = std::move(*(*reply)->state);
        return true;
    }
    fail_preset_load(app, load, "the preset reader stopped");
    return false;
}

/// The part still plays the very instrument the load was started for, as its dedicated instrument.
bool target_still_current(const NativeApp& app, const PresetLoadJob& load) {
    const auto* rack = rack_of_part(app.view->shell, load.request.part);
    // The id and path were noted when the load began. If the rack had id 7 then and the part now
    // plays through rack 9, the load no longer fits, even when both use the same plug-in path.
    return rack && rack->id == load.rack && rack->members.size() == 1 &&
           quova_app_control_plugins::is_dedicated(*rack) && rack->path == load.plugin_path;
}

/// One load's frame; true while it goes on.
bool tick_one_preset_load(NativeApp& app, PresetLoadJob& load) {
    if (!receive_state(app, load)) {
        return false;
    }
    if (!load.state) {
        return true;
    }
    auto& shell = app.view->shell;
    auto& browser = app.presets->browser;
    const bool quiet = load.request.curated;
    const std::size_t part = load.request.part;
    // Time passes between the start and the reply, so the target is checked again each frame
    // before anything is applied. The check also guarantees that the rack looked up below is not
    // null.
    if (!target_still_current(app, load)) {
        if (!quiet) {
            browser.notice = std::string(tr(preset_refusal_text(PresetRefusal::InstrumentChanged)));
        }
        return false;
    }
    const auto* rack = rack_of_part(shell, part);
    // The same test was made at the start, but the instrument may have been given a state while
    // the file was being read. The curated default then ends without replacing it.
    if (quiet && !rack->state.bytes().empty()) {
        return false;
    }
    if (editor_has_part(app, part)) {
        // A factory preset does not wait for the editor as a file preset does; its load ends here
        // with a notice.
        if (std::holds_alternative<presets::AudioUnitFactoryPreset>(load.request.source)) {
            browser.notice = std::string(tr(preset_refusal_text(PresetRefusal::EditorHoldsFactory)));
            return false;
        }
        if (quiet) {
            return false;
        }
        // The editor is asked to close only once. Later frames find the flag set and keep the load
        // going until `editor_has_part` turns false.
        if (!std::exchange(load.asked_editor_to_close, true)) {
            // A wait for the live voice has no open editor to close, so it is abandoned instead.
            if (editor_waits_for(app, part)) {
                abandon_editor_voice_wait(app);
            } else {
                app.editors->close(shell);
            }
        }
        return true;
    }
    const auto& assignments = *shell.part_instruments;
    // The assignment list can be shorter than the part number or have an empty slot, and without
    // an assignment there is nothing to carry the new state.
    if (part >= assignments.size() || !assignments[part]) {
        return false;
    }
    // The change is made on a copy in which only the state differs. The shell's own assignment is
    // left to the controller, so a refused replacement does not leave it half changed here.
    auto instrument = *assignments[part];
    instrument.state = quova_app_racks::SharedPluginState(std::move(*load.state));
    // The preset is recorded for the part only after the replacement has succeeded, so a failed
    // load does not put its name on the old sound.
    if (app.editors->replace_part_instrument_after_editor(shell, part, std::move(instrument), false)) {
        (void)quova_app_shell::record_part_rack_preset(
            shell, part, presets::RackPreset{load.request.name, load.request.folders, load.request.source, {}, 0});
        browser.loading.reset();
        browser.notice.reset();
        // A file's state has yet to reach a live voice, so the voice is restored with it. A
        // factory preset was already selected in the running instrument, which is where its state
        // came from.
        if (std::holds_alternative<presets::PresetFile>(load.request.source)) {
            restore_live_voice_after_editor(app, part);
        }
        request_redraw_all(app);
        return false;
    }
    if (!quiet) {
        browser.loading.reset();
        // The controller's own error is shown when it has one, as it tells more than the general
        // text.
        browser.notice = app.editors->error ? *app.editors->error : std::string(tr(kApplyFailed));
    }
    return false;
}

}  // namespace

std::string_view preset_refusal_text(PresetRefusal refusal) {
    // The texts are returned untranslated, and the callers here pass them through `tr`. The empty
    // text after the switch is reached only by a value outside the listed refusals.
    switch (refusal) {
        case PresetRefusal::NoInstrument:
            return "This track has no instrument plug-in to load a preset into.";
        case PresetRefusal::SharedRack:
            return "Presets load into dedicated instruments, not shared racks.";
        case PresetRefusal::NoExactIdentity:
            return "This instrument has no exact component identity, so the preset cannot be verified.";
        case PresetRefusal::Frozen:
            return "Unfreeze this track to load a preset.";
        case PresetRefusal::Busy:
            return "Wait for the current freeze, rack change or session load to finish, then load the preset.";
        case PresetRefusal::InstrumentChanged:
            return "The track's instrument changed while the preset was loading.";
        case PresetRefusal::EditorHoldsFactory:
            return "Close the plug-in editor to choose a factory preset here, or choose it in the editor.";
    }
    return {};
}

void begin_preset_load(NativeApp& app, presets::PresetLoadRequest request) {
    auto& shell = app.view->shell;
    const std::size_t part = request.part;
    // The checks run in a fixed order and the first that fails gives the notice. The queue is
    // changed only after all of them have passed and the reader has been started, so a refused
    // request leaves a load already running for the part in place.
    const auto* rack = rack_of_part(shell, part);
    if (!rack) {
        return refuse(app, request, PresetRefusal::NoInstrument);
    }
    if (!quova_app_control_plugins::is_dedicated(*rack)) {
        return refuse(app, request, PresetRefusal::SharedRack);
    }
    const auto target = presets::PresetTarget::for_rack(*rack);
    if (!target) {
        return refuse(app, request, PresetRefusal::NoExactIdentity);
    }
    // A curated default never replaces a sound the instrument already has.
    if (request.curated && !rack->state.bytes().empty()) {
        return;
    }
    // The rack's id and path are copied into the job as they are now; `target_still_current`
    // compares them with the part's rack when the state arrives.
    PresetLoadJob load{request, rack->id, rack->path, std::nullopt, std::nullopt, std::nullopt, false};
    // The frozen marks may cover fewer parts than there are. With marks for 4 parts, part 6 counts
    // as not frozen.
    if (part < shell.part_frozen.size() && shell.part_frozen[part]) {
        return refuse(app, request, PresetRefusal::Frozen);
    }
    // A pending rack edit, a freeze restore under way or a freeze that holds this part can each
    // change the instrument beneath the load. `app.freeze` must exist, while the managers may be
    // missing.
    const bool busy = (app.managers && app.managers->rack_edit.pending.has_value()) ||
                      app.freeze->restore.is_pending() ||
                      quova_app_freeze_job::freeze_holds_part(app.freeze->control.slot, part);
    if (busy) {
        return refuse(app, request, PresetRefusal::Busy);
    }
    if (std::holds_alternative<presets::AudioUnitFactoryPreset>(request.source)) {
        if (!target->is_audio_unit()) {
            return refuse(app, request, PresetRefusal::NoExactIdentity);
        }
        // The editor is checked before the request goes out, because the request already changes
        // the preset in the running instrument. For a file, the tick can still ask the editor to
        // close later.
        if (editor_has_part(app, part)) {
            return refuse(app, request, PresetRefusal::EditorHoldsFactory);
        }
        if (!app.managers || !app.managers->voices) {
            return refuse(app, request, PresetRefusal::Busy);
        }
        // The running instrument selects the preset and answers with the state it then has.
        load.factory = app.managers->voices->request_audio_unit_factory_presets(
            part, std::get<presets::AudioUnitFactoryPreset>(request.source).number);
    } else {
        auto [sender, receiver] = base::make_channel<PresetFileReply>();
        const auto path = std::get<presets::PresetFile>(request.source).path;
        auto done = std::make_shared<std::atomic<bool>>(false);
        // The thread owns the sender and has its own copies of the path and the target. It touches
        // nothing of the application, so it can run on after its load has been replaced.
        auto reader =
            base::spawn("quova-preset-load", [sender = std::move(sender), path, target = *target, done]() mutable {
                // Set however the body ends, so that the frame joins the thread.
                const struct MarkDone {
                    // `mark` is declared first in the body and so destroyed last of its locals, on
                    // an early exit too. The release store pairs with the acquire load in
                    // `join_finished_readers`.
                    std::shared_ptr<std::atomic<bool>> flag;
                    ~MarkDone() { flag->store(true, std::memory_order_release); }
                } mark{std::move(done)};
                auto state = presets::preset_component_state(path, target);
                // A load nobody waits for any more is simply dropped.
                if (state) {
                    (void)sender.send(PresetFileReply(std::move(*state)));
                } else {
                    (void)sender.send(base::fail(state.error().display()));
                }
            });
        // If the thread does not start, the function returns before the queue and the loading name
        // are touched.
        if (!reader) {
            if (!request.curated) {
                app.presets->browser.notice = std::string(tr(kLoadNotStarted));
            }
            return;
        }
        // The thread goes to the readers and its receiver to the job, so dropping the job leaves
        // the thread where it can still be joined.
        app.presets->readers.push_back({std::move(*reader), std::move(done)});
        load.file = std::move(receiver);
    }
    auto& browser = app.presets->browser;
    // Only a load chosen in the browser shows its name there; a curated default runs beside
    // whatever the browser displays.
    if (!request.curated) {
        browser.notice.reset();
        browser.loading = request.name;
    }
    auto& loads = app.presets->loads;
    // A newer load replaces an older one for the same part. If A and then B are chosen for part 2,
    // A's job goes together with its receiver, and a late reply for A cannot overwrite B.
    std::erase_if(loads, [&](const PresetLoadJob& other) { return other.request.part == part; });
    loads.push_back(std::move(load));
    mirror_pending(app);
    request_redraw_all(app);
}

void begin_factory_preset_read(NativeApp& app, std::size_t part) {
    auto& factory = app.presets->browser.factory;
    if (editor_has_part(app, part)) {
        factory.state = quova_app_views_presets::FactoryFailed{
            std::string(tr(preset_refusal_text(PresetRefusal::EditorHoldsFactory)))};
        return;
    }
    if (!app.managers || !app.managers->voices) {
        factory.state = quova_app_views_presets::FactoryFailed{"the instrument host stopped"};
        return;
    }
    // The receiver is kept in the browser's own state and not in the load queue. No preset number
    // is passed, unlike in a load, which names the preset to select.
    factory.state = quova_app_views_presets::FactoryLoading{
        app.managers->voices->request_audio_unit_factory_presets(part, std::nullopt)};
    request_redraw_all(app);
}

void begin_curated_default_load(NativeApp& app, std::size_t part) {
    if (!app.presets) {
        return;
    }
    const auto* rack = rack_of_part(app.view->shell, part);
    if (!rack || !quova_app_control_plugins::is_dedicated(*rack)) {
        return;
    }
    auto curated = presets::curated_load_for(*rack, presets::user_standard_roots());
    // The pending loads are consulted first, because `begin_preset_load` would drop a load that
    // the part already has, including one the user chose.
    if (!curated || !presets::curated_load_may_start(app.presets->browser.pending_loads, part)) {
        return;
    }
    begin_preset_load(app, presets::PresetLoadRequest{std::move(curated->name), std::move(curated->folders),
                                                      presets::PresetFile{std::move(curated->path)}, part, true});
}

void tick_preset_loads(NativeApp& app) {
    // Readers are joined before the check for an empty queue, so threads whose loads are gone are
    // still cleaned up.
    join_finished_readers(*app.presets);
    auto loads = std::exchange(app.presets->loads, {});
    if (loads.empty()) {
        return;
    }
    std::vector<PresetLoadJob> going_on;
    for (auto& load : loads) {
        // Loads that go on are moved to the new list in their old order; the others are dropped
        // along with their receivers.
        if (tick_one_preset_load(app, load)) {
            going_on.push_back(std::move(load));
        }
    }
    app.presets->loads = std::move(going_on);
    // The mirror is renewed after the whole pass, so the browser no longer lists loads that ended
    // in this frame.
    mirror_pending(app);
}

void apply_preset_requests(NativeApp& app, quova_app_shell::NativeShellAction& action) {
    if (const auto part = std::exchange(action.open_preset_browser, std::nullopt)) {
        app.presets->browser.open_for(*part);
        request_redraw_all(app);
    }
}

void apply_preset_browser_requests(NativeApp& app, quova_app_views_presets::PresetBrowserRequests& requests) {
    // Each request is taken out before it is carried out, so the same set of requests does not
    // start a load twice.
    if (auto load = std::exchange(requests.load, std::nullopt)) {
        begin_preset_load(app, std::move(*load));
    }
    if (const auto part = std::exchange(requests.factory_read, std::nullopt)) {
        begin_factory_preset_read(app, *part);
    }
}

}  // namespace quova_app_frame
