/*
 * Joins the plug-in editor controller to the plug-in work and to the frame. An adapter forwards
 * the plug-in work's calls to the controller, translating output settings and rack tokens on the
 * way, and sums up the controller's separate sessions in one snapshot. The frame's step compares
 * the part held before and after the controller's tick, and restores that part's live voice once
 * it has been let go. The adapter keeps only references, so the controller and the catalog must
 * outlive it.
 */
#include "quova/app/frame/plugin_editors.h"

#include "base/text_case.h"
#include "quova/app/editors/plugin_editor_controller.h"
#include "quova/app/frame/audio_managers.h"
#include "quova/app/frame/editor_voice.h"
#include "quova/app/frame/native_app.h"
#include "quova/app/frame/view_state.h"
#include "quova/app/shell/rack_identities.h"

namespace quova_app_frame {

namespace {

/// A cancelled open's helper is confirmed stuck once its thread is still running after the time its cancelling
/// phase was given.
bool cancelled_open_stuck(const quova_app_editors::CancelledOpen& open) {
    // A finished thread is not stuck, however long its phase took, so this is asked before the
    // phase is looked at.
    if (open.thread_finished->load(std::memory_order_acquire)) {
        return false;
    }
    // The lock is only tried, so the caller does not wait for whoever holds it. A lock that is
    // taken, or a phase without a status, counts as not stuck for now, and a later call can decide
    // otherwise.
    std::unique_lock lock(open.cancel_phase->lock, std::try_to_lock);
    if (!lock.owns_lock() || !open.cancel_phase->status) {
        return false;
    }
    const auto& status = *open.cancel_phase->status;
    // The limit itself already counts: a phase started at 10 s with a timeout of 5 s is stuck from
    // 15 s on.
    return quova_app_plugin_host_phase::Clock::now() >= status.started + status.timeout;
}

class ControllerEditorSide final : public quova_app_control_plugins::EditorSide {
  public:
    ControllerEditorSide(quova_app_editors::PluginEditorController& controller,
                         const std::vector<quova_app_catalog::InstrumentInfo>& catalog)
        : controller_(controller), catalog_(catalog) {}

    [[nodiscard]] std::optional<std::size_t> held_part() const override { return controller_.held_part(); }
    [[nodiscard]] std::optional<quova_app_racks::RackId> held_rack() const override {
        return controller_.held_rack_id();
    }
    [[nodiscard]] bool session_holds_part(std::size_t part) const override {
        // The open session, or the outgoing one that a capture or the session lane is still finishing.
        return (controller_.session && controller_.session->part == part) ||
               (controller_.save_capture && controller_.save_capture->part == part) ||
               (controller_.closing && controller_.closing->part == part);
    }
    void close(quova_app_shell::ShellState& shell) override { controller_.close(shell); }
    bool replace_part_instrument_after_editor(quova_app_shell::ShellState& shell, std::size_t part,
                                              std::optional<quova_app_racks::PartInstrument> instrument,
                                              bool closed) override {
        return controller_.replace_part_instrument_after_editor(shell, part, std::move(instrument), closed);
    }
    void open_selected_with_rack(std::size_t part, quova_app_shell::ShellState& shell,
                                 const quova_app_control_plugins::EditorOutput& output,
                                 std::uint64_t rack_editor_token) override {
        std::optional<quova_app_shell::RackEditorToken> token;
        // The number only says whether a rack token is wanted, with zero for none. The token
        // passed on is looked up in the shell for this part.
        if (rack_editor_token != 0) {
            token = quova_app_shell::rack_editor_token_for_part(shell, part);
        }
        std::optional<std::uint32_t> rate;
        // A stream rate of zero counts as unknown: 48000 is passed on, while 0 leaves `rate`
        // empty.
        if (output.stream_rate && *output.stream_rate != 0) {
            rate = output.stream_rate;
        }
        std::optional<std::size_t> block;
        if (output.block_frames) {
            block = *output.block_frames;
        }
        // No device named: the audition plays on whatever output the system chooses.
        quova_audio::backend::OutputSelection device = quova_audio::backend::AutomaticOutput{};
        if (!output.device.empty()) {
            device =
                quova_audio::backend::ExplicitOutput{output.device, output.buffer, output.sample_rate, output.channels};
        }
        controller_.open_selected_with_rack(part, std::move(token), shell, rate, block, std::move(device),
                                            catalog_name(shell, part));
    }
    [[nodiscard]] quova_app_control_plugins::EditorSessions sessions(
        const quova_app_shell::ShellState& shell) const override {
        // The order of the blocks below is a ranking, because `showing_part` and the token keep
        // the first value they get. With a session on part 2 and a deferred open for part 5,
        // `open_part` and `showing_part` are both 2 and `settling` is true.
        quova_app_control_plugins::EditorSessions out;
        const auto take_token = [&](const std::optional<quova_app_shell::RackEditorToken>& token) {
            // The rack and the currency flag are set together from one token, so `token_current`
            // always speaks of the rack in `token_rack`.
            if (!token || out.token_rack) {
                return;
            }
            out.token_rack = token->rack;
            out.token_current = quova_app_shell::rack_editor_token_is_current(shell, *token);
        };
        const auto& c = controller_;
        if (c.session) {
            take_token(c.session->rack_token);
            out.open_part = c.session->part;
            out.showing_part = c.session->part;
        }
        if (c.pending_open) {
            take_token(c.pending_open->rack_token);
            out.showing_part = out.showing_part.value_or(c.pending_open->part);
        }
        // A cancelled open is reported through its own fields and leaves `showing_part` alone, so
        // that its part is not taken for one whose editor is shown or on its way.
        if (c.cancelled_open) {
            take_token(c.cancelled_open->rack_token);
            out.cancelled_part = c.cancelled_open->part;
            out.cancelled_stuck = cancelled_open_stuck(*c.cancelled_open);
        }
        if (c.save_capture) {
            take_token(c.save_capture->rack_token);
            out.showing_part = out.showing_part.value_or(c.save_capture->part);
        }
        if (c.deferred_open) {
            take_token(c.deferred_open->rack_token);
            out.showing_part = out.showing_part.value_or(c.deferred_open->part);
        }
        // A pending open alone does not count as settling, though it does set `showing_part`.
        out.settling = c.cancelled_open || c.save_capture || c.deferred_open;
        return out;
    }
    void reshow_editor(std::size_t part) override { controller_.reshow_editor(part); }
    void dismiss_notice() override { controller_.error.reset(); }
    void drop_cancelled_open() override { controller_.cancelled_open.reset(); }

  private:
    /// The catalog's name of the plug-in class the part plays, or nothing when the catalog does not know it.
    [[nodiscard]] std::string catalog_name(const quova_app_shell::ShellState& shell, std::size_t part) const {
        // No assignment list, a part beyond its end and a part without an instrument all give an
        // empty name.
        if (!shell.part_instruments || part >= shell.part_instruments->size() || !(*shell.part_instruments)[part]) {
            return {};
        }
        const quova_app_racks::PartInstrument& assigned = *(*shell.part_instruments)[part];
        for (const auto& info : catalog_) {
            // Class id and path must both match, so two files that offer the same class id are
            // told apart. The id is compared without regard to ASCII case, and the first match in
            // catalog order wins.
            if (base::equal_ignoring_ascii_case(info.uid, assigned.uid) &&
                quova_app_catalog::same_path(info.path, assigned.path)) {
                return info.name;
            }
        }
        return {};
    }

    quova_app_editors::PluginEditorController& controller_;
    const std::vector<quova_app_catalog::InstrumentInfo>& catalog_;
};

}  // namespace

void tick_editor_hold(NativeApp& app) {
    auto& controller = *app.editors;
    // The held part and its token are read before the tick, because the tick can end the session
    // that carries them.
    const auto held = controller.held_part();
    std::optional<quova_app_shell::RackEditorToken> token;
    if (controller.session && controller.session->rack_token) {
        token = controller.session->rack_token;
    }
    controller.tick(app.view->shell);
    // Moving to another part counts as letting go too. If part 3 was held and the controller now
    // holds part 4 or none, part 3 gets its voice back; if no part was held before, there is
    // nothing to restore.
    if (held && controller.held_part() != held && app.managers) {
        // The rack is told that its editor has finished before the voice is restored. The token's
        // generation goes along, so the rack manager can tell which lending is meant.
        if (token) {
            (void)app.managers->racks.finish_editor(token->rack, token->lifecycle_generation);
        }
        restore_live_voice_after_editor(app, *held);
    }
}

std::unique_ptr<quova_app_control_plugins::EditorSide> controller_editor_side(
    quova_app_editors::PluginEditorController& controller,
    const std::vector<quova_app_catalog::InstrumentInfo>& catalog) {
    // Both arguments are kept by reference, and a catalog filled later is seen by the adapter's
    // next lookup.
    return std::make_unique<ControllerEditorSide>(controller, catalog);
}

}  // namespace quova_app_frame
