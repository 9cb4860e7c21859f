// The click rule of the keys of the shell's own small dialogs.
#pragma once

#include "gui/response.h"
#include "gui/ui.h"

namespace quova_app_views {

/// A click the key reports, or a primary click this frame with the pointer over it: a press that began just
/// outside the key and was released on it still answers the dialog.
[[nodiscard]] bool dialog_key_clicked(gui::Ui& ui, const gui::Response& key);

}  // namespace quova_app_views
