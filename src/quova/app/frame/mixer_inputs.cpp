/*
 * Gathers, from the application's separate state blocks, the values the mixer pane draws from.
 * Both builders read that state without changing it and return a fresh value; the sound context
 * also carries pointers into the managers and settings, so it must not outlive them. The scene
 * installer is the one function here that writes, and it acts once per pending request.
 */
#include "quova/app/frame/mixer_inputs.h"

#include "quova/app/control/document/documents.h"
#include "quova/app/control/export/begin_export.h"
#include "quova/app/frame/audio_managers.h"
#include "quova/app/frame/freeze_state.h"
#include "quova/app/frame/settings_state.h"
#include "quova/app/frame/studio_rail.h"
#include "quova/app/frame/view_state.h"
#include "quova/app/freeze/job/pending_freeze.h"
#include "quova/app/playback/app_audio.h"
#include "quova/app/racks/shared_output.h"
#include "quova/app/views/mixer/rack_scene.h"

namespace quova_app_frame {

namespace {

// A running freeze's progress packed as the freeze job reports it: blocks done above, blocks in all below.
std::uint64_t packed_progress(const quova_app_freeze_job::FreezeRenderState& render) {
    // Widening before the shift keeps the completed count in the upper 32 bits: 3 of 10 blocks
    // pack as 0x000000030000000A.
    return (std::uint64_t(render.completed) << 32) | render.total;
}

}  // namespace

quova_app_views_mixer::TrackSoundContext mixer_sound_context(NativeApp& app) {
    quova_app_views_mixer::TrackSoundContext context;
    // Managers are built late in start-up, so without them these fields keep their defaults.
    if (app.managers) {
        context.editor_part = app.managers->editor->held_part();
        context.catalog = &app.managers->catalog;
        context.instruments = &app.managers->enabled.instruments();
    }
    if (app.settings) {
        context.preferences = &app.settings->plugin_preferences;
    }
    return context;
}

quova_app_views_mixer::MixerFreezeView mixer_freeze_view(NativeApp& app) {
    quova_app_views_mixer::MixerFreezeView view;
    const auto& shell = app.view->shell;
    // The cast gives null when the audio side is another implementation; every part then starts
    // from Ready.
    auto* coordinator = dynamic_cast<quova_app_playback::AppAudio*>(app.audio.get());
    const auto& slot = app.freeze->control.slot;
    const auto render = quova_app_freeze_job::freeze_render_state(slot);
    view.part_status.reserve(shell.parts.size());
    for (std::size_t part = 0; part < shell.parts.size(); ++part) {
        quova_app_racks::PartPlayStatus stored = quova_app_racks::play::Ready{};
        if (coordinator) {
            const auto& board = coordinator->part_status_board();
            // The board may list fewer parts than the shell; a part beyond its end stays Ready.
            if (part < board.statuses.size()) {
                stored = board.statuses[part];
            }
        }
        quova_app_racks::FreezeViewInput input;
        if (render && quova_app_freeze_job::freeze_holds_part(slot, part)) {
            input.running_job_progress = packed_progress(*render);
        }
        // A part past the end of the frozen flags counts as not frozen.
        input.marked_frozen = part < shell.part_frozen.size() && shell.part_frozen[part];
        input.frozen_audio_present = app.freeze->stems.get(part) != nullptr;
        view.part_status.push_back(quova_app_racks::freeze_view_status(stored, input));
    }
    view.export_running = app.exports->pending.has_value();
    if (app.managers) {
        // A part whose editor is open or waits for its voice cannot be frozen.
        view.editor_part = app.managers->editor->held_part();
        // The held part takes precedence; the waiting voice is consulted only when no part is
        // held.
        if (!view.editor_part && app.managers->editor_voice) {
            view.editor_part = app.managers->editor_voice->part;
        }
    }
    view.running_rack_freeze = running_rack_freeze(app);
    if (const auto& batch = app.freeze->control.batch) {
        view.batch_running = true;
        // With a batch present but no render state, the block counts read 0 of 0 while the part
        // counts remain.
        view.batch_progress = quova_app_views_mixer::FreezeAllProgress{
            batch->done, batch->total, render ? render->completed : 0, render ? render->total : 0};
    }
    // Stops at the first part that has an instrument and is not frozen: if part 0 is frozen and
    // part 1 qualifies, part 2 is not examined.
    for (std::size_t part = 0; part < shell.parts.size() && !view.any_freezable; ++part) {
        const auto& instruments = *shell.part_instruments;
        const bool frozen = part < shell.part_frozen.size() && shell.part_frozen[part];
        view.any_freezable = part < instruments.size() && instruments[part].has_value() && !frozen;
    }
    return view;
}

void install_pending_rack_scene(NativeApp& app) {
    auto& view = *app.view;
    const auto& documents = *app.documents;
    // Returning here leaves the flag set, so a later call tries again once a document is loaded
    // and no load is deferred.
    if (!view.rack_scene_pending || documents.document_generation == 0 || documents.deferred_load) {
        return;
    }
    view.rack_scene_pending = false;
    quova_app_views_mixer::install_screenshot_rack_scene(view.shell);
}

}  // namespace quova_app_frame
