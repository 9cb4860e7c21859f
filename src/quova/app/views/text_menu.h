// The right-click menu of the application's text fields. It acts on the selection as it was before the
// right-click moved the caret, and hands Cut, Copy and Paste to the application, which replays them as the
// toolkit's own input in the next frame; a read-only field offers only "Copy all".
#pragma once

#include <optional>
#include <string_view>

#include "gui/response.h"
#include "gui/ui.h"
#include "quova/app/shell/shell_action.h"

namespace quova_app_views {

/// Called every frame right after the field is drawn. `read_only_text` is the field's whole text when it is
/// read-only and absent when it is editable; a chosen command goes into `slot`.
void text_edit_context_menu(gui::Ui& ui, const gui::Response& field, std::optional<quova_app_shell::EditCommand>& slot,
                            std::optional<std::string_view> read_only_text = std::nullopt);

}  // namespace quova_app_views
