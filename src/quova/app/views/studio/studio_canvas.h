// The studio timeline pane: the ruler with its measure numbers, the engraved part lanes with the playhead, and
// its input: wheel and trackpad scrolling, pinch and Ctrl-wheel zoom about the pointer, and click to seek. While
// the music plays the view pages along with the playhead unless the user scrolled away.
#pragma once

#include <optional>
#include <string_view>

#include "gui/ui.h"
#include "quova/app/shell/audio_view.h"
#include "quova/app/shell/state.h"
#include "quova/app/views/studio/lane_view.h"

namespace quova_app_views_studio {

inline constexpr float kRulerHeight = 38;
inline constexpr float kMinStudioZoom = 12;
inline constexpr float kMaxStudioZoom = 384;

/// Draws the pane for one frame. `notice`, when given, says why lanes cannot be engraved and stands in for them;
/// `engraving`, that there is a score whose lanes, while none is shown, are on their way; `refusal`, why the file
/// last asked for did not open, said across the top.
void draw_studio_canvas(gui::Ui& ui, quova_app_shell::ShellState& shell, quova_app_shell::AppAudioView& audio,
                        const LaneViewState* lanes, std::optional<std::string_view> notice = std::nullopt,
                        bool engraving = false, std::optional<std::string_view> refusal = std::nullopt);

/// Installs a newly uploaded state; at another zoom bucket the anchored score position keeps its place on
/// screen. Gives back the replaced state for release.
std::optional<LaneViewState> apply_strip_swap(quova_app_shell::ShellState& shell, std::optional<LaneViewState>& slot,
                                              LaneViewState next);

/// Whether QUOVA_DEBUG_SCROLL asks for scroll diagnostics; read once.
[[nodiscard]] bool debug_scroll();

}  // namespace quova_app_views_studio
