// The instrument audition: a small window, while a part's plug-in editor is open, that plays the very sound loaded
// in the editor from a piano keyboard, with the octave, the velocity and a key that stops every note.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gui/context.h"
#include "quova/app/shell/audition_view.h"

namespace quova_app_views::audition {

using quova_app_shell::audition::AuditionOutput;
using quova_app_shell::audition::AuditionUiView;

/// The fixed view that documentation screenshots draw.
[[nodiscard]] AuditionUiView screenshot_audition_ui_view();

/// Draws the window when there is a view. It sits at its corner place unless `keep_clear` (another window of the
/// same corner, drawn first) reaches up into it; then it stands just above that window.
void audition_window(gui::Context& ctx, const std::optional<AuditionUiView>& view, AuditionOutput& output,
                     std::optional<gui::Rect> keep_clear = std::nullopt);

}  // namespace quova_app_views::audition
