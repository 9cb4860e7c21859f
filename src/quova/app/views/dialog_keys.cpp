/*
 * Takes the key's own click first, then falls back to this frame's pointer input, tested against
 * the key's rectangle.
 */
#include "quova/app/views/dialog_keys.h"

#include "gui/context.h"

namespace quova_app_views {

bool dialog_key_clicked(gui::Ui& ui, const gui::Response& key) {
    if (key.clicked()) {
        return true;
    }
    const auto& input = ui.ctx().input();
    const auto pointer = input.hover_pos();
    return key.contains_pointer && pointer && key.rect.contains(*pointer) &&
           input.button_clicked(gui::PointerButton::Primary);
}

}  // namespace quova_app_views
