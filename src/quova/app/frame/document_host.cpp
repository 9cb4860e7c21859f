/*
 * Carries out the document lifecycle's requests on the running application. Each call is passed on
 * to the part of the application that owns the matter, such as the shell view, audio, freezes,
 * editors, effects or assistant, and results are translated into the document layer's own types.
 * The host keeps no state of its own beyond a reference to the application, so answers reflect the
 * moment of the call. Several parts may be absent, and the calls that check for them then do
 * nothing or give an empty answer. Plug-in state capture is a sequence: begin, poll with the
 * revision that begin returned, or cancel.
 */
#include "quova/app/frame/document_host.h"

#include "quova/app/catalog/bank_catalog.h"
#include "quova/app/control/assistant/assistant_state.h"
#include "quova/app/control/freeze/freeze_invalidation.h"
#include "quova/app/editors/assignment_match.h"
#include "quova/app/editors/plugin_editor_controller.h"
#include "quova/app/frame/audio_managers.h"
#include "quova/app/frame/effects_steps.h"
#include "quova/app/frame/event_loop.h"
#include "quova/app/frame/freeze_state.h"
#include "quova/app/frame/freeze_steps.h"
#include "quova/app/frame/gpu_state.h"
#include "quova/app/frame/playback_steps.h"
#include "quova/app/frame/settings_state.h"
#include "quova/app/frame/studio_strips.h"
#include "quova/app/frame/support_state.h"
#include "quova/app/frame/view_commands.h"
#include "quova/app/frame/view_state.h"
#include "quova/app/playback/app_audio.h"
#include "quova/app/playback/playback_refresh.h"
#include "quova/app/shell/audio_view.h"
#include "quova/app/shell/layout_file.h"

namespace quova_app_frame {

namespace {

class AppDocumentHost final : public quova_app_control::document::DocumentHost {
  public:
    explicit AppDocumentHost(NativeApp& app) : app_(app) {}
    quova_app_shell::ShellState& shell() override { return app_.view->shell; }
    quova_app_support::retirement::LargeDataRetirement& retirement() override { return *app_.support->retirement; }
    void request_redraw() override { request_redraw_all(app_); }
    // Without GPU state there is no window to name, and the title is dropped rather than kept for
    // later.
    void set_window_title(const std::string& title) override {
        if (app_.gpu) {
            app_.gpu->window().set_title(title);
        }
    }
    platform::FileDialogs* dialogs() override { return app_.dialogs.get(); }
    platform::Clipboard* clipboard() override {
        return app_.loop && app_.loop->desktop ? &app_.loop->desktop->clipboard() : nullptr;
    }
    void stop_audio() override { app_.audio->stop(); }
    // The namespace is needed: inside the class the bare name finds this member, which takes no
    // argument, and the call would not compile.
    void drop_document_freezes() override { quova_app_frame::drop_document_freezes(app_); }
    void release_live_voices() override {
        auto host = refresh_host(app_);
        quova_app_playback::release_live_voices(*app_.playback, host);
    }
    void carry_live_voices() override {
        auto host = refresh_host(app_);
        quova_app_playback::carry_live_voices(*app_.playback, host);
    }
    void reset_effects_for_document() override {
        if (app_.effects) {
            quova_app_control_effects::reset_effect_runtime_for_document(app_.effects->runtime, effects_host(app_));
        }
    }
    // Moves the audio side over to the new document. The output authority is remembered first and
    // the old transport's leftovers are cleared before playback is told that a document was
    // installed, so the new document's setup does not meet an old seek or timer.
    void replace_audio() override {
        remember_current_output_authority(app_);
        // Nothing of the old document's transport may wake the loop or show in the status bar.
        app_.loop->pending_seek.reset();
        app_.loop->timers.seek.reset();
        app_.loop->timers.poll.reset();
        if (app_.managers) {
            // A new snapshot is put in place instead of clearing the old one: whoever still holds
            // the old pointer keeps the old object and cannot change what is shown for the new
            // document.
            app_.managers->audio_telemetry = std::make_shared<quova_audio::backend_telemetry::AudioTelemetrySnapshot>();
        }
        auto host = refresh_host(app_);
        quova_app_playback::document_installed(*app_.playback, host);
    }
    void invalidate_lane_views(std::vector<quova_app_support::retirement::RetiredLargeValue>& batch) override {
        release_lane_views(app_, batch);
    }
    void request_document_lanes(std::vector<quova_app_support::retirement::RetiredLargeValue>& batch) override {
        request_lanes_for_document(app_, batch);
    }
    void editor_follows_part_reindex(std::span<const std::optional<std::size_t>> remap) override {
        if (app_.editors) {
            app_.editors->follow_part_reindex(remap);
        }
    }
    bool rack_routing_pending() override { return app_.managers && app_.managers->rack_edit.pending.has_value(); }
    bool session_audio_loading() override { return app_.freeze->restore.is_pending(); }
    std::vector<quova_app_session_file::SaveFreezeInput> part_freezes_to_save() override {
        return quova_app_control_freeze::part_freeze_save_inputs(app_.freeze->stems, app_.view->shell);
    }
    std::vector<quova_app_session_file::SavedFreezeUpdate> install_saved_freezes(
        std::vector<quova_app_session_file::SavedFreezeUpdate> updates) override {
        return quova_app_control_freeze::install_saved_freezes(app_.freeze->stems, std::move(updates));
    }
    std::vector<quova_app_session_file::SaveRackFreezeInput> rack_freezes_to_save() override {
        return quova_app_control_freeze::rack_freeze_save_inputs(app_.freeze->racks, freeze_context(app_));
    }
    void session_freezes_opened(const std::filesystem::path& session,
                                const std::map<std::size_t, quova_app_session_file::FreezeRow>& rows,
                                const quova_app_control::document::PreparedRackFreezeRows& rack_rows) override {
        freezes_opened(app_, session, rows, rack_rows);
    }
    // The catalog rule needs both the bank catalog and the plug-in preferences; when either is
    // absent the plain rule is used.
    quova_app_racks::BankAdmissionRule bank_admission_rule() override {
        if (!app_.managers || !app_.settings) {
            return quova_app_racks::plain_admission;
        }
        // The rule holds both lists by reference; it is used at once, while the application owns them.
        return quova_app_catalog::bank_catalog::catalog_admission_rule(app_.managers->catalog,
                                                                       app_.settings->plugin_preferences);
    }
    void close_plugin_editor() override {
        // The document is replaced: a part waiting for its editor has no voice to get back.
        if (app_.managers) {
            // The wait is simply dropped. Going through abandon_editor_voice_wait instead could
            // reopen a live voice for a part of the document being replaced.
            app_.managers->editor_voice.reset();
        }
        if (app_.editors) {
            app_.editors->close(app_.view->shell);
        }
    }
    void forget_editor_part_instruments() override {
        // A busy lane keeps them until the controller's own retirement runs; nothing here waits for it.
        if (app_.editors) {
            (void)app_.editors->clear_part_instruments(app_.view->shell);
        }
    }
    quova_app_assistant::VovidarState* vovidar() override {
        return app_.assistant ? &app_.assistant->vovidar : nullptr;
    }
    // Order matters here: the request is cancelled and its receiver dropped before the
    // conversation state is taken out, so a late reply has no way into the next document. The old
    // state is moved into the caller's batch instead of being destroyed on the spot.
    void retire_assistant_document(std::vector<quova_app_support::retirement::RetiredLargeValue>& batch) override {
        if (!app_.assistant) {
            return;
        }
        auto& assistant = *app_.assistant;
        assistant.cancel_request();
        assistant.receiver.reset();
        batch.push_back(
            quova_app_support::retirement::RetiredLargeValue::unknown(assistant.vovidar.take_document_state()));
        ++assistant.pane_reset;
    }
    // Returns the instrument revision at the start of the capture, which the caller hands back to
    // each poll. Empty means that no capture began, so there is nothing to poll.
    std::optional<std::uint64_t> begin_plugin_state_capture() override {
        if (!app_.editors->begin_save_capture()) {
            return std::nullopt;
        }
        return quova_app_editors::instrument_revision(app_.view->shell);
    }
    quova_app_control::document::PluginStateCapture poll_plugin_state_capture(std::uint64_t revision) override {
        using quova_app_control::document::PluginStateCapture;
        switch (app_.editors->poll_save_capture(app_.view->shell, revision)) {
            case quova_app_editors::CapturePoll::Running:
                return PluginStateCapture::Capturing;
            case quova_app_editors::CapturePoll::Applied:
                return PluginStateCapture::Captured;
            case quova_app_editors::CapturePoll::NoCapture:
            // Polling with no capture under way counts as a failure too, so a caller waiting for
            // the result does not wait forever.
            case quova_app_editors::CapturePoll::Failed:
                break;
        }
        return PluginStateCapture::Failed;
    }
    void cancel_plugin_state_capture() override { app_.editors->cancel_save_capture(); }
    quova_app_control::document::EffectCapture capture_effects_before(
        quova_app_control::document::DocumentContinuation then,
        std::optional<std::filesystem::path> save_target) override {
        using quova_app_control::document::EffectCapture;
        // The continuation may run long after this call returns, so it captures no reference to
        // this host or the documents. It looks both up in the application it is given when it
        // runs; the application's document_host must be set by then.
        const auto outcome = quova_app_frame::capture_effects_before(
            app_, [then = std::move(then)](NativeApp& app) { then(*app.documents, *app.document_host); },
            std::move(save_target));
        switch (outcome) {
            case quova_app_control_effects::EffectGuard::Proceed:
                return EffectCapture::Proceed;
            case quova_app_control_effects::EffectGuard::Deferred:
                return EffectCapture::Deferred;
            case quova_app_control_effects::EffectGuard::Dropped:
                break;
        }
        return EffectCapture::Dropped;
    }
    // True only when a failed dispatch was there to cancel, so the caller can tell a real
    // cancellation from a call that changed nothing.
    bool cancel_effect_retry_intent() override {
        if (!app_.effects || !app_.effects->runtime.failed_dispatch) {
            return false;
        }
        quova_app_control_effects::cancel_effect_retry_intent(app_.effects->runtime);
        return true;
    }
    bool holds_live_effects() override {
        // The cast gives null both when there is no audio object and when it is of another kind;
        // either way no live effects are reported.
        auto* audio = dynamic_cast<quova_app_playback::AppAudio*>(app_.audio.get());
        return audio != nullptr && audio->active_effects().has_value();
    }
    bool effect_capture_pending() override {
        return app_.effects && quova_app_control_effects::effect_capture_pending(app_.effects->runtime);
    }
    // Only asks for the end: the call returns to its caller with the application still in place,
    // and the loop does the actual exit.
    void quit() override {
        // Nothing the editors started may hold up the exit.
        app_.editors->detach_for_exit();
        // The loop saves the pane layout as it ends.
        app_.view->quit_requested = true;
        request_redraw_all(app_);
    }

    std::string layout_json() override {
        return quova_app_shell::panels::layout_to_json(app_.view->tree, app_.view->chrome);
    }
    void install_layout(quova_app_shell::panels::SavedLayout saved) override {
        // Whether the assistant pane is detached belongs to the running application, not to the
        // saved layout, so it is read before the chrome is overwritten and put back afterwards.
        bool detached = app_.view->chrome.vovidar_detached;
        app_.view->tree = std::move(saved.tree);
        app_.view->chrome = std::move(saved.chrome);
        app_.view->chrome.vovidar_detached = detached;
        // A saved layout may show the pane inside the main window. If it was saved attached and is
        // installed while the pane is detached, the flag stays true and the pane is hidden in the
        // new tree, so it does not appear twice. When not detached, the tree's own visibility
        // stands.
        if (detached) {
            quova_app_shell::panels::set_pane_visible(app_.view->tree, app_.view->chrome,
                                                      quova_app_shell::panels::PaneKind::Vovidar, false);
        }
        request_redraw_all(app_);
    }

  private:
    // Not owned: the application must outlive this host.
    NativeApp& app_;
};

}  // namespace

// Callers see only the interface, as the class is local to this file. The host reads the
// application's parts at each call, so it can be made before the optional ones exist.
std::unique_ptr<quova_app_control::document::DocumentHost> make_document_host(NativeApp& app) {
    return std::make_unique<AppDocumentHost>(app);
}

}  // namespace quova_app_frame
