// The Parts pane beside the score page: one row per part with its colour bar, name, mute and solo keys and a
// level meter, at the heights of the studio's part rows. Only the rows near the visible band are built; the
// row offsets are summed once per studio projection.
#pragma once

#include <memory>

#include "gui/ui.h"
#include "quova/app/shell/audio_view.h"
#include "quova/app/shell/state.h"
#include "quova/app/views/studio/variable_row_index.h"

namespace quova_app_views_studio {

/// Rows this far above and below the visible band are drawn too.
inline constexpr float kPartsPaneOverscan = 72;
/// Space above the first row and below the last.
inline constexpr float kPartsPaneInset = 8;

void parts_pane_ui(gui::Ui& ui, quova_app_shell::ShellState& shell, quova_app_shell::AppAudioView& audio);

/// The index kept for the pane, or a new one when the projection or the number of rows changed.
[[nodiscard]] std::shared_ptr<const VariableRowIndex> parts_pane_index(gui::Ui& ui,
                                                                       const quova_app_shell::ShellState& shell);

}  // namespace quova_app_views_studio
