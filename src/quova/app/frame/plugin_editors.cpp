#include "quova/app/frame/plugin_editors.h"

#include "quova/app/editors/plugin_editor_controller.h"
#include "quova/app/frame/audio_managers.h"
#include "quova/app/frame/native_app.h"
#include "quova/app/frame/view_state.h"
#include "quova/app/shell/rack_identities.h"

namespace quova_app_frame {

namespace {

class ControllerEditorSide final : public quova_app_control_plugins::EditorSide {
  public:
    explicit ControllerEditorSide(quova_app_editors::PluginEditorController& controller) : controller_(controller) {}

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
        if (rack_editor_token != 0)
            token = quova_app_shell::rack_editor_token_for_part(shell, part);
        std::optional<std::uint32_t> rate;
        if (output.sample_rate != 0)
            rate = output.sample_rate;
        std::optional<std::size_t> block;
        if (output.block_frames)
            block = *output.block_frames;
        // No device named: the audition plays on whatever output the system chooses.
        quova_audio::backend::OutputSelection device = quova_audio::backend::AutomaticOutput{};
        if (!output.device.empty())
            device =
                quova_audio::backend::ExplicitOutput{output.device, output.buffer, output.sample_rate, output.channels};
        controller_.open_selected_with_rack(part, std::move(token), shell, rate, block, std::move(device));
    }

  private:
    quova_app_editors::PluginEditorController& controller_;
};

}  // namespace

void tick_editor_hold(NativeApp& app) {
    auto& controller = *app.editors;
    const auto held = controller.held_part();
    std::optional<quova_app_shell::RackEditorToken> token;
    if (controller.session && controller.session->rack_token) {
        token = controller.session->rack_token;
    }
    controller.tick(app.view->shell);
    if (held && controller.held_part() != held && token && app.managers) {
        (void)app.managers->racks.finish_editor(token->rack, token->lifecycle_generation);
    }
}

std::unique_ptr<quova_app_control_plugins::EditorSide> controller_editor_side(
    quova_app_editors::PluginEditorController& controller) {
    return std::make_unique<ControllerEditorSide>(controller);
}

}  // namespace quova_app_frame
