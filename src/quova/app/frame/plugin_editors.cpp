#include "quova/app/frame/plugin_editors.h"

#include "quova/app/editors/plugin_editor_controller.h"
#include "quova/app/frame/audio_managers.h"
#include "quova/app/frame/native_app.h"
#include "quova/app/frame/view_state.h"

namespace quova_app_frame {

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

}  // namespace quova_app_frame
